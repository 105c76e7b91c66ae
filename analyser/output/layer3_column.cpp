// The layer 3 column: for each V5UA data message of a frame, worked out from
// its values (v5ua_view).
#include <array>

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

// ASCII only, as the tables are: the locale's tolower was a call a letter.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool starts_with_word(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
  return text.size() == prefix.size() || text[prefix.size()] == ' ';
}

// The value's table text, or its number when the table has none.
void append_name(std::string_view name, uint32_t value, std::string &out) {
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
  const std::string_view name = table_text(fields.l3_msg_type, *m.l3_msg_type());
  // "Link Control" names its protocol already.
  if (!starts_with_word(name, prefix)) {
    out += prefix;
    out += ' ';
  }
  append_name(name, *m.l3_msg_type(), out);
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
  append_name(table_text(fields.q931_message_type, *m.q931_msg_type()), *m.q931_msg_type(), out);
  if (!m.call_ref()) return;
  out += " call ref ";
  append_number(*m.call_ref(), out);
}

bool has_layer3(const v5ua_view::Message &m) { return m.l3_msg_type() || m.q931_msg_type(); }

// An interface identifier: the integer one, or the text one.
struct Interface {
  bool text = false;
  uint32_t id = 0;
  std::string_view name;
  bool operator==(const Interface &) const = default;
};

std::optional<Interface> interface_of(const v5ua_view::Message &m) {
  if (const auto id = m.interface_id()) return Interface{false, *id, {}};
  if (const auto name = m.interface_text()) return Interface{true, 0, *name};
  return std::nullopt;
}

// Whether the layer 3 texts of a frame come from more than one interface:
// then a port or reference alone does not say whose it is.
struct InterfaceSpread {
  std::optional<Interface> first;
  bool several = false;
  void see(const v5ua_view::Message &m) {
    if (!has_layer3(m)) return;
    const std::optional<Interface> i = interface_of(m);
    if (!i) return;
    if (!first)
      first = i;
    else if (!(*first == *i))
      several = true;
  }
};

// The message's layer 3 text; with name_interface, its interface after it
// ("PSTN Signal port 7 if 112").
void append_message(const v5ua_view::Message &m, const v5ua_view::Fields &fields,
                    bool name_interface, std::string &out) {
  if (m.l3_msg_type())
    append_v5(m, fields, out);
  else if (m.q931_msg_type())
    append_q931(m, fields, out);
  else
    return;
  if (!name_interface) return;
  const std::optional<Interface> i = interface_of(m);
  if (!i) return;
  out += " if ";
  if (i->text)
    out += i->name;
  else
    append_number(i->id, out);
}

// A frame whose messages name several interfaces is written twice (rare):
// the second time with each message's interface.
template <class Source>
void append_messages(const v5ua_view::Reader &reader, const Source &source, std::string &out) {
  const v5ua_view::Fields &fields = reader.fields();
  const std::size_t start = out.size();
  for (const bool name_interface : {false, true}) {
    InterfaceSpread spread;
    reader.for_each_message(source, [&](const v5ua_view::Message &m) {
      if (!has_layer3(m)) return;
      spread.see(m);
      if (out.size() > start) out += " | ";
      append_message(m, fields, name_interface, out);
    });
    if (name_interface || !spread.several) return;
    out.resize(start);
  }
}

// Calls visit(message) for user message k of the packet, from its item or
// from the values recorded while it was decoded.
template <class Visit>
void read_user_message(const v5ua_view::Reader &reader, const model::Packet &packet, std::size_t k,
                       Visit &&visit) {
  const model::Packet::UserMessage &u = packet.user_messages[k];
  if (!packet.recording) {
    reader.for_each_message(v5ua_view::ItemValues{u.item}, visit);
    return;
  }
  if (u.recorded_end > packet.recorded.size() || u.recorded_begin > u.recorded_end) return;
  const std::span<const model::RecordedValue> values(packet.recorded);
  reader.for_each_message(
      v5ua_view::PacketRecordedValues{values.subspan(u.recorded_begin, u.recorded_end - u.recorded_begin)},
      visit);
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

namespace {

// What one read of a message leaves for its text: where its text without
// the interface lies in the texts read, and the interface.
struct MessageText {
  std::size_t message;  // the user message it belongs to
  uint32_t begin, end;
  bool has_layer3;
  std::optional<Interface> interface;
};

// Each user message's info and layer 3 text, in order. The messages are read
// once (whether their texts name the interface is known only when all are
// read): each text is made without it, and the interface added where the
// frame's messages name several. A frame of more messages than kept reads
// them twice. texts, layer3: reused strings.
template <class Visit>
void visit_message_texts(const v5ua_view::Reader &reader, const model::Packet &packet,
                         std::string &texts, std::string &layer3, Visit &&visit) {
  const std::vector<model::Packet::UserMessage> &messages = packet.user_messages;
  const std::string &info = packet.columns.text[COLUMN_INFO];
  if (messages.empty() || messages.back().info_end > info.size()) return;
  const v5ua_view::Fields &fields = reader.fields();
  constexpr std::size_t KEPT = 16;
  std::array<MessageText, KEPT> kept;
  std::size_t count = 0;
  bool all_kept = true;
  InterfaceSpread spread;
  texts.clear();
  for (std::size_t k = 0; k < messages.size(); ++k)
    read_user_message(reader, packet, k, [&](const v5ua_view::Message &m) {
      spread.see(m);
      if (count == KEPT) {
        all_kept = false;
        return;
      }
      MessageText &t = kept[count++];
      t.message = k;
      t.begin = uint32_t(texts.size());
      append_message(m, fields, false, texts);
      t.end = uint32_t(texts.size());
      t.has_layer3 = has_layer3(m);
      t.interface = interface_of(m);
    });
  std::size_t from = 0, next = 0;
  for (std::size_t k = 0; k < messages.size(); ++k) {
    const std::size_t end = messages[k].info_end;
    // The last message's info runs to the end (what was added after it).
    const std::string_view part = k + 1 == messages.size()
                                      ? std::string_view(info).substr(from)
                                      : std::string_view(info).substr(from, end - from);
    layer3.clear();
    if (all_kept) {
      for (; next < count && kept[next].message == k; ++next) {
        const MessageText &t = kept[next];
        layer3.append(texts, t.begin, t.end - t.begin);
        if (!spread.several || !t.has_layer3 || !t.interface) continue;
        layer3 += " if ";
        if (t.interface->text)
          layer3 += t.interface->name;
        else
          append_number(t.interface->id, layer3);
      }
    } else {
      read_user_message(reader, packet, k, [&](const v5ua_view::Message &m) {
        append_message(m, fields, spread.several, layer3);
      });
    }
    visit(part, std::string_view(layer3));
    from = end + 3;  // " | "
  }
}

}  // namespace

void ColumnValues::for_each_message_text(
    const model::Packet &packet,
    const std::function<void(std::string_view info, std::string_view layer3)> &visit) const {
  std::string texts, layer3;
  visit_message_texts(layer3_reader_, packet, texts, layer3, visit);
}

bool ColumnValues::append_info_paired(const model::Packet &packet, std::string &out) const {
  std::string texts, layer3;
  return append_info_paired(packet, out, texts, layer3);
}

bool ColumnValues::append_info_paired(const model::Packet &packet, std::string &out,
                                      std::string &texts, std::string &layer3) const {
  if (packet.user_messages.size() < 2 || (!packet.root && !packet.recording)) return false;
  bool first = true;
  visit_message_texts(layer3_reader_, packet, texts, layer3,
                      [&](std::string_view info, std::string_view text) {
                        if (!first) out += " | ";
                        first = false;
                        out += info;
                        if (text.empty()) return;
                        out += ' ';
                        out += text;
                      });
  return !first;
}

void ColumnValues::add_fields_read(const Column &column, std::vector<int32_t> &out) const {
  if (column.kind == ColumnKind::field) out.insert(out.end(), column.fields.begin(), column.fields.end());
  if (column.kind != ColumnKind::layer3) return;
  out.insert(out.end(), layer3_reader_.fields_read().begin(), layer3_reader_.fields_read().end());
}

}  // namespace output
