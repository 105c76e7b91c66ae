#include "time_text.h"

#include <charconv>
#include <cstdint>
#include <ctime>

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

namespace {

struct Civil {
  int64_t year;
  unsigned month, day, hour, minute, second;
  uint32_t nanoseconds;
};

// Days since 1970-01-01 to a proleptic Gregorian date, by eras of 400 years,
// so every 64-bit second count has one.
Civil civil_time(int64_t seconds, uint32_t nanoseconds) {
  seconds += nanoseconds / NANOS;
  nanoseconds %= NANOS;
  int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const auto day = unsigned(doy - (153 * mp + 2) / 5 + 1);
  const auto month = unsigned(mp < 10 ? mp + 3 : mp - 9);
  const int64_t year = yoe + era * 400 + (month <= 2);
  return {year, month, day, unsigned(rest / 3600), unsigned(rest / 60 % 60), unsigned(rest % 60),
          nanoseconds};
}

char *put_two(char *p, unsigned v) {
  *p++ = char('0' + v / 10);
  *p++ = char('0' + v % 10);
  return p;
}

char *put_date(char *p, const Civil &c) {
  int64_t year = c.year;
  if (year < 0) {
    *p++ = '-';
    year = -year;
  }
  char digits[24];
  char *end = std::to_chars(digits, digits + sizeof digits, year).ptr;
  for (auto n = end - digits; n < 4; ++n) *p++ = '0';
  for (char *d = digits; d < end; ++d) *p++ = *d;
  *p++ = '-';
  p = put_two(p, c.month);
  *p++ = '-';
  return put_two(p, c.day);
}

char *put_clock(char *p, const Civil &c) {
  p = put_two(p, c.hour);
  *p++ = ':';
  p = put_two(p, c.minute);
  *p++ = ':';
  p = put_two(p, c.second);
  *p++ = '.';
  uint32_t fraction = c.nanoseconds;
  for (int i = 8; i >= 0; --i, fraction /= 10) p[i] = char('0' + fraction % 10);
  return p + 9;
}

// Shifting by an offset must not overflow at the ends of the range.
int64_t shifted(int64_t seconds, int64_t offset) {
  int64_t out;
  return __builtin_add_overflow(seconds, offset, &out) ? seconds : out;
}

}  // namespace

std::string clock_text(int64_t seconds, uint32_t nanoseconds, bool with_date, int64_t utc_offset) {
  const Civil c = civil_time(shifted(seconds, utc_offset), nanoseconds);
  char text[64];
  char *p = text;
  if (with_date) {
    p = put_date(p, c);
    *p++ = ' ';
  }
  p = put_clock(p, c);
  return std::string(text, std::size_t(p - text));
}

std::string rfc3339_text(int64_t seconds, uint32_t nanoseconds) {
  const Civil c = civil_time(seconds, nanoseconds);
  char text[64];
  char *p = put_date(text, c);
  *p++ = 'T';
  p = put_clock(p, c);
  *p++ = 'Z';
  return std::string(text, std::size_t(p - text));
}

int64_t local_utc_offset(int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return local.tm_gmtoff;
}

}  // namespace model
