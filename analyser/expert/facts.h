// What one frame tells the expert: the decoded values of each V5UA message it
// completes, with the association and direction they travelled in, and the
// frames whose pieces it reassembled. Values only; no text is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace expert {

// Capture time in nanoseconds, wide enough for any 64-bit seconds a damaged
// file may claim, and for differences between any two of them.
__extension__ typedef __int128 TimeNs;
inline TimeNs time_ns(int64_t seconds, uint32_t nanoseconds) {
  return TimeNs(seconds) * 1'000'000'000 + nanoseconds;
}

// An optional decoded value.
struct Value {
  uint32_t v = 0;
  bool present = false;
  void set(uint32_t x) {
    if (!present) v = x, present = true;  // the first occurrence in a message counts
  }
  explicit operator bool() const { return present; }
};

struct Q931Facts {
  bool present = false;
  Value call_reference;
  Value flag;  // call reference flag: 1 from the side that did not choose it
  Value message_type;
  Value cause;  // cause value
  std::string called_digits;
  std::string calling_digits;
};

struct MessageFacts {
  uint32_t association = 0;  // interned by the extractor
  uint8_t direction = 0;     // 0: from the lower endpoint of the association
  Value message_class;
  Value message_type;
  // Interface identifier: the integer's 32 bits, or an interned text.
  Value interface_integer;
  Value interface_text;
  Value efa;  // the raw address octets
  Value error_code;
  Value draft_error_code;
  Value link_status;
  // Layer 3
  Value l3_type;
  Value l3_address_high;  // as the decoder masks it
  Value l3_address_low;
  Value pstn_sequence;
  Value cause_type;
  Value steady_signal;
  Value control_function_element;
  Value link_id;
  Value time_slot;
  Value reject_cause;
  Value bcc_protocol_cause;
  Value protection_sequence;
  Q931Facts q931;

  bool has_layer3() const { return l3_type && l3_address_high && l3_address_low; }
  uint32_t l3_address() const { return l3_address_high.v * 256 + l3_address_low.v; }
};

// Every Value of a message but interface_text (an interned id, carried as
// its text), in one fixed order: the notes that carry facts from the
// workers write and read them by it.
inline constexpr Value MessageFacts::*message_values[] = {
    &MessageFacts::message_class, &MessageFacts::message_type, &MessageFacts::interface_integer,
    &MessageFacts::efa, &MessageFacts::error_code, &MessageFacts::draft_error_code,
    &MessageFacts::link_status, &MessageFacts::l3_type, &MessageFacts::l3_address_high,
    &MessageFacts::l3_address_low, &MessageFacts::pstn_sequence, &MessageFacts::cause_type,
    &MessageFacts::steady_signal, &MessageFacts::control_function_element, &MessageFacts::link_id,
    &MessageFacts::time_slot, &MessageFacts::reject_cause, &MessageFacts::bcc_protocol_cause,
    &MessageFacts::protection_sequence,
};
inline constexpr Value Q931Facts::*q931_values[] = {&Q931Facts::call_reference, &Q931Facts::flag,
                                                   &Q931Facts::message_type, &Q931Facts::cause};

// The values of a frame's V5UA messages, as the rules read them.
struct FrameMessages {
  uint64_t number = 0;
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  std::vector<MessageFacts> messages;
  // Frames whose pieces this frame completed (its own number excluded).
  std::vector<uint64_t> piece_frames;
  void clear() {
    messages.clear();
    piece_frames.clear();
  }
};

}  // namespace expert
