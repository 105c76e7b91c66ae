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
void append_v5(const v5ua_view::Message &m, const Layer3Names &names, std::string &out) {
  const uint32_t type = *m.l3_msg_type();
  if (type < Layer3Names::TYPES) {
    out += names.v5[type];
    const std::string_view address = names.v5_address[type];
    if (address.empty() || !m.l3_address_high() || !m.l3_address_low()) return;
    out += address;
    append_number(*m.l3_address(), out);
    return;
  }
  const std::string_view name = table_text(names.l3_msg_type_field, type);
  if (!starts_with_word(name, "Layer3")) out += "Layer3 ";
  append_name(name, type, out);
  if (!m.l3_address_high() || !m.l3_address_low()) return;
  out += " address ";
  append_number(*m.l3_address(), out);
}

// "Q.931 SETUP call ref 1".
void append_q931(const v5ua_view::Message &m, const Layer3Names &names, std::string &out) {
  const uint32_t type = *m.q931_msg_type();
  if (type < Layer3Names::TYPES) {
    out += names.q931[type];
  } else {
    out += "Q.931 ";
    append_name(table_text(names.q931_message_type_field, type), type, out);
  }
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
void append_message(const v5ua_view::Message &m, const Layer3Names &names, bool name_interface,
                    std::string &out) {
  if (m.l3_msg_type())
    append_v5(m, names, out);
  else if (m.q931_msg_type())
    append_q931(m, names, out);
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
template <class ForEachMessage>
void append_messages(const Layer3Names &names, ForEachMessage &&for_each_message,
                     std::string &out) {
  const std::size_t start = out.size();
  for (const bool name_interface : {false, true}) {
    InterfaceSpread spread;
    for_each_message([&](const v5ua_view::Message &m) {
      if (!has_layer3(m)) return;
      spread.see(m);
      if (out.size() > start) out += " | ";
      append_message(m, names, name_interface, out);
    });
    if (name_interface || !spread.several) return;
    out.resize(start);
  }
}

// Calls visit(message) for the messages recorded in the packet's slots from
// `begin` to `end`.
template <class Visit>
void read_recorded_messages(const v5ua_view::Reader &reader, const model::Packet &packet,
                            std::size_t begin, std::size_t end, Visit &&visit) {
  if (end > packet.message_values_used || begin > end) return;
  v5ua_view::Message m;
  for (std::size_t i = begin; i < end; ++i) {
    reader.read_recorded(packet.message_values[i], int32_t(i - begin), m);
    visit(static_cast<const v5ua_view::Message &>(m));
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
  if (packet.record_slots) {
    read_recorded_messages(reader, packet, u.recorded_begin, u.recorded_end, visit);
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
  append_messages(
      layer3_names_,
      [&](auto &&visit) { layer3_reader_.for_each_message(v5ua_view::TreeValues(root), visit); },
      out);
}

// The same from the values recorded without a tree.
void ColumnValues::append_layer3(const std::vector<model::RecordedValue> &values,
                                 std::string &out) const {
  append_messages(
      layer3_names_,
      [&](auto &&visit) {
        layer3_reader_.for_each_message(v5ua_view::PacketRecordedValues{values}, visit);
      },
      out);
}

void ColumnValues::append_layer3(const model::Packet &packet, std::string &out) const {
  if (!packet.recording) {
    append_layer3(packet.root, out);
  } else if (!packet.record_slots) {
    append_layer3(packet.recorded, out);
  } else {
    append_messages(
        layer3_names_,
        [&](auto &&visit) {
          read_recorded_messages(layer3_reader_, packet, 0, packet.message_values_used, visit);
        },
        out);
  }
}

Layer3Names::Layer3Names(const v5ua_view::Fields &fields)
    : l3_msg_type_field(fields.l3_msg_type), q931_message_type_field(fields.q931_message_type) {
  for (uint32_t type = 0; type < TYPES; ++type) {
    const Layer3Group *group = v5ua_view::layer3_group_of(type);
    const std::string_view prefix =
        group ? v5ua_view::layer3_protocol_name(group->protocol) : "Layer3";
    const std::string_view name = table_text(fields.l3_msg_type, type);
    std::string &v5_text = v5[type];
    // "Link Control" names its protocol already.
    if (!starts_with_word(name, prefix)) {
      v5_text += prefix;
      v5_text += ' ';
    }
    append_name(name, type, v5_text);
    if (!group)
      v5_address[type] = " address ";
    else if (group->address != Layer3Address::none)
      v5_address[type] = std::string(" ").append(v5ua_view::layer3_address_name(group->address)).append(" ");
    q931[type] = "Q.931 ";
    append_name(table_text(fields.q931_message_type, type), type, q931[type]);
  }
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

// The info part of user message k: up to its end in the info column (the
// infos are joined with " | "), the last one to the end (what was added
// after it). from: where it starts.
std::string_view info_part(const model::Packet &packet, std::size_t k, std::size_t from) {
  const std::string_view info = packet.columns.text[COLUMN_INFO];
  const std::vector<model::Packet::UserMessage> &messages = packet.user_messages;
  return k + 1 == messages.size() ? info.substr(from)
                                  : info.substr(from, messages[k].info_end - from);
}

// visit_message_texts over a recording into slots, where reading a message
// again costs less than keeping its text: once for whether the frame's
// messages name several interfaces, once for the texts.
template <class Visit>
void visit_recorded_message_texts(const v5ua_view::Reader &reader, const Layer3Names &names,
                                  const model::Packet &packet, std::string &layer3,
                                  Visit &&visit) {
  const std::vector<model::Packet::UserMessage> &messages = packet.user_messages;
  InterfaceSpread spread;
  read_recorded_messages(reader, packet, messages.front().recorded_begin,
                         messages.back().recorded_end,
                         [&](const v5ua_view::Message &m) { spread.see(m); });
  std::size_t from = 0;
  for (std::size_t k = 0; k < messages.size(); ++k) {
    layer3.clear();
    read_recorded_messages(reader, packet, messages[k].recorded_begin, messages[k].recorded_end,
                           [&](const v5ua_view::Message &m) {
                             append_message(m, names, spread.several, layer3);
                           });
    visit(info_part(packet, k, from), std::string_view(layer3));
    from = messages[k].info_end + 3;  // " | "
  }
}

// append_info_paired over a recording into slots, each message's info and
// text written straight into the line (visit_recorded_message_texts' reads).
bool append_recorded_info_paired(const v5ua_view::Reader &reader, const Layer3Names &names,
                                 const model::Packet &packet, std::string &out) {
  const std::vector<model::Packet::UserMessage> &messages = packet.user_messages;
  if (messages.empty() || messages.back().info_end > packet.columns.text[COLUMN_INFO].size())
    return false;
  InterfaceSpread spread;
  read_recorded_messages(reader, packet, messages.front().recorded_begin,
                         messages.back().recorded_end,
                         [&](const v5ua_view::Message &m) { spread.see(m); });
  std::size_t from = 0;
  for (std::size_t k = 0; k < messages.size(); ++k) {
    if (k > 0) out += " | ";
    out += info_part(packet, k, from);
    const std::size_t blank = out.size();
    out += ' ';
    read_recorded_messages(reader, packet, messages[k].recorded_begin, messages[k].recorded_end,
                           [&](const v5ua_view::Message &m) {
                             append_message(m, names, spread.several, out);
                           });
    if (out.size() == blank + 1) out.resize(blank);  // no layer 3 text
    from = messages[k].info_end + 3;                  // " | "
  }
  return true;
}

// Each user message's info and layer 3 text, in order. The messages are read
// once (whether their texts name the interface is known only when all are
// read): each text is made without it, and the interface added where the
// frame's messages name several. A frame of more messages than kept reads
// them twice. texts, layer3: reused strings.
template <class Visit>
void visit_message_texts(const v5ua_view::Reader &reader, const Layer3Names &names,
                         const model::Packet &packet, std::string &texts, std::string &layer3,
                         Visit &&visit) {
  const std::vector<model::Packet::UserMessage> &messages = packet.user_messages;
  const std::string &info = packet.columns.text[COLUMN_INFO];
  if (messages.empty() || messages.back().info_end > info.size()) return;
  if (packet.recording && packet.record_slots) {
    visit_recorded_message_texts(reader, names, packet, layer3, visit);
    return;
  }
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
      append_message(m, names, false, texts);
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
        append_message(m, names, spread.several, layer3);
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
  visit_message_texts(layer3_reader_, layer3_names_, packet, texts, layer3, visit);
}

bool ColumnValues::append_info_paired(const model::Packet &packet, std::string &out) const {
  std::string texts, layer3;
  return append_info_paired(packet, out, texts, layer3);
}

bool ColumnValues::append_info_paired(const model::Packet &packet, std::string &out,
                                      std::string &texts, std::string &layer3) const {
  if (packet.user_messages.size() < 2 || (!packet.root && !packet.recording)) return false;
  if (packet.recording && packet.record_slots)
    return append_recorded_info_paired(layer3_reader_, layer3_names_, packet, out);
  bool first = true;
  visit_message_texts(layer3_reader_, layer3_names_, packet, texts, layer3,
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
