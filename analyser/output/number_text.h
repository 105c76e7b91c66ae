// Numbers appended as text without a format string: the writers render
// several per item, and printf's parsing dominated their cost.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace output {

template <typename Integer>
inline void append_decimal(Integer value, std::string &out) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, std::size_t(end - digits));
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
