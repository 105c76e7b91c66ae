/*
 * Turns pairs of seconds and nanoseconds into text, as a signed difference or as a calendar time.
 * Sums are done in 128 bits and narrowed once the value is known to fit. rfc3339_text and
 * clock_text share calendar_text, which carries surplus nanoseconds, splits the seconds into days
 * and a second of the day, and has civil_from_days turn the days into a date.
 */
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
  // Both sides are widened before the multiplication: INT64_MAX seconds times 1e9 takes 93 bits.
  const wide difference = (wide(seconds) * NANOS + nanoseconds) -
                          (wide(base_seconds) * NANOS + base_nanoseconds);
  const wide_unsigned magnitude = difference < 0 ? wide_unsigned(-difference)
                                                 : wide_unsigned(difference);
  char text[64];
  char *p = text;
  // The sign is written apart from the whole seconds, which are 0 for half a second: -500000000
  // gives "-0.500000000".
  if (difference < 0) *p++ = '-';
  uint64_t fraction;
  if (magnitude <= UINT64_MAX) {
    const auto narrow = uint64_t(magnitude);
    p = std::to_chars(p, text + sizeof text, narrow / NANOS).ptr;
    fraction = narrow % NANOS;
  } else {
    // Digits come out last first and are then reversed. The loop would write nothing for 0, but
    // here the whole part is at least 18446744073.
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

struct CivilDate {
  wide year;
  int month, day;
};

// Days since 1970-01-01 to a proleptic Gregorian date (the era arithmetic of
// the well-known days-from-civil inverse), exact for every 64-bit second.
CivilDate civil_from_days(wide days) {
  // Counts from 0000-03-01, so that a leap day falls at the end of its year. Day 0 becomes 719468:
  // era 4, day_of_era 135080, year_of_era 369, day_of_year 306, mp 10, which gives 1970-01-01.
  days += 719468;
  // Rounds down, not towards zero: -1 must give era -1 with day_of_era 146096.
  const wide era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = int64_t(days - era * 146097);
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t mp = (5 * day_of_year + 2) / 153;
  const int day = int(day_of_year - (153 * mp + 2) / 5 + 1);
  const int month = int(mp < 10 ? mp + 3 : mp - 9);
  return {wide(year_of_era) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The width is a minimum: 7 at width 2 gives "07", 12345 at width 4 keeps its five digits.
void put_digits(std::string &out, uint64_t value, int width) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value);
  for (int i = n; i < width; ++i) out += '0';
  while (n) out += digits[--n];
}

}  // namespace

namespace {

// The date (with date_separator after it) and the time of day of a capture
// time, as text.
std::string calendar_text(wide total_seconds, uint32_t nanoseconds, ClockForm form,
                          char date_separator) {
  const wide total = total_seconds + nanoseconds / NANOS;
  const auto nanos = uint32_t(nanoseconds % NANOS);
  wide days = total / 86400;
  wide second_of_day = total % 86400;
  // The remainder takes the sign of the dividend: total -1 gives second -1 of day 0, moved here to
  // second 86399 of day -1.
  if (second_of_day < 0) {
    second_of_day += 86400;
    days -= 1;
  }
  std::string out;
  out.reserve(32);
  if (form == ClockForm::date_and_time) {
    const CivilDate date = civil_from_days(days);
    const wide year = date.year;
    if (year < 0) out += '-';
    put_digits(out, uint64_t(year < 0 ? -year : year), 4);
    out += '-';
    put_digits(out, uint64_t(date.month), 2);
    out += '-';
    put_digits(out, uint64_t(date.day), 2);
    out += date_separator;
  }
  const auto sod = int64_t(second_of_day);
  put_digits(out, uint64_t(sod / 3600), 2);
  out += ':';
  put_digits(out, uint64_t(sod / 60 % 60), 2);
  out += ':';
  put_digits(out, uint64_t(sod % 60), 2);
  out += '.';
  put_digits(out, nanos, 9);
  return out;
}

}  // namespace

std::string rfc3339_text(int64_t seconds, uint32_t nanoseconds) {
  return calendar_text(seconds, nanoseconds, ClockForm::date_and_time, 'T') + 'Z';
}

std::string clock_text(int64_t seconds, uint32_t nanoseconds, ClockForm form, int64_t utc_offset) {
  // Widened before the offset is added, so that seconds near the 64-bit limits do not overflow.
  return calendar_text(wide(seconds) + utc_offset, nanoseconds, form, ' ');
}

int64_t local_utc_offset(int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return local.tm_gmtoff;
}

}  // namespace model
