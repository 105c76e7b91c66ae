// Capture times as text: a file may claim any time, and the difference of
// two such times must still come out exact.
#include <gtest/gtest.h>

#include <cstdint>

#include "time_text.h"

namespace {

TEST(TimeText, DifferencesOfAnyTwoTimesAreExact) {
  struct Case {
    int64_t seconds;
    uint32_t nanoseconds;
    int64_t base_seconds;
    uint32_t base_nanoseconds;
    const char *text;
  } cases[] = {
      {1, 0, 0, 0, "1.000000000"},
      {1709283600, 100000137, 1709283600, 0, "0.100000137"},
      {0, 0, 1, 500000000, "-1.500000000"},
      {5, 100, 5, 200, "-0.000000100"},
      // Beyond what 64-bit nanoseconds hold (a pcapng timestamp in seconds).
      {16735262282, 0, 0, 0, "16735262282.000000000"},
      {INT64_MAX, 0, INT64_MIN, 0, "18446744073709551615.000000000"},
      {INT64_MIN, 0, INT64_MAX, 4294967295u, "-18446744073709551619.294967295"},
      // A nanoseconds field past a second carries over.
      {0, 4294967295u, 0, 0, "4.294967295"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(model::time_difference_text(c.seconds, c.nanoseconds, c.base_seconds,
                                          c.base_nanoseconds),
              c.text);
  }
}

TEST(TimeText, Rfc3339InUtcForAnyTime) {
  struct Case {
    int64_t seconds;
    uint32_t nanoseconds;
    const char *text;
  } cases[] = {
      {0, 0, "1970-01-01T00:00:00.000000000Z"},
      {1764583320, 5, "2025-12-01T10:02:00.000000005Z"},
      {951782400, 0, "2000-02-29T00:00:00.000000000Z"},  // a leap day of a century year
      {-1, 999999999, "1969-12-31T23:59:59.999999999Z"},
      {253402300799, 0, "9999-12-31T23:59:59.000000000Z"},
      {253402300800, 0, "10000-01-01T00:00:00.000000000Z"},
      {-62167219200, 0, "0000-01-01T00:00:00.000000000Z"},
      {-62167219201, 0, "-0001-12-31T23:59:59.000000000Z"},
      // A nanoseconds field past a second carries over.
      {0, 4294967295u, "1970-01-01T00:00:04.294967295Z"},
  };
  for (const Case &c : cases) EXPECT_EQ(model::rfc3339_text(c.seconds, c.nanoseconds), c.text);
  // The extremes a file may claim come out without overflow.
  EXPECT_EQ(model::rfc3339_text(INT64_MAX, 0).back(), 'Z');
  EXPECT_EQ(model::rfc3339_text(INT64_MIN, 0).front(), '-');
}

TEST(TimeText, ClockTextsWithAndWithoutTheDateAndShifted) {
  EXPECT_EQ(model::clock_text(1709283600, 100000781, model::ClockForm::date_and_time), "2024-03-01 09:00:00.100000781");
  EXPECT_EQ(model::clock_text(1709283600, 7, model::ClockForm::time_of_day), "09:00:00.000000007");
  EXPECT_EQ(model::clock_text(1709283600, 7, model::ClockForm::date_and_time, 3600), "2024-03-01 10:00:00.000000007");
  // Shifted back across midnight and a month's end.
  EXPECT_EQ(model::clock_text(1709251200, 0, model::ClockForm::date_and_time, -3600), "2024-02-29 23:00:00.000000000");
  // The shift never overflows at the extremes.
  EXPECT_EQ(model::clock_text(INT64_MAX, 0, model::ClockForm::date_and_time, 86400).substr(0, 1), "2");
}

}  // namespace
