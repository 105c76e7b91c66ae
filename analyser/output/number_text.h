// Numbers appended as text without a format string: the writers render
// several per item, and printf's parsing dominated their cost.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace output {

// Right-aligned in at least `width` columns, as "%*" PRIu64 / "%*lld" write it.
template <typename Integer>
inline void append_decimal_right(Integer value, std::size_t width, std::string &out) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  std::size_t n = std::size_t(end - digits);
  if (width > n) out.append(width - n, ' ');
  out.append(digits, n);
}

// Left-aligned in at least `width` columns, as "%-*s" writes it.
inline void append_left(std::string_view text, std::size_t width, std::string &out) {
  out.append(text);
  if (width > text.size()) out.append(width - text.size(), ' ');
}

// Written at a cursor into a buffer known to be large enough; each returns
// the cursor past what it wrote. put_hex_prefixed: "0x" then exactly `width`
// lower-case digits (more when the value needs them), as "%0*x" writes it.
template <typename Integer>
inline char *put_decimal(char *p, Integer value) {
  return std::to_chars(p, p + 24, value).ptr;
}

inline char *put_hex_prefixed(char *p, uint32_t value, int width) {
  static const char hex[] = "0123456789abcdef";
  int n = 0;
  for (uint32_t v = value; v; v >>= 4) ++n;
  n = std::max(n, std::max(width, 1));
  *p++ = '0';
  *p++ = 'x';
  for (int i = n - 1; i >= 0; --i, value >>= 4) p[i] = hex[value & 15];
  return p + n;
}

inline char *put_hex_bytes(char *d, const uint8_t *p, int32_t n) {
  static const char hex[] = "0123456789abcdef";
  for (int32_t i = 0; i < n; ++i) {
    *d++ = hex[p[i] >> 4];
    *d++ = hex[p[i] & 15];
  }
  return d;
}

}  // namespace output
