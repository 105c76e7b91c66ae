/*
 * Turns the V5UA messages of one packet into a row per message and a flat list of field
 * occurrences. The reader walks the tree once and calls back for messages and for field values;
 * both callbacks share the counts scratch, which numbers repeated fields and starts again from
 * zero at each message.
 */
#include "message_rows.h"


namespace store {
namespace {

std::optional<std::string_view> value_text(int32_t field, std::optional<uint32_t> value) {
  if (!value) return std::nullopt;
  return model::registry().value_text(field, *value);
}

template <class T>
std::optional<int64_t> number(const std::optional<T> &value) {
  if (!value) return std::nullopt;
  return int64_t(*value);
}

}  // namespace

MessageFieldIds MessageFieldIds::look_up(const model::Registry &) { return {v5ua_view::Reader()}; }

void message_rows(const model::Packet &packet, const MessageFieldIds &ids,
                  std::vector<MessageRow> &rows, std::vector<FieldOccurrence> &fields,
                  std::vector<int32_t> &counts) {
  rows.clear();
  fields.clear();
  const v5ua_view::Fields &f = ids.reader.fields();
  std::size_t first_field = 0;
  ids.reader.for_each_message(
      v5ua_view::TreeValues(packet),
      [&](const v5ua_view::Message &m) {
        // Only the counters used since the previous message callback are zeroed, so the cost
        // follows the fields seen and not the size of counts. The counter is found again through
        // node->field, which must therefore equal the v.field it was raised under.
        for (std::size_t i = first_field; i < fields.size(); ++i)
          counts[std::size_t(fields[i].node->field)] = 0;
        first_field = fields.size();
        MessageRow row;
        row.index = m.index;
        row.msg_class = number(m.msg_class());
        row.msg_type = number(m.msg_type());
        row.name = value_text(f.msg_type_id, m.type_id());
        row.interface_id = number(m.interface_id());
        row.interface_text = m.interface_text();
        row.efa = number(m.efa());
        row.efa_raw = number(m.efa_raw());
        const std::string_view protocol = v5ua_view::layer3_protocol_name(m.l3_protocol());
        // An unnamed protocol leaves the column without a value instead of holding an empty text.
        if (!protocol.empty()) row.l3_protocol = protocol;
        row.l3_address = number(m.l3_address());
        row.l3_msg_type = number(m.l3_msg_type());
        row.l3_msg_name = value_text(f.l3_msg_type, m.l3_msg_type());
        row.q931_msg_type = number(m.q931_msg_type());
        row.q931_msg_name = value_text(f.q931_message_type, m.q931_msg_type());
        row.q931_call_ref = number(m.call_ref());
        row.q931_call_ref_flag = number(m.call_ref_flag());
        rows.push_back(row);
      },
      [&](int32_t message_index, const v5ua_view::FieldValue &v) {
        // Keeps every stored node non-null, which the resets of counts rely on.
        if (!v.node) return;
        const std::size_t id = std::size_t(v.field);
        if (id >= counts.size()) counts.resize(id + 1, 0);
        fields.push_back({message_index, ++counts[id], v.node});
      });
  // No further message callback follows the last message, so its counters are cleared here.
  for (std::size_t i = first_field; i < fields.size(); ++i)
    counts[std::size_t(fields[i].node->field)] = 0;
}

}  // namespace store
