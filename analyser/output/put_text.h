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
  if (n >= 8) {
    if (n > 32) {
      std::memcpy(p, s, n);
      return p + n;
    }
    // Eight bytes at a time, the last eight overlapping what came before.
    uint64_t w;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&w, s + i, 8);
      std::memcpy(p + i, &w, 8);
    }
    std::memcpy(&w, s + n - 8, 8);
    std::memcpy(p + n - 8, &w, 8);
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
