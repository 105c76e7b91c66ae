// Copying the short pieces the writers put together (field prefixes, labels,
// value texts) inline: through memcpy's call each took longer than the copy.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace output {

// The n bytes at s to p, reading and writing none beyond them; returns the
// cursor past them.
inline char *put_bytes(char *p, const char *s, std::size_t n) {
  if (n >= 16) {
    if (n > 64) {
      std::memcpy(p, s, n);
      return p + n;
    }
    // Sixteen bytes at a time, the last sixteen overlapping what came before.
    for (std::size_t i = 0; i + 16 < n; i += 16) std::memcpy(p + i, s + i, 16);
    std::memcpy(p + n - 16, s + n - 16, 16);
  } else if (n >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, s, 8);
    std::memcpy(&tail, s + n - 8, 8);
    std::memcpy(p, &head, 8);
    std::memcpy(p + n - 8, &tail, 8);
  } else if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, s, 4);
    std::memcpy(&tail, s + n - 4, 4);
    std::memcpy(p, &head, 4);
    std::memcpy(p + n - 4, &tail, 4);
  } else if (n) {
    p[0] = s[0];
    p[n / 2] = s[n / 2];
    p[n - 1] = s[n - 1];
  }
  return p + n;
}

inline char *put_bytes(char *p, std::string_view text) {
  return put_bytes(p, text.data(), text.size());
}

}  // namespace output
