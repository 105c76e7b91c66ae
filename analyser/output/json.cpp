/*
 * Turns dissected packets into a JSON array, building each one at a cursor in a growing buffer.
 * packet() writes the columns, then put_nodes() and put_node() call each other down the item tree,
 * with item texts rendered in place when nothing in them needs escaping. Steps that may grow the
 * buffer return the cursor, since growing moves the bytes, so callers go on with the returned one.
 * pending_ marks where finished output ends, and first_ decides on the joining comma. Call begin()
 * before the packets and end() after them, as end() also hands over what is still buffered.
 */
#include "json.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "item_text.h"
#include "json_text.h"
#include "number_text.h"
#include "put_text.h"
#include "registry.h"

namespace output {

using namespace json_text;

// Grows the string to the worst case, writes in place and cuts it back to the cursor. The start is
// kept as an index because resize() may move the characters.
void append_json_string(std::string_view bytes, std::string &out) {
  const std::size_t at = out.size();
  out.resize(at + json_string_bound(bytes.size()));
  char *end = put_json_string(out.data() + at, bytes);
  out.resize(std::size_t(end - out.data()));
}

// The second byte's range depends on the lead, which rules out bad forms without decoding: e0 80
// 80 gives 0 because 80 is below a0, while e0 a0 80 gives 3. A sequence cut off by the end of the
// text also gives 0.
std::size_t utf8_sequence_length(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = b(0);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xbf;  // the range of the byte after the lead
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // overlong
    if (lead == 0xed) high = 0x9f;  // surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;   // overlong
    if (lead == 0xf4) high = 0x8f;  // above U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() < length || b(1) < low || b(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (b(i) < 0x80 || b(i) > 0xbf) return 0;
  return length;
}

void append_json_string_keeping_utf8(std::string_view bytes, std::string &out) {
  out.reserve(out.size() + bytes.size() + 2);
  out.push_back('"');
  char escaped[8];
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // ASCII must not take the run path: its sequence length is 1, so a quote or control byte would
    // be copied unescaped.
    const std::size_t run = c >= 0x80 ? utf8_sequence_length(bytes.substr(i)) : 0;
    if (run) {
      out.append(bytes.data() + i, run);
      i += run;
      continue;
    }
    if (PLAIN_JSON.plain[c])
      out.push_back(char(c));
    else
      out.append(escaped, std::size_t(put_escaped_byte(escaped, c) - escaped));
    ++i;
  }
  out.push_back('"');
}

// Takes the larger of doubling and the exact need: with 131072 bytes, 100000 used and 200000
// wanted, the buffer becomes 300000. The old cursor is invalid afterwards.
char *JsonWriter::grow(std::size_t used, std::size_t size) {
  buffer_.resize(std::max(2 * buffer_.size(), used + size));
  return buffer_.data() + used;
}

const JsonWriter::FieldJson &JsonWriter::make_field_json(int32_t field) {
  const model::Registry &reg = model::registry();
  if (!reg.valid(field)) return text_only_;
  const std::size_t slot = std::size_t(field);
  if (slot >= fields_.size()) fields_.resize(reg.size());
  FieldJson &json = fields_[slot];
  // An empty prefix marks a slot not filled in yet; a filled one has at least the "field" key.
  if (json.prefix.empty()) {
    const model::FieldInfo &f = reg.field(field);
    json.prefix = "{\"field\":";
    append_json_string(f.filter_name, json.prefix);
    json.prefix += ",\"text\":\"";
    json.plain_texts = all_plain(f.label.data(), f.label.size());
    for (const model::ValueText &row : f.value_texts)
      json.plain_texts = json.plain_texts && all_plain(row.text.data(), row.text.size());
    // As item_text_bound() counts a field's rendering: pattern and " = ",
    // label and ": " (52 with the label), a value text or "Unknown" with
    // " (0x12345678)", or "<empty>".
    json.plain_text_bound =
        f.label.size() + 52 + std::max<std::size_t>(f.longest_value_text, 7) + 16 + 7;
  }
  return json;
}

// Decided from the pieces the text is made of, where they lie, not from the
// text just written: reading that back word by word stalled on the stores.
bool JsonWriter::item_text_is_plain(const host_node &n, const FieldJson &field) {
  // Appended text follows either form of the item's text, so it is checked first. An item with its
  // own text does not show the label or value, so those are not looked at. Byte blocks need no
  // check because they come out as hex digits.
  if (!all_plain(n.appended.data, n.appended.size)) return false;
  if (n.has_text) return all_plain(n.text.data, n.text.size);
  if (!field.plain_texts) return false;
  return n.value_type != model::ValueType::string ||
         all_plain(reinterpret_cast<const char *>(n.bytes), std::size_t(n.bytes_length));
}

// The prefix and the item text in quotes, as they are: room made for the
// most the pieces can take, without working the text out first.
char *JsonWriter::put_plain_item_text(char *p, const host_node &n, const FieldJson &field) {
  // With a label of 8 and a longest value text of 12, plain_text_bound is 8 + 52 + 12 + 16 + 7 =
  // 95. Twice bytes_length covers hex digits as well as a copied string, and the last 1 is the
  // closing quote; the opening one is in the prefix.
  p = make_room(p, field.prefix.size() + field.plain_text_bound + n.text.size + n.appended.size +
                       2 * std::size_t(n.bytes_length) + 1);
  p = put(p, field.prefix);
  p = output::put_item_text(p, n);
  *p++ = '"';
  return p;
}

// Escaping can lengthen the text, so it is rendered into scratch_ first and room is made from its
// real size.
char *JsonWriter::put_escaped_item_text(char *p, const host_node &n, const FieldJson &field) {
  scratch_.clear();
  append_item_text(n, scratch_);
  p = make_room(p, field.prefix.size() + json_string_bound(scratch_.size()));
  p = put(p, field.prefix);
  p = put_json_text(p, scratch_);
  *p++ = '"';
  return p;
}

// {"field":..,"text":..,"offset":..,"length":..,"value":..,"children":[..]}
char *JsonWriter::put_node(char *p, const host_node &n) {
  // This reference must not be used once the children are written: a child's field may resize
  // fields_ and move the entries.
  const FieldJson &field = field_json(n.field);
  p = item_text_is_plain(n, field) ? put_plain_item_text(p, n, field)
                                   : put_escaped_item_text(p, n, field);
  // The keys and the empty children list take 44 of the 96 bytes, leaving 52 for the two numbers.
  p = make_room(p, value_bound(n) + 96);
  p = put(p, ",\"offset\":");
  p = put_decimal(p, n.offset);
  p = put(p, ",\"length\":");
  p = put_decimal(p, n.length);
  p = put(p, ",\"value\":");
  p = put_value(p, n);
  if (!n.first_child) return put(p, ",\"children\":[]}");
  p = put(p, ",\"children\":");
  p = put_nodes(p, n.first_child);
  p = make_room(p, 1);
  *p++ = '}';
  return p;
}

// Siblings are walked in a loop, so recursion goes only as deep as the tree. A null first node
// gives "[]".
char *JsonWriter::put_nodes(char *p, const host_node *n) {
  p = make_room(p, 1);
  *p++ = '[';
  for (bool first = true; n; n = n->next, first = false) {
    if (!first) {
      p = make_room(p, 1);
      *p++ = ',';
    }
    p = put_node(p, *n);
  }
  p = make_room(p, 1);
  *p++ = ']';
  return p;
}

void JsonWriter::begin() { text("[\n"); }

void JsonWriter::text(std::string_view bytes) {
  char *p = make_room(buffer_.data() + pending_, bytes.size());
  packet_written(put(p, bytes));
}

// The bytes bypass the buffer, so what is pending has to be flushed first to keep the order. An
// empty fragment returns before first_ changes, so the next one still loses its comma.
void JsonWriter::formatted_packets(std::string_view bytes) {
  if (bytes.empty()) return;
  if (first_ && bytes.substr(0, 2) == ",\n") bytes.remove_prefix(2);
  first_ = false;
  flush();
  sink_.put_block(bytes);
}

// Flushing happens only here, after a whole piece, so a packet under construction stays in the
// buffer.
void JsonWriter::packet_written(char *end) {
  pending_ = std::size_t(end - buffer_.data());
  if (pending_ >= Sink::BLOCK) flush();
}

void JsonWriter::flush() {
  if (pending_) sink_.put_block(std::string_view(buffer_.data(), pending_));
  pending_ = 0;
}

namespace {

char *put_string_or_null(char *p, std::optional<std::string_view> text) {
  return text ? put_json_string(p, *text) : put(p, "null");
}

std::optional<std::string_view> unless_empty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

// The columns of today's form first, the ones added since after them.
void JsonWriter::packet(const model::Packet &packet, const FrameSummary &facts,
                        const ColumnValues &values, const uint8_t *raw,
                        std::size_t raw_length) {
  const std::string &protocol = packet.columns.text[COLUMN_PROTOCOL];
  const std::string &info = packet.columns.text[COLUMN_INFO];
  time_.clear();
  values.append_time(facts, time_);
  // Each user message's info (without the blank at its end) beside its
  // layer 3 text: members are only ever added, columns.info stays as it is.
  messages_.clear();
  // Built in a string of its own because its size must be known before room is made. The first
  // message opens the array, and without messages the member is left out.
  values.for_each_message_text(packet, [&](std::string_view message_info, std::string_view layer3) {
    while (!message_info.empty() && message_info.back() == ' ') message_info.remove_suffix(1);
    messages_ += messages_.empty() ? ",\"messages\":[{\"info\":" : ",{\"info\":";
    append_json_string(message_info, messages_);
    messages_ += ",\"layer3\":";
    if (layer3.empty())
      messages_ += "null";
    else
      append_json_string(layer3, messages_);
    messages_ += '}';
  });
  if (!messages_.empty()) messages_ += ']';
  // The 192 covers keys, numbers and the comma, and also each "null", which takes 4 bytes where an
  // empty string's bound is only 2.
  char *p = make_room(buffer_.data() + pending_,
                      messages_.size() +
                      json_string_bound(protocol.size()) + json_string_bound(info.size()) +
                          json_string_bound(time_.size()) +
                          json_string_bound(facts.source.size()) +
                          json_string_bound(facts.destination.size()) + 192);
  if (!first_) p = put(p, ",\n");
  first_ = false;
  p = put(p, "{\"number\":");
  p = put_decimal(p, packet.pinfo.number);
  p = put(p, ",\"columns\":{\"protocol\":");
  p = put_json_string(p, protocol);
  p = put(p, ",\"info\":");
  p = put_json_string(p, info);
  p = put(p, ",\"number\":");
  p = put_decimal(p, facts.number);
  p = put(p, ",\"time\":");
  p = put_string_or_null(p, facts.has_time ? std::optional<std::string_view>(time_) : std::nullopt);
  p = put(p, ",\"source\":");
  p = put_string_or_null(p, unless_empty(facts.source));
  p = put(p, ",\"destination\":");
  p = put_string_or_null(p, unless_empty(facts.destination));
  p = put(p, ",\"length\":");
  // Zero is a real length and is written; only a negative one becomes null.
  p = facts.length >= 0 ? put_decimal(p, facts.length) : put(p, "null");
  // Already escaped JSON with its own leading comma, so it is copied as it is, before the columns
  // object closes.
  p = put_bytes(p, messages_);
  p = put(p, "},\"tree\":");
  if (packet.root) {
    // The root item itself is not written; its children form the array.
    p = put_nodes(p, packet.root->first_child);
  } else {
    // Uses the room made for the columns, unlike put_nodes(), which makes its own.
    p = put(p, "[]");
  }
  // A non-null pointer with length 0 still gives an empty "raw" string. The key and quotes take 9
  // of the 12 extra bytes.
  if (raw) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    p = make_room(p, 2 * raw_length + 12);
    p = put(p, ",\"raw\":\"");
    for (std::size_t i = 0; i < raw_length; ++i) {
      *p++ = DIGITS[raw[i] >> 4];
      *p++ = DIGITS[raw[i] & 15];
    }
    *p++ = '"';
  }
  p = make_room(p, 1);
  *p++ = '}';
  packet_written(p);
}

void JsonWriter::end() {
  // Packets end without a newline, so one is added before the bracket; with no packets, begin()
  // has already written it.
  text(first_ ? "]\n" : "\n]\n");
  flush();
}

}  // namespace output
