#include "json.h"

#include <cstdio>

#include "item_text.h"
#include "registry.h"

namespace output {

void append_json_string(std::string_view bytes, std::string &out) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (unsigned char c : bytes) {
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
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else if (c < 0x80) {
          out += char(c);
        } else {
          out += char(0xc0 | (c >> 6));
          out += char(0x80 | (c & 0x3f));
        }
    }
  }
  out += '"';
}

namespace {

void append_value(const host_node &n, std::string &out) {
  char digits[16];
  switch (n.value_type) {
    case model::ValueType::uinteger:
      std::snprintf(digits, sizeof digits, "%u", n.value);
      out += digits;
      break;
    case model::ValueType::boolean:
      out += n.value ? "true" : "false";
      break;
    case model::ValueType::string:
      append_json_string({reinterpret_cast<const char *>(n.bytes), std::size_t(n.bytes_length)},
                         out);
      break;
    case model::ValueType::bytes: {
      static const char hex[] = "0123456789abcdef";
      out += '"';
      for (int32_t i = 0; i < n.bytes_length; ++i) {
        out += hex[n.bytes[i] >> 4];
        out += hex[n.bytes[i] & 15];
      }
      out += '"';
      break;
    }
    case model::ValueType::none:
      out += "null";
      break;
  }
}

void append_nodes(const host_node *n, std::string &out, std::string &text) {
  const model::Registry &reg = model::registry();
  out += '[';
  for (bool first = true; n; n = n->next, first = false) {
    if (!first) out += ',';
    out += "{\"field\":";
    if (reg.valid(n->field))
      append_json_string(reg.field(n->field).filter_name, out);
    else
      out += "null";
    out += ",\"text\":";
    text.clear();
    append_item_text(*n, text);
    append_json_string(text, out);
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, ",\"offset\":%d,\"length\":%d,\"value\":", n->offset,
                  n->length);
    out += numbers;
    append_value(*n, out);
    out += ",\"children\":";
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
  char number[64];
  std::snprintf(number, sizeof number, "{\"number\":%llu,\"columns\":{\"protocol\":",
                static_cast<unsigned long long>(packet.pinfo.number));
  out += number;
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
