#include "time_text.h"

#include <charconv>
#include <cstdint>

namespace model {
namespace {

__extension__ typedef __int128 wide;
__extension__ typedef unsigned __int128 wide_unsigned;

constexpr int64_t NANOS = 1'000'000'000;

}  // namespace

// Every summary line and frame item shows one: the digits come from 64-bit
// arithmetic whenever the magnitude fits (any real capture), since a 128-bit
// division per digit cost more than the rest of the line.
std::string time_difference_text(int64_t seconds, uint32_t nanoseconds, int64_t base_seconds,
                                 uint32_t base_nanoseconds) {
  const wide difference = (wide(seconds) * NANOS + nanoseconds) -
                          (wide(base_seconds) * NANOS + base_nanoseconds);
  const wide_unsigned magnitude = difference < 0 ? wide_unsigned(-difference)
                                                 : wide_unsigned(difference);
  char text[64];
  char *p = text;
  if (difference < 0) *p++ = '-';
  uint64_t fraction;
  if (magnitude <= UINT64_MAX) {
    const auto narrow = uint64_t(magnitude);
    p = std::to_chars(p, text + sizeof text, narrow / NANOS).ptr;
    fraction = narrow % NANOS;
  } else {
    char reversed[48];
    int n = 0;
    for (wide_unsigned whole = magnitude / NANOS; whole; whole /= 10)
      reversed[n++] = char('0' + int(whole % 10));
    while (n) *p++ = reversed[--n];
    fraction = uint64_t(magnitude % NANOS);
  }
  *p++ = '.';
  for (int i = 8; i >= 0; --i, fraction /= 10) p[i] = char('0' + fraction % 10);
  p += 9;
  return std::string(text, std::size_t(p - text));
}

}  // namespace model
