#include "item_text.h"

#include <algorithm>
#include <cstring>

#include "number_text.h"
#include "put_text.h"
#include "registry.h"

namespace output {
namespace {

// The first row's text for the value, or "Unknown".
std::string_view value_text(const model::FieldInfo &f, uint32_t value) {
  return f.value_text(value).value_or("Unknown");
}

char *put_text(char *p, std::string_view text) { return put_bytes(p, text); }

// A literal: copied with a size known when compiling, so without a call.
template <std::size_t N>
char *put_text(char *p, const char (&text)[N]) {
  std::memcpy(p, text, N - 1);
  return p + N - 1;
}

char *put_digits(char *p, const model::FieldInfo &f, uint32_t value) {
  if (f.display == DISPLAY_HEX) return put_hex_prefixed(p, value, f.integer_octets() * 2);
  return put_decimal(p, value);
}

char *put_number(char *p, const model::FieldInfo &f, uint32_t value) {
  if (!f.values) return put_digits(p, f, value);
  p = put_text(p, value_text(f, value));
  p = put_text(p, " (");
  p = put_digits(p, f, value);
  *p++ = ')';
  return p;
}

// The bytes an item's pattern covers: its length, within 1 to 4.
int pattern_bits(const model::FieldInfo &f, const host_node &n) {
  int bytes = n.length > 0 ? std::min(n.length, 4) : f.integer_octets();
  if (f.kind == FIELD_FLAG && f.display > 0 && f.display <= 32 && n.length <= 0)
    return f.display;
  return bytes * 8;
}

bool shows_pattern(const model::FieldInfo &f) {
  return f.mask && (f.kind == FIELD_FLAG || f.kind == FIELD_UINT8 || f.kind == FIELD_UINT16 ||
                    f.kind == FIELD_UINT32);
}

// The most a field's rendering can take: pattern, label, value.
std::size_t field_text_bound(const model::FieldInfo &f, const host_node &n) {
  std::size_t bound = f.label.size() + 48 + 4;  // pattern (39) and " = ", ": "
  switch (n.value_type) {
    case model::ValueType::uinteger:
      return bound + std::max<std::size_t>(f.longest_value_text, 7) + 16;  // " (0x12345678)"
    case model::ValueType::string:
      return bound + std::size_t(n.bytes_length);
    case model::ValueType::bytes:
      return bound + 7 + 2 * std::size_t(n.bytes_length);  // "<empty>" or hex digits
    default:
      return bound + 8;
  }
}

// The value as the tree shows it after the label, or in one of the shorter
// forms of field export.
char *put_value(char *p, const model::FieldInfo &f, const host_node &n, ValueStyle style) {
  switch (n.value_type) {
    case model::ValueType::boolean:
      return n.value ? put_text(p, "True") : put_text(p, "False");
    case model::ValueType::uinteger:
      if (style == ValueStyle::tree) return put_number(p, f, n.value);
      if (style == ValueStyle::table_text && f.values) return put_text(p, value_text(f, n.value));
      return put_digits(p, f, n.value);
    case model::ValueType::string:
      return put_text(p, {reinterpret_cast<const char *>(n.bytes), std::size_t(n.bytes_length)});
    case model::ValueType::bytes:
      if (n.bytes_length == 0 && style == ValueStyle::tree) p = put_text(p, "<empty>");
      return put_hex_bytes(p, n.bytes, n.bytes_length);
    case model::ValueType::none:
      break;
  }
  return p;
}

char *put_field_text(char *p, const model::FieldInfo &f, const host_node &n) {
  if (f.is_protocol) return put_text(p, f.label);
  if (shows_pattern(f)) {
    uint32_t bits = f.kind == FIELD_FLAG ? (n.value ? f.mask : 0u)
                                         : (uint32_t(uint64_t(n.value) << f.shift) & f.mask);
    p = put_bit_pattern(p, f.mask, bits, pattern_bits(f, n));
    p = put_text(p, " = ");
  }
  p = put_text(p, f.label);
  p = put_text(p, ": ");
  return put_value(p, f, n, ValueStyle::tree);
}

}  // namespace

namespace {

// The four characters of a group for each mask nibble and value nibble.
struct NibblePatterns {
  char text[16][16][4] = {};
  constexpr NibblePatterns() {
    for (int m = 0; m < 16; ++m)
      for (int v = 0; v < 16; ++v)
        for (int i = 0; i < 4; ++i) {
          const int bit = 8 >> i;
          text[m][v][i] = (m & bit) ? ((v & bit) ? '1' : '0') : '.';
        }
  }
};
constexpr NibblePatterns NIBBLE_PATTERNS;

}  // namespace

// Whole groups a nibble at a time from a table: the patterns of the lower
// layers' items were a fifth of rendering item texts bit by bit.
char *put_bit_pattern(char *p, uint32_t mask, uint32_t bits_value, int bits) {
  bits = std::min(bits, 32);  // a wider shift would overflow
  if (bits > 0 && bits % 4 == 0) {
    for (int shift = bits - 4;; shift -= 4) {
      std::memcpy(p, NIBBLE_PATTERNS.text[(mask >> shift) & 15][(bits_value >> shift) & 15], 4);
      p += 4;
      if (shift == 0) return p;
      *p++ = ' ';
    }
  }
  for (int i = bits - 1; i >= 0; --i) {
    uint32_t bit = uint32_t(1) << i;
    *p++ = (mask & bit) ? ((bits_value & bit) ? '1' : '0') : '.';
    if (i % 4 == 0 && i != 0) *p++ = ' ';
  }
  return p;
}

std::string bit_pattern(uint32_t mask, uint32_t bits_value, int bits) {
  char pattern[40];  // 32 bits and 7 blanks
  char *end = put_bit_pattern(pattern, mask, bits_value, bits);
  return std::string(pattern, std::size_t(end - pattern));
}

std::size_t item_text_bound(const host_node &n) {
  const model::Registry &reg = model::registry();
  std::size_t own = 0;
  if (n.has_text)
    own = n.text.size;
  else if (reg.valid(n.field))
    own = field_text_bound(reg.field(n.field), n);
  return own + n.appended.size;
}

char *put_item_text(char *p, const host_node &n) {
  const model::Registry &reg = model::registry();
  if (n.has_text)
    p = put_text(p, n.text.view());
  else if (reg.valid(n.field))
    p = put_field_text(p, reg.field(n.field), n);
  return put_text(p, n.appended.view());
}

void append_value_text(const host_node &n, ValueStyle style, std::string &out) {
  const model::Registry &reg = model::registry();
  if (!reg.valid(n.field)) return;
  const model::FieldInfo &f = reg.field(n.field);
  const std::size_t at = out.size();
  out.resize(at + field_text_bound(f, n));
  char *end = f.is_protocol ? put_text(out.data() + at, f.label)
                            : put_value(out.data() + at, f, n, style);
  out.resize(std::size_t(end - out.data()));
}

void append_item_text(const host_node &n, std::string &out) {
  const std::size_t at = out.size();
  out.resize(at + item_text_bound(n));
  char *end = put_item_text(out.data() + at, n);
  out.resize(std::size_t(end - out.data()));
}

std::string item_text(const host_node &n) {
  std::string s;
  append_item_text(n, s);
  return s;
}

}  // namespace output
