// Findings: a code from the table below, the frame it concerns, its key and
// the values its text names. Texts are made only when a finding is written
// (finding_text, key_text), never when a rule decides it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace expert {

enum class Severity : uint8_t { error, warning, note };

enum class Protocol : uint8_t { v5ua, pstn, control, bcc, protection, link_control, isdn };

enum class Code : uint8_t {
  asp_no_ack,
  data_before_active,
  v5ua_error,
  link_establish_unconfirmed,
  link_release_unconfirmed,
  data_on_released_link,
  link_status_change,
  pstn_establish_unanswered,
  pstn_establish_collision,
  pstn_establish_on_blocked_port,
  pstn_signal_without_path,
  pstn_sequence_error,
  pstn_disconnect_unanswered,
  pstn_status_unanswered,
  pstn_cause,
  control_unanswered,
  bcc_unanswered,
  bcc_rejected,
  bcc_timeslot_in_use,
  bcc_deallocation_of_free_slot,
  bcc_protocol_error,
  bcc_an_fault,
  protection_switch_over,
  protection_switch_over_rejected,
  protection_protocol_error,
  protection_sequence_error,
  link_control_unanswered,
  isdn_setup_unanswered,
  isdn_call_failed,
  pending_at_end,
  open_limit_dropped,
  count
};

struct CodeInfo {
  const char *name;
  Severity severity;
};
const CodeInfo &code_info(Code code);
const char *severity_name(Severity severity);
const char *protocol_name(Protocol protocol);
// The code named so, or Code::count.
Code code_by_name(std::string_view name);

// What kind of message an unanswered request was, for its text.
enum class RequestKind : uint8_t { v5ua, layer3, q931 };
// The message's name from the decoders' tables; a V5UA value is class << 8 | type.
std::string request_name(uint32_t kind, uint32_t value);

// What a finding is about, as numbers; key_text names it.
enum class KeyKind : uint8_t {
  association,  // a
  interface,    // a, interface
  data_link,    // a, interface, b = raw EFA
  address,      // a, b = layer 3 address (port, BCC reference or link by protocol)
  time_slot,    // a, b = link, c = time slot
  direction,    // a, b = direction
  call,         // a, b = raw EFA, c = call reference
};

struct Key {
  KeyKind kind = KeyKind::association;
  uint32_t association = 0;
  uint32_t interface = 0;  // the integer identifier, or an interned text
  bool interface_is_text = false;
  uint32_t b = 0, c = 0;
  bool operator==(const Key &) const = default;
};

// The values a finding's text names; which ones depends on its code.
struct Finding {
  uint64_t frame = 0;
  int32_t message_index = -1;  // the message of the frame it concerns; -1: none
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  Code code = Code::count;
  Protocol protocol = Protocol::v5ua;
  Key key;
  uint32_t args[4] = {};  // by code: message types, numbers, causes, frames
  Severity severity() const { return code_info(code).severity; }
};

// Names what keys and texts refer to: associations and interface texts are
// numbers inside findings.
struct Names {
  std::function<const std::string &(uint32_t)> association;
  std::function<const std::string &(uint32_t)> interface_text;
};

// printf into a string.
std::string text_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

std::string key_text(const Finding &f, const Names &names);
// One line with the values involved; value names from the decoders' tables.
std::string finding_text(const Finding &f);

// Where findings go, in the order they are decided: to the listener, which
// keeps, counts and hands them on (Expert).
class Sink {
 public:
  void add(const Finding &f) {
    if (listener_) listener_(f);
  }
  void set_listener(std::function<void(const Finding &)> listener) { listener_ = std::move(listener); }

 private:
  std::function<void(const Finding &)> listener_;
};

}  // namespace expert
