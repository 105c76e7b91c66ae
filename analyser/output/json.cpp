#include "json.h"

#include "item_text.h"
#include "number_text.h"
#include "registry.h"

namespace output {

namespace {

// Bytes that go out as they are: printable ASCII but the quote and the
// backslash. Runs of them are copied in one append.
constexpr bool plain_json_byte(unsigned char c) {
  return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
}

}  // namespace

void append_json_string(std::string_view bytes, std::string &out) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  const std::size_t size = bytes.size();
  for (std::size_t i = 0; i < size;) {
    std::size_t run = i;
    while (run < size && plain_json_byte(static_cast<unsigned char>(bytes[run]))) ++run;
    out.append(bytes.data() + i, run - i);
    if (run == size) break;
    const auto c = static_cast<unsigned char>(bytes[run]);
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

void append_nodes(const host_node *n, std::string &out, std::string &text) {
  using namespace std::string_view_literals;
  const model::Registry &reg = model::registry();
  out += '[';
  for (bool first = true; n; n = n->next, first = false) {
    if (!first) out += ',';
    out += "{\"field\":"sv;
    if (reg.valid(n->field))
      append_json_string(reg.field(n->field).filter_name, out);
    else
      out += "null"sv;
    out += ",\"text\":"sv;
    text.clear();
    append_item_text(*n, text);
    append_json_string(text, out);
    out += ",\"offset\":"sv;
    append_decimal(n->offset, out);
    out += ",\"length\":"sv;
    append_decimal(n->length, out);
    out += ",\"value\":"sv;
    append_value(*n, out);
    out += ",\"children\":"sv;
    append_nodes(n->first_child, out, text);
    out += '}';
  }
  out += ']';
}

}  // namespace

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
    append_nodes(packet.root->first_child, out, scratch_);
  else
    out += "[]";
  out += '}';
}

void JsonWriter::end() { sink_.put(first_ ? "]\n" : "\n]\n"); }

}  // namespace output
