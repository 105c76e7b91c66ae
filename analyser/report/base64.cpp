/*
 * Encodes bytes as base64 text, growing the output once to its final size and filling it in place,
 * three bytes to four characters.
 */
#include "base64.h"

namespace report {

void append_base64(const uint8_t *p, std::size_t n, std::string &out) {
  static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t at = out.size();
  out.resize(at + (n + 2) / 3 * 4);
  char *d = out.data() + at;
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    *d++ = table[v >> 18];
    *d++ = table[(v >> 12) & 63];
    *d++ = table[(v >> 6) & 63];
    *d++ = table[v & 63];
  }
  // One or two bytes are left, padded with zero bits: the single byte 0x4D gives "TQ==".
  if (i < n) {
    uint32_t v = uint32_t(p[i]) << 16;
    if (i + 1 < n) v |= uint32_t(p[i + 1]) << 8;
    *d++ = table[v >> 18];
    *d++ = table[(v >> 12) & 63];
    *d++ = i + 1 < n ? table[(v >> 6) & 63] : '=';
    *d++ = '=';
  }
}

}  // namespace report
