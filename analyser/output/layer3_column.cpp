// The layer 3 column: for each V5UA data message of a frame, worked out from
// the decoded tree's field values.
#include <cctype>

#include "columns.h"
#include "number_text.h"
#include "registry.h"
#include "tree_walk.h"

namespace output {
namespace {

// Layer 3 protocols by message type range, with the name of what their
// address means (the V5.2 message type numbering).
struct Layer3Protocol {
  uint32_t first, last;
  std::string_view name;
  std::string_view address;
};
// Common control messages carry no port: their address is not shown.
constexpr Layer3Protocol LAYER3_PROTOCOLS[] = {
    {0x00, 0x0f, "PSTN", "port"},
    {0x10, 0x11, "Control", "port"},
    {0x12, 0x13, "Control", ""},
    {0x18, 0x1f, "Protection", "C-channel"},
    {0x20, 0x2f, "BCC", "ref"},
    {0x30, 0x3f, "Link control", "link"},
};

const Layer3Protocol *layer3_protocol(uint32_t message_type) {
  for (const Layer3Protocol &p : LAYER3_PROTOCOLS)
    if (message_type >= p.first && message_type <= p.last) return &p;
  return nullptr;
}

std::string_view table_text(int32_t field, uint32_t value) {
  const model::Registry &reg = model::registry();
  if (!reg.valid(field)) return {};
  for (const model::ValueText &row : reg.field(field).value_texts)
    if (row.value == value) return row.text;
  return {};
}

void append_number(uint64_t value, std::string &out) { append_decimal_right(value, 0, out); }

void append_hex_byte(uint32_t value, std::string &out) {
  static const char hex[] = "0123456789abcdef";
  out += "0x";
  out += hex[(value >> 4) & 15];
  out += hex[value & 15];
}

bool starts_with_word(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return text.size() == prefix.size() || text[prefix.size()] == ' ';
}

// The value's table text, or its number when the table has none. n: an
// item or a recorded value.
template <class Value>
void append_name(const Value &n, std::string &out) {
  const std::string_view name = table_text(n.field, n.value);
  if (name.empty())
    append_hex_byte(n.value, out);
  else
    out += name;
}

// What one message contributes to the layer 3 column, gathered in a walk
// over its items or its recorded values (Value).
template <class Value>
struct Layer3Message {
  const Value *msg_type = nullptr, *address = nullptr, *low_address = nullptr;
  const Value *q931_type = nullptr, *call_ref = nullptr;

  // "PSTN Signal port 17": the address is the upper octet's seven bits
  // (the field's value) before the lower octet.
  void append_v5(std::string &out) const {
    const Layer3Protocol *protocol = layer3_protocol(msg_type->value);
    const std::string_view prefix = protocol ? protocol->name : "Layer3";
    // "Link Control" names its protocol already.
    if (!starts_with_word(table_text(msg_type->field, msg_type->value), prefix)) {
      out += prefix;
      out += ' ';
    }
    append_name(*msg_type, out);
    if (!address || !low_address || (protocol && protocol->address.empty())) return;
    out += ' ';
    out += protocol ? protocol->address : "address";
    out += ' ';
    append_number((uint64_t(address->value) << 8) | low_address->value, out);
  }

  // "Q.931 SETUP call ref 1".
  void append_q931(std::string &out) const {
    out += "Q.931 ";
    append_name(*q931_type, out);
    if (!call_ref) return;
    out += " call ref ";
    append_number(call_ref->value, out);
  }

  void append(std::string &out) const {
    if (!msg_type && !q931_type) return;
    if (!out.empty()) out += " | ";
    if (msg_type)
      append_v5(out);
    else
      append_q931(out);
  }
};

struct Layer3Fields {
  int32_t msg_type, address, low_address, q931_type, call_ref;
};

// The first of each field within a message counts: a later message type is
// a diagnostic inside an element, not the message's own.
template <class Value>
void take_layer3_value(const Layer3Fields &ids, const Value &n, Layer3Message<Value> &message) {
  const int32_t field = n.field;
  if (field < 0) return;
  const Value **slot = field == ids.msg_type      ? &message.msg_type
                       : field == ids.address     ? &message.address
                       : field == ids.low_address ? &message.low_address
                       : field == ids.q931_type   ? &message.q931_type
                       : field == ids.call_ref    ? &message.call_ref
                                                  : nullptr;
  if (slot && !*slot) *slot = &n;
}

}  // namespace

// Only the messages' own subtrees are walked (V5UA items lie at the top of
// the tree), not the lower layers': that walk was a sixth of a summary run.
void ColumnValues::append_layer3(const host_node *root, std::string &out) const {
  if (!root || v5ua_ < 0) return;
  const Layer3Fields ids{l3_msg_type_, l3_address_, l3_low_address_, q931_message_type_,
                         q931_call_ref_};
  for (const host_node *top = root->first_child; top; top = top->next) {
    if (top->field != v5ua_) continue;
    Layer3Message<host_node> message;
    model::for_each_node(top, [&](const host_node *n) { take_layer3_value(ids, *n, message); });
    message.append(out);
  }
}

// The same from recorded values: a top-level V5UA value starts a message,
// the values after it that are not top lie in its subtree.
void ColumnValues::append_layer3(const std::vector<model::RecordedValue> &values,
                                 std::string &out) const {
  if (v5ua_ < 0) return;
  const Layer3Fields ids{l3_msg_type_, l3_address_, l3_low_address_, q931_message_type_,
                         q931_call_ref_};
  Layer3Message<model::RecordedValue> message;
  bool in_message = false;
  for (const model::RecordedValue &v : values) {
    if (v.top) {
      if (in_message) message.append(out);
      message = {};
      in_message = v.field == v5ua_;
    } else if (in_message) {
      take_layer3_value(ids, v, message);
    }
  }
  if (in_message) message.append(out);
}

void ColumnValues::append_layer3(const model::Packet &packet, std::string &out) const {
  if (packet.recording)
    append_layer3(packet.recorded, out);
  else
    append_layer3(packet.root, out);
}

void ColumnValues::add_fields_read(const Column &column, std::vector<int32_t> &out) const {
  if (column.kind == ColumnKind::field) out.insert(out.end(), column.fields.begin(), column.fields.end());
  if (column.kind != ColumnKind::layer3) return;
  for (int32_t id : {v5ua_, l3_msg_type_, l3_address_, l3_low_address_, q931_message_type_,
                     q931_call_ref_})
    if (id >= 0) out.push_back(id);
}

}  // namespace output
