// The values of each V5UA message of a decoded frame, read in one place:
// class, type, interface identifier, envelope function address, layer 3
// protocol, address and message type, Q.931 message and call reference. The
// layer 3 column, the statistics, the store and the expert view read them
// from here.
//
// A Reader takes the values of the fields it knows from a source: a decoded
// tree (TreeValues; values only, no texts needed), or any other source that
// hands out, in frame order, a V5UA protocol entry at the start of each
// message and then the message's field values (RecordedValues over a flat
// list). Readers are made once the plug-ins have registered, and are safe
// to share between threads (read-only after construction).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "layer3.h"
#include "packet.h"
#include "registry.h"
#include "tree_walk.h"

namespace v5ua_view {

// One field value as a source hands it: the item's value, and its octets
// (a string's text, the raw octets behind a value the decoder gave, such as
// an address under its lookup key). node is the tree item when there is one.
struct FieldValue {
  int32_t field = -1;
  uint32_t value = 0;
  const uint8_t *bytes = nullptr;
  int32_t bytes_length = 0;
  const host_node *node = nullptr;

  std::string_view text() const {
    return bytes ? std::string_view(reinterpret_cast<const char *>(bytes), std::size_t(bytes_length))
                 : std::string_view();
  }
};

// Extra fields a caller wants beside the message's own values (the expert
// view's element values): the first value of each, by position.
inline constexpr std::size_t MAX_EXTRA = 16;

// The numbers a message holds, by their slot in Message.
enum class Value : uint8_t {
  msg_class, msg_type, type_id, link, channel, efa, efa_raw, link_status, l3_msg_type,
  l3_address_high, l3_address_low, q931_msg_type, call_ref, call_ref_flag,
};
inline constexpr std::size_t VALUE_COUNT = std::size_t(Value::call_ref_flag) + 1;

// What one V5UA message holds. The first occurrence of each field within the
// message counts: a later message type is a diagnostic inside an element.
// Starting a message clears two masks, not the slots: every message of a
// frame is read, so a reset is on the hot path.
class Message {
 public:
  int32_t index = 0;  // within the frame
  bool q931 = false;  // a Q.931 message was handed on

  std::optional<uint32_t> get(Value v) const {
    if (!(seen_ >> unsigned(v) & 1)) return std::nullopt;
    return values_[std::size_t(v)];
  }
  std::optional<uint32_t> msg_class() const { return get(Value::msg_class); }
  std::optional<uint32_t> msg_type() const { return get(Value::msg_type); }
  std::optional<uint32_t> type_id() const { return get(Value::type_id); }  // class * 256 + type
  // The integer interface identifier's parts.
  std::optional<uint32_t> link() const { return get(Value::link); }
  std::optional<uint32_t> channel() const { return get(Value::channel); }
  // The plug-in's value of the envelope function address is its class (8175:
  // ISDN, 8176: PSTN, ...); the address as sent is efa_raw.
  std::optional<uint32_t> efa() const { return get(Value::efa); }
  std::optional<uint32_t> efa_raw() const { return get(Value::efa_raw); }
  std::optional<uint32_t> link_status() const { return get(Value::link_status); }
  std::optional<uint32_t> l3_msg_type() const { return get(Value::l3_msg_type); }
  std::optional<uint32_t> l3_address_high() const { return get(Value::l3_address_high); }
  std::optional<uint32_t> l3_address_low() const { return get(Value::l3_address_low); }
  std::optional<uint32_t> q931_msg_type() const { return get(Value::q931_msg_type); }
  std::optional<uint32_t> call_ref() const { return get(Value::call_ref); }
  std::optional<uint32_t> call_ref_flag() const { return get(Value::call_ref_flag); }
  // A text interface identifier (in the packet's arena or the source's storage).
  std::optional<std::string_view> interface_text() const {
    if (!has_interface_text_) return std::nullopt;
    return interface_text_;
  }
  std::optional<uint32_t> extra(std::size_t i) const {
    if (!(extra_seen_ >> i & 1)) return std::nullopt;
    return extra_values_[i];
  }
  // A string extra's text; "" when absent.
  std::string_view extra_text(std::size_t i) const {
    if (!(extra_seen_ >> i & 1) || !extra_texts_[i]) return {};
    return {extra_texts_[i], std::size_t(extra_lengths_[i])};
  }

  // Calls f(Value, number) for each value present, in Value order; then
  // extras(i, number, text) for each extra present: for readers that copy
  // every value out.
  template <class F, class Extras>
  void for_each_present(F &&f, Extras &&extras) const {
    for (uint32_t bits = seen_; bits; bits &= bits - 1) {
      const unsigned v = unsigned(__builtin_ctz(bits));
      f(Value(v), values_[v]);
    }
    for (uint32_t bits = extra_seen_; bits; bits &= bits - 1) {
      const unsigned i = unsigned(__builtin_ctz(bits));
      extras(std::size_t(i), extra_values_[i], extra_text(i));
    }
  }

  // Link << 5 | channel, as the identifier is sent.
  std::optional<uint32_t> interface_id() const {
    if (!link()) return std::nullopt;
    return (*link() << 5) | (channel().value_or(0) & 0x1F);
  }
  // The upper octet's seven bits (the field's value) before the lower octet.
  std::optional<uint32_t> l3_address() const {
    if (!l3_address_high()) return std::nullopt;
    return (*l3_address_high() << 8) | l3_address_low().value_or(0);
  }
  // ISDN for a Q.931 message, else the group of the layer 3 message type.
  Layer3Protocol l3_protocol() const {
    if (q931_msg_type()) return Layer3Protocol::isdn;
    const std::optional<uint32_t> type = l3_msg_type();
    return type ? layer3_protocol_of(*type) : Layer3Protocol::none;
  }
  // Data and Unit data request and indication carry layer 3.
  bool is_data() const {
    const std::optional<uint32_t> id = type_id();
    return msg_class() == 9u && id && (*id & 0xff) >= 1 && (*id & 0xff) <= 4;
  }

  // The same values present, equal; slots not set do not count.
  bool operator==(const Message &o) const {
    if (index != o.index || q931 != o.q931 || seen_ != o.seen_ ||
        extra_seen_ != o.extra_seen_ || interface_text() != o.interface_text())
      return false;
    for (std::size_t v = 0; v < VALUE_COUNT; ++v)
      if (get(Value(v)) != o.get(Value(v))) return false;
    for (std::size_t i = 0; i < MAX_EXTRA; ++i)
      if (extra(i) != o.extra(i) || extra_text(i) != o.extra_text(i)) return false;
    return true;
  }

  // Taking values: a message starts empty; the first of each is kept.
  void start(int32_t at) {
    index = at;
    q931 = false;
    seen_ = 0;
    extra_seen_ = 0;
    has_interface_text_ = false;
  }
  void set(Value v, uint32_t value) {
    const uint32_t bit = 1u << unsigned(v);
    if (seen_ & bit) return;
    seen_ |= bit;
    values_[std::size_t(v)] = value;
  }
  void set_interface_text(std::string_view text) {
    if (has_interface_text_) return;
    has_interface_text_ = true;
    interface_text_ = text;
  }
  // Whether a recorded message's text interface identifier is read.
  enum class InterfaceText { skipped, read };
  // The values recorded in a message's slots (Reader::record_slots) that
  // `mask` (bit per Value) lets through, and the text interface identifier
  // when `interface_text` says so.
  void set_recorded(const model::MessageValues &v, uint32_t mask, InterfaceText interface_text) {
    for (uint32_t bits = v.seen & mask; bits; bits &= bits - 1) {
      const unsigned slot = unsigned(__builtin_ctz(bits));
      seen_ |= 1u << slot;
      values_[slot] = v.value[slot];
    }
    if (interface_text == InterfaceText::read && (v.seen >> VALUE_COUNT & 1))
      set_interface_text({reinterpret_cast<const char *>(v.text), std::size_t(v.text_length)});
  }
  void set_extra(std::size_t i, uint32_t value, std::string_view text) {
    if (extra_seen_ >> i & 1) return;
    extra_seen_ |= uint16_t(1u << i);
    extra_values_[i] = value;
    extra_texts_[i] = text.data();
    extra_lengths_[i] = uint32_t(text.size());
  }

 private:
  // The slots are left unset until taken (the masks say which hold a value).
  uint32_t seen_ = 0;  // bit per Value
  uint16_t extra_seen_ = 0;
  bool has_interface_text_ = false;
  uint32_t values_[VALUE_COUNT];
  std::string_view interface_text_;
  uint32_t extra_values_[MAX_EXTRA];
  uint32_t extra_lengths_[MAX_EXTRA];
  const char *extra_texts_[MAX_EXTRA];
};
static_assert(MAX_EXTRA <= 16, "extra_seen_ has 16 bits");

// The registry ids of what a Reader reads; -1 for fields not registered (no
// plug-in loaded), which are then never found.
struct Fields {
  int32_t v5ua = -1, msg_class = -1, msg_type = -1, msg_type_id = -1;
  int32_t link_identifier = -1, channel_identifier = -1, text_interface = -1;
  int32_t efa = -1, link_status = -1;
  int32_t l3_msg_type = -1, l3_address = -1, l3_low_address = -1;
  int32_t q931 = -1, q931_message_type = -1, q931_call_ref = -1, q931_call_ref_flag = -1;
};

// The fields a Reader can read. A reader reads only those it is made for: a
// tree that keeps only the fields read stays small (the store and the
// expert view read them all).
enum class Field : uint8_t {
  msg_class, msg_type, type_id, link, channel, text_interface, efa, link_status, l3_msg_type,
  l3_address_high, l3_address_low, q931, q931_msg_type, call_ref, call_ref_flag,
};
inline constexpr std::initializer_list<Field> EVERY_FIELD = {
    Field::msg_class,    Field::msg_type,        Field::type_id,        Field::link,
    Field::channel,      Field::text_interface,  Field::efa,            Field::link_status,
    Field::l3_msg_type,  Field::l3_address_high, Field::l3_address_low, Field::q931,
    Field::q931_msg_type, Field::call_ref,       Field::call_ref_flag};

class Reader {
 public:
  // extra: filter names whose first value per message goes to
  // Message::extra at the same position (at most MAX_EXTRA).
  explicit Reader(std::initializer_list<Field> fields = EVERY_FIELD,
                  std::span<const char *const> extra = {});

  const Fields &fields() const { return fields_; }
  // Every field id it reads (for FrameDecoder::keep_only and fields_read()).
  const std::vector<int32_t> &fields_read() const { return fields_read_; }

  // The slots of a recording into model::MessageValues (Packet::record_slots)
  // of the fields this reader reads as numbers: each Value in the slot of its
  // number, the text interface identifier in the slot after them, the V5UA
  // protocol opening each message. The envelope function address, the Q.931
  // mark and extras take more than a slot and are not recorded there.
  std::vector<uint8_t> record_slots() const;
  // Whether a recording of record_slots() holds all this reader reads.
  bool reads_only_slots() const { return only_slots_; }
  // The message recorded in `values` (by a recording of record_slots()), as
  // far as this reader reads it.
  void read_recorded(const model::MessageValues &values, int32_t index, Message &m) const {
    m.start(index);
    m.set_recorded(values, value_mask_,
                   reads_interface_text_ ? Message::InterfaceText::read : Message::InterfaceText::skipped);
  }

  // Calls visit(message) for each V5UA message the source gives, in order.
  template <class Source, class Visit>
  void for_each_message(const Source &source, Visit &&visit) const {
    for_each_message(source, visit, [](int32_t, const FieldValue &) {});
  }
  // Also calls each_value(message_index, value) for every field value inside
  // a message (known to the reader or not), before that message's visit.
  template <class Source, class Visit, class EachValue>
  void for_each_message(const Source &source, Visit &&visit, EachValue &&each_value) const {
    if (fields_.v5ua < 0) return;
    Message m;
    bool open = false;
    int32_t next_index = 0;
    // Held in locals: the walk writes through pointers the compiler cannot
    // tell from the table's.
    const uint8_t *const roles = roles_.data();
    const std::size_t known = roles_.size();
    source.for_each_value(
        fields_.v5ua,
        [&] {
          if (open) visit(static_cast<const Message &>(m));
          m.start(next_index++);
          open = true;
        },
        [&](const FieldValue &v) {
          each_value(m.index, v);
          if (std::size_t(v.field) >= known) return;  // (a negative id too)
          const uint8_t role = roles[std::size_t(v.field)];
          if (role == NONE) return;
          if (role < SPECIAL)
            m.set(Value(role), v.value);
          else
            take_special(role, v, m);
        });
    if (open) visit(static_cast<const Message &>(m));
  }

 private:
  // Roles below SPECIAL are a Value slot; the others take more than a number.
  static constexpr uint8_t NONE = 0xFF, SPECIAL = uint8_t(VALUE_COUNT);
  void take_special(uint8_t role, const FieldValue &v, Message &m) const;
  Fields fields_;
  std::vector<uint8_t> roles_;  // by field id
  uint32_t value_mask_ = 0;     // bit per Value it reads
  bool reads_interface_text_ = false;
  bool only_slots_ = true;
  std::vector<int32_t> fields_read_;
};

// The V5UA messages of a decoded tree. V5UA items lie at the top of the tree
// (over SCTP, UDP or as a hex payload), so only their subtrees are walked,
// not the lower layers'.
struct TreeValues {
  const host_node *root = nullptr;
  explicit TreeValues(const model::Packet &packet) : root(packet.root) {}
  explicit TreeValues(const host_node *tree) : root(tree) {}

  // A source calls start() at each message, then take(value) for each of
  // its field values.
  template <class Start, class Take>
  void for_each_value(int32_t message_field, Start &&start, Take &&take) const;
};

// One top item of a tree: the message it is, if it is a V5UA item.
struct ItemValues {
  const host_node *item = nullptr;

  template <class Start, class Take>
  void for_each_value(int32_t message_field, Start &&start, Take &&take) const;
};

// A flat list of field values as a source without a tree records them: a
// `message_field` entry opens each message (values before the first belong
// to none).
struct RecordedValues {
  std::span<const FieldValue> values;
  template <class Start, class Take>
  void for_each_value(int32_t message_field, Start &&start, Take &&take) const {
    bool open = false;
    for (const FieldValue &v : values) {
      if (v.field == message_field) {
        start();
        open = true;
      } else if (open) {
        take(v);
      }
    }
  }
};

// The values a packet recorded without a tree (model::Packet::recording):
// a top value opens a run of the values after it that are not top, as a
// top-level item holds its subtree; a V5UA one opens a message.
struct PacketRecordedValues {
  std::span<const model::RecordedValue> values;
  template <class Start, class Take>
  void for_each_value(int32_t message_field, Start &&start, Take &&take) const {
    bool open = false;
    for (const model::RecordedValue &v : values) {
      if (v.top) {
        open = v.field == message_field;
        if (open) start();
      } else if (open) {
        take(FieldValue{v.field, v.value, v.bytes, v.bytes_length, nullptr});
      }
    }
  }
};

// The field value of a tree item.
inline FieldValue value_of(const host_node &n) {
  return {n.field, n.value, n.bytes, n.bytes_length, &n};
}

template <class Start, class Take>
void ItemValues::for_each_value(int32_t message_field, Start &&start, Take &&take) const {
  if (!item || item->field != message_field) return;
  start();
  model::for_each_node(item, [&](const host_node *n) {
    if (n->field >= 0) take(value_of(*n));
  });
}

template <class Start, class Take>
void TreeValues::for_each_value(int32_t message_field, Start &&start, Take &&take) const {
  if (!root) return;
  for (const host_node *top = root->first_child; top; top = top->next)
    ItemValues{top}.for_each_value(message_field, start, take);
}

}  // namespace v5ua_view
