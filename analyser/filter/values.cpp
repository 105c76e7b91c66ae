/*
 * Turns the literals of a filter into numbers, byte strings and nanosecond counts, and turns
 * addresses and times back into text. Each reader must use up its whole input and returns an empty
 * optional for anything malformed or out of range, so a caller never gets half a value. The time
 * readers share small helpers that move a position through the text, and both keep to one limit in
 * seconds so that the nanoseconds fit in 64 bits. The functions keep no state between calls.
 */
#include "values.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdio>

namespace filter {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day falls at the year's end and January and February
  // belong to the year before. 1970-01-01 becomes year 1969, day 306: era 4, doe 135080, and 4 *
  // 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

// The inverse of days_from_civil, through the same March-based year. Day 0 gives era 4, yoe 369,
// doy 306 and mp 10, which is January 1, and the last line adds the year back: 1970.
void civil_from_days(int64_t z, int64_t &y, unsigned &m, unsigned &d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = int64_t(yoe) + era * 400 + (m <= 2);
}

// Reads exactly `width` digits at text[at].
bool digits(std::string_view text, std::size_t &at, int width, unsigned &out) {
  // The length is checked before any read. On failure at and out may already have changed, so
  // callers give up rather than try again from there.
  if (at + std::size_t(width) > text.size()) return false;
  out = 0;
  for (int i = 0; i < width; ++i) {
    char c = text[at++];
    if (c < '0' || c > '9') return false;
    out = out * 10 + unsigned(c - '0');
  }
  return true;
}

// ".123" -> nanoseconds; up to nine digits.
bool fraction(std::string_view text, std::size_t &at, int64_t &ns) {
  ns = 0;
  // No dot is a success with zero nanoseconds, and at stays where it was; a dot without digits
  // fails below.
  if (at >= text.size() || text[at] != '.') return true;
  ++at;
  int n = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    if (n == 9) return false;
    ns = ns * 10 + (text[at++] - '0');
    ++n;
  }
  if (n == 0) return false;
  // Scales up to nine places: ".5" has one digit, so 5 is multiplied by ten eight times, to
  // 500000000.
  for (; n < 9; ++n) ns *= 10;
  return true;
}

// Times are nanoseconds in 64 bits: up to about the year 2255 either way.
constexpr int64_t MAX_SECONDS = 9'000'000'000;

}  // namespace

std::optional<uint64_t> parse_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int base = 10;
  // from_chars takes no 0x prefix, so it is cut off here. A lone "0" stays decimal, "017" is 15,
  // and "08" fails because 8 is no octal digit.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    base = 8;
    text.remove_prefix(1);
  }
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Refuses overflow as well as leftover characters, such as the x in "12x".
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> parse_byte_block(std::string_view text) {
  char separator = 0;
  // The third character settles the separator for the whole block, so "aa:bb-cc" and "aa:bbcc" are
  // refused. Without one the digits must run on in pairs.
  if (text.size() > 2 && (text[2] == ':' || text[2] == '-' || text[2] == '.')) separator = text[2];
  std::string out;
  std::size_t i = 0;
  while (true) {
    // Also refuses an empty text, an odd last digit and a separator at the end, as in "aa:".
    if (i + 2 > text.size()) return std::nullopt;
    int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(char(hi * 16 + lo));
    i += 2;
    if (i == text.size()) return out;
    if (separator) {
      if (text[i] != separator) return std::nullopt;
      ++i;
    }
  }
}

std::optional<Value> parse_address(Type type, std::string_view text) {
  Value v;
  std::string_view address = text;
  int bits = type == Type::ipv4 ? 32 : type == Type::ipv6 ? 128 : 48;
  if (auto slash = text.find('/'); slash != std::string_view::npos && type != Type::ethernet) {
    auto prefix = parse_number(text.substr(slash + 1));
    // parse_number would take "010" as octal 8, so a prefix with a leading zero is refused unless
    // it is just "0".
    if (text.substr(slash + 1).starts_with('0') && text.size() > slash + 2) prefix.reset();
    if (!prefix || *prefix > uint64_t(bits)) return std::nullopt;
    v.prefix = int(*prefix);
    address = text.substr(0, slash);
  }
  if (type == Type::ethernet) {
    auto bytes = parse_byte_block(address);
    if (!bytes || bytes->size() != 6) return std::nullopt;
    v.bytes = *bytes;
  } else {
    // inet_pton needs a terminated string, which a string_view does not promise.
    std::string copy(address);
    unsigned char raw[16];
    if (inet_pton(type == Type::ipv4 ? AF_INET : AF_INET6, copy.c_str(), raw) != 1)
      return std::nullopt;
    v.bytes.assign(reinterpret_cast<char *>(raw), type == Type::ipv4 ? 4 : 16);
  }
  if (v.prefix == bits) v.prefix = -1;
  return v;
}

std::string address_text(Type type, const Value &value) {
  char text[64] = "";
  if (type == Type::ethernet) {
    // Each step writes at most three characters and a terminator, which the next step overwrites;
    // six bytes take 17 characters.
    for (std::size_t i = 0; i < value.bytes.size(); ++i)
      std::snprintf(text + 3 * i, 4, i + 1 < value.bytes.size() ? "%02x:" : "%02x",
                    unsigned(uint8_t(value.bytes[i])));
    return text;
  }
  // Reads 4 or 16 bytes by type without checking the length, so value.bytes must be as
  // parse_address fills it.
  inet_ntop(type == Type::ipv4 ? AF_INET : AF_INET6, value.bytes.data(), text, sizeof text);
  std::string out = text;
  if (value.prefix >= 0) {
    out += '/';
    out += std::to_string(value.prefix);
  }
  return out;
}

// "2026-12-01 10:02:00", with 'T' for the blank, seconds optional, a fraction
// of up to nine digits, then nothing (UTC), "Z", "UTC" or "+hh:mm"/"-hh:mm".
std::optional<int64_t> parse_utc_time(std::string_view text) {
  std::size_t at = 0;
  unsigned year, month, day, hour = 0, minute = 0, second = 0;
  if (!digits(text, at, 4, year) || at >= text.size() || text[at++] != '-' ||
      !digits(text, at, 2, month) || at >= text.size() || text[at++] != '-' ||
      !digits(text, at, 2, day))
    return std::nullopt;
  int64_t ns = 0;
  if (at < text.size() && (text[at] == ' ' || text[at] == 'T')) {
    ++at;
    if (!digits(text, at, 2, hour) || at >= text.size() || text[at++] != ':' ||
        !digits(text, at, 2, minute))
      return std::nullopt;
    if (at < text.size() && text[at] == ':') {
      ++at;
      if (!digits(text, at, 2, second) || !fraction(text, at, ns)) return std::nullopt;
    }
  }
  // A second of 60, a leap second, is let through and counts as the next minute's 00.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  int64_t offset = 0;
  std::string_view zone = text.substr(at);
  if (zone.starts_with(' ')) zone.remove_prefix(1);
  if (zone == "Z" || zone == "UTC" || zone.empty()) {
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    std::size_t z = 1;
    // The first call leaves z on the colon, and ++z steps over it to the minutes.
    unsigned oh, om;
    if (!digits(zone, z, 2, oh) || !digits(zone, ++z, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    offset = (int64_t(oh) * 60 + om) * 60 * (zone[0] == '+' ? 1 : -1);
  } else {
    return std::nullopt;
  }
  // The offset is subtracted because a zone east of UTC is ahead: 10:02+01:00 is 09:02 UTC.
  int64_t seconds = days_from_civil(year, month, day) * 86400 + int64_t(hour) * 3600 +
                    int64_t(minute) * 60 + second - offset;
  if (seconds > MAX_SECONDS || seconds < -MAX_SECONDS) return std::nullopt;
  return seconds * 1'000'000'000 + ns;
}

std::string utc_time_text(int64_t nanoseconds) {
  int64_t seconds = nanoseconds / 1'000'000'000, ns = nanoseconds % 1'000'000'000;
  // Division rounds toward zero, so times before 1970 borrow from the next larger unit, here and
  // for the days below. -1 ns becomes second -1 with 999999999 ns, printed as 1969-12-31
  // 23:59:59.999999999.
  if (ns < 0) {
    ns += 1'000'000'000;
    --seconds;
  }
  int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld:%02lld.%09lld",
                static_cast<long long>(y), m, d, static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60),
                static_cast<long long>(ns));
  return text;
}

std::optional<int64_t> parse_seconds(std::string_view text) {
  // The sign is taken off first and put back on the total; otherwise "-0.25" would lose it with
  // its whole part of 0.
  bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  std::size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  if (whole.empty() || whole.size() > 10) return std::nullopt;
  uint64_t seconds = 0;
  auto [end, error] = std::from_chars(whole.data(), whole.data() + whole.size(), seconds);
  if (error != std::errc() || end != whole.data() + whole.size() || seconds > MAX_SECONDS)
    return std::nullopt;
  int64_t ns = 0;
  // at now stands on the dot or at the end, where fraction expects it.
  std::size_t at = whole.size();
  if (!fraction(text, at, ns) || at != text.size()) return std::nullopt;
  int64_t total = int64_t(seconds) * 1'000'000'000 + ns;
  return negative ? -total : total;
}

std::string seconds_text(int64_t nanoseconds) {
  char text[48];
  // Negating the smallest int64_t would overflow, so one is added before the negation and again
  // after it, in unsigned arithmetic.
  uint64_t magnitude = nanoseconds < 0 ? uint64_t(-(nanoseconds + 1)) + 1 : uint64_t(nanoseconds);
  std::snprintf(text, sizeof text, "%s%llu.%09llu", nanoseconds < 0 ? "-" : "",
                static_cast<unsigned long long>(magnitude / 1'000'000'000),
                static_cast<unsigned long long>(magnitude % 1'000'000'000));
  return text;
}

}  // namespace filter
