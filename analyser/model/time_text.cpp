#include "time_text.h"

#include <algorithm>

namespace model {
namespace {

__extension__ typedef __int128 wide;
__extension__ typedef unsigned __int128 wide_unsigned;

constexpr int64_t NANOS = 1'000'000'000;

}  // namespace

std::string time_difference_text(int64_t seconds, uint32_t nanoseconds, int64_t base_seconds,
                                 uint32_t base_nanoseconds) {
  const wide difference = (wide(seconds) * NANOS + nanoseconds) -
                          (wide(base_seconds) * NANOS + base_nanoseconds);
  const wide_unsigned magnitude = difference < 0 ? wide_unsigned(-difference)
                                                 : wide_unsigned(difference);
  std::string text;
  wide_unsigned whole = magnitude / NANOS;
  do {
    text += char('0' + int(whole % 10));
    whole /= 10;
  } while (whole);
  if (difference < 0) text += '-';
  std::reverse(text.begin(), text.end());
  std::string fraction = std::to_string(uint64_t(magnitude % NANOS));
  text += '.';
  text.append(9 - fraction.size(), '0');
  text += fraction;
  return text;
}

}  // namespace model
