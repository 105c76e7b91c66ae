// Numbers appended as text without a format string: the writers render
// several per item, and printf's parsing dominated their cost.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace output {

template <typename Integer>
inline void append_decimal(Integer value, std::string &out) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, std::size_t(end - digits));
}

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

// "0x" then exactly `width` lower-case digits (more when the value needs
// them), as "%0*x" writes it.
inline void append_hex_prefixed(uint32_t value, int width, std::string &out) {
  static const char hex[] = "0123456789abcdef";
  char digits[8];
  int n = 0;
  do {
    digits[n++] = hex[value & 15];
    value >>= 4;
  } while (value);
  out += "0x";
  if (width > n) out.append(std::size_t(width - n), '0');
  while (n) out += digits[--n];
}

// The same written at a cursor into a buffer known to be large enough; each
// returns the cursor past what it wrote.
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

inline void append_hex_bytes(const uint8_t *p, int32_t n, std::string &out) {
  static const char hex[] = "0123456789abcdef";
  const std::size_t at = out.size();
  out.resize(at + std::size_t(n) * 2);
  char *d = out.data() + at;
  for (int32_t i = 0; i < n; ++i) {
    *d++ = hex[p[i] >> 4];
    *d++ = hex[p[i] & 15];
  }
}

}  // namespace output
