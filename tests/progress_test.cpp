// The progress line: when it shows, what it says, and that it leaves no
// trace on the terminal once done.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "progress.h"

namespace {

// The first row meets each condition. The others change one value from it, so a failing row points
// at the rule that broke.
TEST(Progress, ShownOnlyForALargeFileWithOnlyStderrOnTheTerminal) {
  // One byte over the limit is the smallest size that counts as large; the row with the limit
  // itself expects no line.
  constexpr int64_t BIG = progress::MIN_FILE_BYTES + 1;
  const struct {
    const char *name;
    progress::Conditions conditions;
    bool wanted;
  } cases[] = {
      {"large file, stdout to a file, stderr on the terminal", {BIG, false, true, false, false}, true},
      {"exactly 50 MB", {progress::MIN_FILE_BYTES, false, true, false, false}, false},
      {"stdout on the terminal too", {BIG, true, true, false, false}, false},
      {"stderr into a pipe", {BIG, false, false, false, false}, false},
      {"in CI", {BIG, false, true, true, false}, false},
      {"--no-progress", {BIG, false, true, false, true}, false},
      {"a pipe, size unknown", {-1, false, true, false, false}, false},
  };
  for (const auto &c : cases) EXPECT_EQ(progress::wanted(c.conditions), c.wanted) << c.name;
}

// First row: 4000 messages in 2.0 s give 2000/s, and the remaining 75 of 100 at 12.5 per second
// take 6 s. With no time elapsed there is no pace to project, so the time left is omitted. Rates
// are cut, not rounded: 1000000 / 3.6 gives 277777.
TEST(Progress, LineGivesPercentFramesRateAndTimeLeft) {
  const struct {
    progress::Snapshot snapshot;
    const char *line;
  } cases[] = {
      {{25, 100, 1000, 4000, 2.0}, " 25% 1000 frames 2000 messages/s 0:06 left"},
      {{0, 100, 0, 0, 0.0}, "  0% 0 frames 0 messages/s"},
      {{100, 100, 250000, 1000000, 3.6}, "100% 250000 frames 277777 messages/s 0:00 left"},
      {{1, 3, 10, 10, 100.0}, " 33% 10 frames 0 messages/s 3:20 left"},
  };
  for (const auto &c : cases) EXPECT_EQ(progress::line(c.snapshot), c.line);
}

TEST(Progress, MeterDrawsInPlaceAndClearsItsLineAtTheEnd) {
  char *text = nullptr;
  std::size_t size = 0;
  std::FILE *out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  {
    progress::Meter meter(out, 1000);
    for (int i = 1; i < 256; ++i) meter.update(i, uint64_t(i), 0);
    // A memstream brings text and size up to date on a flush or close, so each check needs one
    // first.
    std::fflush(out);
    EXPECT_EQ(std::string(text, size), "");  // the clock is read every 256th frame only
    meter.update(500, 256, 0);
    std::fflush(out);
    // The compared prefix stops before the part that depends on the real clock.
    EXPECT_EQ(std::string(text, size).substr(0, 21), "\r 50% 256 frames 0 me");
    EXPECT_EQ(std::string(text, size).substr(size - 3), "\033[K");
    meter.finish();
  }
  std::fclose(out);
  const std::string all(text, size);
  EXPECT_EQ(all.substr(all.size() - 4), "\r\033[K");
  EXPECT_EQ(all.find('\n'), std::string::npos);
  // Closing the stream leaves the buffer to the caller to free.
  std::free(text);
}

}  // namespace
