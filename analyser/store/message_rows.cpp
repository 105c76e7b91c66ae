/*
 * Turns a decoded packet tree into flat records for storing: one row per matching top-level
 * message, plus one entry for each field node walked inside it. message_rows() makes a single pass
 * over each message, filling both outputs together, and the small helpers above it turn node
 * values into names, text or raw octets. Fields are matched by ids resolved beforehand through
 * look_up(). The rows hold views and node pointers, so the packet must outlive their use.
 */
#include "message_rows.h"

#include "layer3_groups.h"
#include "tree_walk.h"

namespace store {
namespace {

// An unknown field and a value without a name both give nullopt, so the row keeps "no name" apart
// from a name. The first exact match wins.
std::optional<std::string_view> value_text(int32_t field, uint32_t value) {
  const model::Registry &reg = model::registry();
  if (!reg.valid(field)) return std::nullopt;
  for (const model::ValueText &v : reg.field(field).value_texts)
    if (v.value == value) return v.text;
  return std::nullopt;
}

std::string_view string_value(const host_node &n) {
  return {reinterpret_cast<const char *>(n.bytes), std::size_t(n.bytes_length)};
}

// The two octets under the address item, from the protocol item's bytes when
// it covers them; the address field's own value is only a lookup key.
std::optional<int64_t> raw_efa(const host_node &message, const host_node &efa) {
  // Offsets count from the start of the source, so they compare only when both items share one.
  // With the message at 100 and the address at 108, at is 8; octets 1f f0 there give 0x1ff0, or
  // 8176.
  if (!message.bytes || efa.length != 2 || efa.source != message.source) return std::nullopt;
  const int64_t at = int64_t(efa.offset) - message.offset;
  if (at < 0 || at + 2 > message.bytes_length) return std::nullopt;
  return int64_t((message.bytes[at] << 8) | message.bytes[at + 1]);
}

}  // namespace

// An id left negative matches no node, because the walk drops negative fields before comparing. A
// negative v5ua id makes message_rows() return nothing.
MessageFieldIds MessageFieldIds::look_up(const model::Registry &r) {
  MessageFieldIds ids;
  ids.v5ua = r.find_field("v5ua");
  ids.msg_class = r.find_field("v5ua.msg_class");
  ids.msg_type = r.find_field("v5ua.msg_type");
  ids.msg_type_id = r.find_field("v5ua.msg_type_id");
  ids.link_identifier = r.find_field("v5ua.link_identifier");
  ids.channel_identifier = r.find_field("v5ua.channel_identifier");
  ids.text_interface_identifier = r.find_field("v5ua.text_interface_identifier");
  ids.efa = r.find_field("v5ua.efa");
  ids.l3_adress = r.find_field("v5ua.l3_adress");
  ids.l3_low_adress = r.find_field("v5ua.l3_low_adress");
  ids.l3_msg_type = r.find_field("v5ua.l3_msg_type");
  ids.q931 = r.find_field("q931");
  ids.q931_message_type = r.find_field("q931.message_type");
  ids.q931_call_ref = r.find_field("q931.call_ref");
  ids.q931_call_ref_flag = r.find_field("q931.call_ref_flag");
  return ids;
}

const char *layer3_protocol_name(uint32_t t) {
  const output::Layer3GroupRange *g = output::layer3_group_of(t);
  return g ? g->name : nullptr;
}

void message_rows(const model::Packet &packet, const MessageFieldIds &ids,
                  std::vector<MessageRow> &rows, std::vector<FieldOccurrence> &fields,
                  std::vector<int32_t> &counts) {
  rows.clear();
  fields.clear();
  if (!packet.root || ids.v5ua < 0) return;
  int32_t index = 0;
  for (const host_node *message = packet.root->first_child; message; message = message->next) {
    if (message->field != ids.v5ua) continue;
    MessageRow row;
    row.index = index;
    std::optional<int64_t> link, channel, l3_high, l3_low;
    const std::size_t first_field = fields.size();
    // Clears only the counters this message touched, which restores the all-zero state without
    // sweeping the whole vector.
    auto reset_counts = [&] {
      for (std::size_t i = first_field; i < fields.size(); ++i)
        counts[std::size_t(fields[i].node->field)] = 0;
    };
    model::for_each_node(message, [&](const host_node *n) {
      const int32_t f = n->field;
      if (f < 0) return;
      if (std::size_t(f) >= counts.size()) counts.resize(std::size_t(f) + 1, 0);
      const int32_t occurrence = ++counts[std::size_t(f)];
      fields.push_back({index, occurrence, n});
      // Strings leave before the numeric matching below, so their value is not read as a number.
      // The first interface text wins.
      if (n->value_type == model::ValueType::string) {
        if (f == ids.text_interface_identifier && !row.interface_text)
          row.interface_text = string_value(*n);
        return;
      }
      // Repeats are already in fields by now; only the row ignores them.
      if (occurrence > 1) return;  // the row names each message's first
      const int64_t v = n->value;
      if (f == ids.msg_class) row.msg_class = v;
      else if (f == ids.msg_type) row.msg_type = v;
      else if (f == ids.msg_type_id) row.name = value_text(f, n->value);
      else if (f == ids.link_identifier) link = v;
      else if (f == ids.channel_identifier) channel = v;
      else if (f == ids.efa) {
        row.efa = v;
        row.efa_raw = raw_efa(*message, *n);
      } else if (f == ids.l3_adress) l3_high = v;
      else if (f == ids.l3_low_adress) l3_low = v;
      else if (f == ids.l3_msg_type) {
        row.l3_msg_type = v;
        row.l3_msg_name = value_text(f, n->value);
        if (const char *p = layer3_protocol_name(n->value)) row.l3_protocol = p;
      } else if (f == ids.q931_message_type) {
        row.q931_msg_type = v;
        row.q931_msg_name = value_text(f, n->value);
        row.l3_protocol = "ISDN";
      } else if (f == ids.q931_call_ref) row.q931_call_ref = v;
      else if (f == ids.q931_call_ref_flag) row.q931_call_ref_flag = v;
    });
    reset_counts();
    // The channel fills the low five bits: link 3 and channel 5 give 3 * 32 + 5 = 101. A missing
    // channel counts as 0, but without a link the id stays empty.
    if (link) row.interface_id = (*link << 5) | channel.value_or(0);
    // High part 1 and low part 2 give 258; a low part alone gives no address.
    if (l3_high) row.l3_address = *l3_high * 256 + l3_low.value_or(0);
    rows.push_back(row);
    ++index;
  }
}

}  // namespace store
