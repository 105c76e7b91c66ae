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

TEST(TimeText, CalendarDatesAcrossTheRange) {
  struct Case {
    int64_t seconds;
    uint32_t nanoseconds;
    const char *rfc3339;
  } cases[] = {
      {0, 0, "1970-01-01T00:00:00.000000000Z"},
      {951782400, 5, "2000-02-29T00:00:00.000000005Z"},  // a leap day of a century
      {4107542399, 999999999, "2100-02-28T23:59:59.999999999Z"},  // 2100 is no leap year
      {-1, 0, "1969-12-31T23:59:59.000000000Z"},
      {1709283599, 1500000000, "2024-03-01T09:00:00.500000000Z"},  // nanoseconds carry over
      {253402300800, 0, "10000-01-01T00:00:00.000000000Z"},
      {INT64_MIN, 0, "-292277022657-01-27T08:29:52.000000000Z"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rfc3339);
    EXPECT_EQ(model::rfc3339_text(c.seconds, c.nanoseconds), c.rfc3339);
  }
  EXPECT_EQ(model::clock_text(1709283600, 7, true, 3600), "2024-03-01 10:00:00.000000007");
  EXPECT_EQ(model::clock_text(1709283600, 7, false, -3600), "08:00:00.000000007");
}

}  // namespace
