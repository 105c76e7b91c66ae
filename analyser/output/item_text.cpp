#include "item_text.h"

#include <algorithm>

#include "number_text.h"
#include "registry.h"

namespace output {
namespace {

int kind_bytes(int32_t kind) {
  switch (kind) {
    case FIELD_UINT8:
      return 1;
    case FIELD_UINT16:
      return 2;
    default:
      return 4;
  }
}

const char *table_text(const value_string *table, uint32_t value) {
  for (const value_string *row = table; row && row->text; ++row)
    if (row->value == value) return row->text;
  return nullptr;
}

void append_digits(const model::FieldInfo &f, uint32_t value, std::string &out) {
  if (f.display == DISPLAY_HEX)
    append_hex_prefixed(value, kind_bytes(f.kind) * 2, out);
  else
    append_decimal(value, out);
}

void append_number(const model::FieldInfo &f, uint32_t value, std::string &out) {
  if (f.values) {
    const char *text = table_text(f.values, value);
    out += text ? text : "Unknown";
    out += " (";
    append_digits(f, value, out);
    out += ')';
  } else {
    append_digits(f, value, out);
  }
}

// The bytes an item's pattern covers: its length, within 1 to 4.
int pattern_bits(const model::FieldInfo &f, const host_node &n) {
  int bytes = n.length > 0 ? std::min(n.length, 4) : kind_bytes(f.kind);
  if (f.kind == FIELD_FLAG && f.display > 0 && f.display <= 32 && n.length <= 0)
    return f.display;
  return bytes * 8;
}

void append_field_text(const model::FieldInfo &f, const host_node &n, std::string &out) {
  if (f.is_protocol) {
    out += f.label;
    return;
  }
  if (f.mask && (f.kind == FIELD_FLAG || f.kind == FIELD_UINT8 || f.kind == FIELD_UINT16 ||
                 f.kind == FIELD_UINT32)) {
    uint32_t bits = f.kind == FIELD_FLAG ? (n.value ? f.mask : 0u)
                                         : (uint32_t(uint64_t(n.value) << f.shift) & f.mask);
    append_bit_pattern(f.mask, bits, pattern_bits(f, n), out);
    out += " = ";
  }
  out += f.label;
  out += ": ";
  switch (n.value_type) {
    case model::ValueType::boolean:
      out += n.value ? "True" : "False";
      break;
    case model::ValueType::uinteger:
      append_number(f, n.value, out);
      break;
    case model::ValueType::string:
      out.append(reinterpret_cast<const char *>(n.bytes), std::size_t(n.bytes_length));
      break;
    case model::ValueType::bytes:
      if (n.bytes_length == 0) out += "<empty>";
      append_hex_bytes(n.bytes, n.bytes_length, out);
      break;
    case model::ValueType::none:
      break;
  }
}

}  // namespace

void append_bit_pattern(uint32_t mask, uint32_t bits_value, int bits, std::string &out) {
  for (int i = bits - 1; i >= 0; --i) {
    uint32_t bit = uint32_t(1) << i;
    out += (mask & bit) ? ((bits_value & bit) ? '1' : '0') : '.';
    if (i % 4 == 0 && i != 0) out += ' ';
  }
}

std::string bit_pattern(uint32_t mask, uint32_t bits_value, int bits) {
  std::string s;
  append_bit_pattern(mask, bits_value, bits, s);
  return s;
}

void append_item_text(const host_node &n, std::string &out) {
  const model::Registry &reg = model::registry();
  if (n.has_text)
    out.append(n.text.data ? n.text.data : "", n.text.size);
  else if (reg.valid(n.field))
    append_field_text(reg.field(n.field), n, out);
  out.append(n.appended.data ? n.appended.data : "", n.appended.size);
}

std::string item_text(const host_node &n) {
  std::string s;
  append_item_text(n, s);
  return s;
}

}  // namespace output
