// The layer 3 column: for each V5UA data message of a frame, worked out from
// its values (v5ua_view).
#include <cctype>

#include "columns.h"
#include "number_text.h"
#include "registry.h"
#include "v5ua_view.h"

namespace output {
namespace {

using v5ua_view::Layer3Address;
using v5ua_view::Layer3Group;

std::string_view table_text(int32_t field, uint32_t value) {
  return model::registry().value_text(field, value).value_or("");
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

// The value's table text, or its number when the table has none.
void append_name(int32_t field, uint32_t value, std::string &out) {
  const std::string_view name = table_text(field, value);
  if (name.empty())
    append_hex_byte(value, out);
  else
    out += name;
}

// "PSTN Signal port 17"; a message type outside the groups shows as
// "Layer3 ... address N".
void append_v5(const v5ua_view::Message &m, const v5ua_view::Fields &fields, std::string &out) {
  const Layer3Group *group = v5ua_view::layer3_group_of(*m.l3_msg_type());
  const std::string_view prefix =
      group ? v5ua_view::layer3_protocol_name(group->protocol) : "Layer3";
  // "Link Control" names its protocol already.
  if (!starts_with_word(table_text(fields.l3_msg_type, *m.l3_msg_type()), prefix)) {
    out += prefix;
    out += ' ';
  }
  append_name(fields.l3_msg_type, *m.l3_msg_type(), out);
  if (!m.l3_address_high() || !m.l3_address_low() || (group && group->address == Layer3Address::none))
    return;
  out += ' ';
  out += group ? v5ua_view::layer3_address_name(group->address) : "address";
  out += ' ';
  append_number(*m.l3_address(), out);
}

// "Q.931 SETUP call ref 1".
void append_q931(const v5ua_view::Message &m, const v5ua_view::Fields &fields, std::string &out) {
  out += "Q.931 ";
  append_name(fields.q931_message_type, *m.q931_msg_type(), out);
  if (!m.call_ref()) return;
  out += " call ref ";
  append_number(*m.call_ref(), out);
}

template <class Source>
void append_messages(const v5ua_view::Reader &reader, const Source &source, std::string &out) {
  const v5ua_view::Fields &fields = reader.fields();
  reader.for_each_message(source, [&](const v5ua_view::Message &m) {
    if (!m.l3_msg_type() && !m.q931_msg_type()) return;
    if (!out.empty()) out += " | ";
    if (m.l3_msg_type())
      append_v5(m, fields, out);
    else
      append_q931(m, fields, out);
  });
}

}  // namespace

void ColumnValues::append_layer3(const host_node *root, std::string &out) const {
  append_messages(layer3_reader_, v5ua_view::TreeValues(root), out);
}

// The same from the values recorded without a tree.
void ColumnValues::append_layer3(const std::vector<model::RecordedValue> &values,
                                 std::string &out) const {
  append_messages(layer3_reader_, v5ua_view::PacketRecordedValues{values}, out);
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
  out.insert(out.end(), layer3_reader_.fields_read().begin(), layer3_reader_.fields_read().end());
}

}  // namespace output
