#include "json.h"

#include "item_text.h"
#include "number_text.h"
#include "registry.h"

namespace output {

namespace {

// Bytes that go out as they are: printable ASCII but the quote and the
// backslash. Runs of them are copied in one append.
struct PlainJsonBytes {
  bool plain[256] = {};
  constexpr PlainJsonBytes() {
    for (int c = 0x20; c < 0x7f; ++c) plain[c] = c != '"' && c != '\\';
  }
};
constexpr PlainJsonBytes PLAIN_JSON;

}  // namespace

void append_json_string(std::string_view bytes, std::string &out) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
  const std::size_t size = bytes.size();
  for (std::size_t i = 0; i < size;) {
    std::size_t run = i;
    while (run < size && PLAIN_JSON.plain[p[run]]) ++run;
    out.append(bytes.data() + i, run - i);
    if (run == size) break;
    const unsigned char c = p[run];
    i = run + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
          out.append(escaped, sizeof escaped);
        } else {
          const char two[] = {char(0xc0 | (c >> 6)), char(0x80 | (c & 0x3f))};
          out.append(two, sizeof two);
        }
    }
  }
  out += '"';
}

namespace {

void append_value(const host_node &n, std::string &out) {
  switch (n.value_type) {
    case model::ValueType::uinteger:
      append_decimal(n.value, out);
      break;
    case model::ValueType::boolean:
      out += n.value ? std::string_view("true") : std::string_view("false");
      break;
    case model::ValueType::string:
      append_json_string({reinterpret_cast<const char *>(n.bytes), std::size_t(n.bytes_length)},
                         out);
      break;
    case model::ValueType::bytes:
      out += '"';
      append_hex_bytes(n.bytes, n.bytes_length, out);
      out += '"';
      break;
    case model::ValueType::none:
      out += std::string_view("null");
      break;
  }
}

}  // namespace

const std::string &JsonWriter::field_prefix(int32_t field) {
  static const std::string text_only = "{\"field\":null,\"text\":";
  const model::Registry &reg = model::registry();
  if (!reg.valid(field)) return text_only;
  const std::size_t slot = std::size_t(field);
  if (slot >= field_prefixes_.size()) field_prefixes_.resize(reg.size());
  std::string &prefix = field_prefixes_[slot];
  if (prefix.empty()) {
    prefix = "{\"field\":";
    append_json_string(reg.field(field).filter_name, prefix);
    prefix += ",\"text\":";
  }
  return prefix;
}

// Item texts are rarely anything but plain bytes: the text is written straight
// into the output and escaped again only when it holds a byte that needs it.
void JsonWriter::append_item_text_as_json(const host_node &n, std::string &out) {
  out += '"';
  const std::size_t at = out.size();
  append_item_text(n, out);
  const auto *p = reinterpret_cast<const unsigned char *>(out.data());
  std::size_t i = at;
  while (i < out.size() && PLAIN_JSON.plain[p[i]]) ++i;
  if (i == out.size()) {
    out += '"';
    return;
  }
  scratch_.assign(out, at);
  out.resize(at - 1);
  append_json_string(scratch_, out);
}

void JsonWriter::append_nodes(const host_node *n, std::string &out) {
  using namespace std::string_view_literals;
  out += '[';
  for (bool first = true; n; n = n->next, first = false) {
    if (!first) out += ',';
    out += field_prefix(n->field);
    append_item_text_as_json(*n, out);
    out += ",\"offset\":"sv;
    append_decimal(n->offset, out);
    out += ",\"length\":"sv;
    append_decimal(n->length, out);
    out += ",\"value\":"sv;
    append_value(*n, out);
    out += ",\"children\":"sv;
    append_nodes(n->first_child, out);
    out += '}';
  }
  out += ']';
}

void JsonWriter::begin() { sink_.put("[\n"); }

void JsonWriter::packet(const model::Packet &packet) {
  std::string &out = sink_.buffer();
  if (!first_) out += ",\n";
  first_ = false;
  out += "{\"number\":";
  append_decimal(packet.pinfo.number, out);
  out += ",\"columns\":{\"protocol\":";
  append_json_string(packet.columns.text[COLUMN_PROTOCOL], out);
  out += ",\"info\":";
  append_json_string(packet.columns.text[COLUMN_INFO], out);
  out += "},\"tree\":";
  if (packet.root)
    append_nodes(packet.root->first_child, out);
  else
    out += "[]";
  out += '}';
}

void JsonWriter::end() { sink_.put(first_ ? "]\n" : "\n]\n"); }

}  // namespace output
