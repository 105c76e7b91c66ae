// The pieces the JSON writers share: escaping texts, writing values at a
// cursor into a buffer with room made beforehand.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "number_text.h"
#include "put_text.h"
#include "tree.h"

namespace output::json_text {

// Bytes that go out as they are: printable ASCII but the quote and the
// backslash.
struct PlainJsonBytes {
  bool plain[256] = {};
  constexpr PlainJsonBytes() {
    for (int c = 0x20; c < 0x7f; ++c) plain[c] = c != '"' && c != '\\';
  }
};
inline constexpr PlainJsonBytes PLAIN_JSON;

// Whether every byte goes out as it is, eight bytes at a time: item texts
// are nearly always plain, and this check runs over all of them.
inline bool all_plain(const char *text, std::size_t size) {
  constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  auto has_zero_byte = [](uint64_t v) { return (v - ones) & ~v & highs; };
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t w;
    std::memcpy(&w, text + i, 8);
    const uint64_t control = (w - ones * 0x20) & ~w & highs;  // a byte below 0x20
    const uint64_t high = (w | (w + ones)) & highs;           // 0x7f or above
    if (control | high | has_zero_byte(w ^ (ones * '"')) | has_zero_byte(w ^ (ones * '\\')))
      return false;
  }
  for (; i < size; ++i)
    if (!PLAIN_JSON.plain[static_cast<unsigned char>(text[i])]) return false;
  return true;
}

template <std::size_t N>
inline char *put(char *p, const char (&text)[N]) {
  std::memcpy(p, text, N - 1);
  return p + N - 1;
}

inline char *put(char *p, std::string_view text) { return put_bytes(p, text); }

inline char *put_escaped_byte(char *p, unsigned char c) {
  static const char hex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      return put(p, "\\\"");
    case '\\':
      return put(p, "\\\\");
    case '\n':
      return put(p, "\\n");
    case '\r':
      return put(p, "\\r");
    case '\t':
      return put(p, "\\t");
    default:
      if (c < 0x20 || c == 0x7f) {
        const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        std::memcpy(p, escaped, sizeof escaped);
        return p + sizeof escaped;
      }
      *p++ = char(0xc0 | (c >> 6));
      *p++ = char(0x80 | (c & 0x3f));
      return p;
  }
}

// The most a string of `size` bytes takes as JSON: six per byte, and quotes.
constexpr std::size_t json_string_bound(std::size_t size) { return 6 * size + 2; }

// The bytes escaped, without quotes.
inline char *put_json_text(char *p, std::string_view bytes) {
  if (all_plain(bytes.data(), bytes.size())) return put(p, bytes);
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (PLAIN_JSON.plain[u])
      *p++ = c;
    else
      p = put_escaped_byte(p, u);
  }
  return p;
}

inline char *put_json_string(char *p, std::string_view bytes) {
  *p++ = '"';
  p = put_json_text(p, bytes);
  *p++ = '"';
  return p;
}

inline std::size_t value_bound(const host_node &n) {
  switch (n.value_type) {
    case model::ValueType::string:
      return json_string_bound(std::size_t(n.bytes_length));
    case model::ValueType::bytes:
      return 2 * std::size_t(n.bytes_length) + 2;
    default:
      return 10;  // a 32-bit number, "false", "null"
  }
}

inline char *put_value(char *p, const host_node &n) {
  switch (n.value_type) {
    case model::ValueType::uinteger:
      return put_decimal(p, n.value);
    case model::ValueType::boolean:
      return n.value ? put(p, "true") : put(p, "false");
    case model::ValueType::string:
      return put_json_string(
          p, {reinterpret_cast<const char *>(n.bytes), std::size_t(n.bytes_length)});
    case model::ValueType::bytes:
      *p++ = '"';
      p = put_hex_bytes(p, n.bytes, n.bytes_length);
      *p++ = '"';
      return p;
    case model::ValueType::none:
      break;
  }
  return put(p, "null");
}

}  // namespace output::json_text
