// Capture times as text. A capture file may claim any time at all, so the
// arithmetic is wide enough for every pair of 64-bit seconds and 32-bit
// nanoseconds that a reader can hand over.
#pragma once

#include <cstdint>
#include <string>

namespace model {

// "S.NNNNNNNNN" for (seconds, nanoseconds) - (base_seconds, base_nanoseconds),
// with "-" in front when negative. Nanoseconds of 1e9 or more carry over.
std::string time_difference_text(int64_t seconds, uint32_t nanoseconds, int64_t base_seconds,
                                 uint32_t base_nanoseconds);

// "YYYY-MM-DDThh:mm:ss.NNNNNNNNNZ" (RFC 3339, UTC) for a capture time. Years
// outside 0000-9999, which a damaged file may claim, are written with as many
// digits as they take (and a sign before the year when negative).
std::string rfc3339_text(int64_t seconds, uint32_t nanoseconds);

// Whether a clock text starts with the date.
enum class ClockForm { time_of_day, date_and_time };

// The time of day, "hh:mm:ss.NNNNNNNNN", or with the date before it
// ("YYYY-MM-DD hh:mm:ss.NNNNNNNNN", years as rfc3339_text writes them); UTC,
// or shifted by utc_offset seconds (local time: see local_utc_offset).
std::string clock_text(int64_t seconds, uint32_t nanoseconds, ClockForm form,
                       int64_t utc_offset = 0);
// Seconds east of UTC of the local time zone at that moment (0 when the C
// library cannot tell).
int64_t local_utc_offset(int64_t seconds);

}  // namespace model
