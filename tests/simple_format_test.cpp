// Item texts formatted without printf must read exactly as printf writes them.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "packet.h"
#include "tree.h"

namespace {

std::string via_model(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string via_model(const char *format, ...) {
  // One packet serves all calls, so it is begun anew before each text; the result is copied out
  // while text still lives.
  static model::Packet packet;
  packet.begin(1, model::ItemTree::none);
  model::Text text;
  va_list args;
  va_start(args, format);
  model::text_vformat(&packet, text, format, args);
  va_end(args);
  return std::string(text.view());
}

std::string via_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string via_printf(const char *format, ...) {
  // Must hold the longest expected text, 404 characters for "[%s] %u" with 400 x's, as vsnprintf
  // cuts what does not fit.
  char out[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(out, sizeof out, format, args);
  va_end(args);
  return out;
}

// The arguments are evaluated twice, once per formatter, so they must have no side effects.
#define EXPECT_LIKE_PRINTF(...) EXPECT_EQ(via_model(__VA_ARGS__), via_printf(__VA_ARGS__))

TEST(SimpleFormat, ReadsAsPrintfWrites) {
  EXPECT_LIKE_PRINTF("Message type: %s ( %u )", "ASP up", 1u);
  // INT_MIN is spelled as a subtraction because 2147483648 does not fit an int, and its negation
  // would no longer match %d.
  EXPECT_LIKE_PRINTF(" Chnl: %d  Link: %d ", -2147483647 - 1, 0);
  EXPECT_LIKE_PRINTF(" (%u byte%s)", 4294967295u, "s");
  EXPECT_LIKE_PRINTF(" (%.*s)", 3, "abcdef");
  EXPECT_LIKE_PRINTF(" (%.*s)", 9, "abc");
  // A negative precision counts as none given, so the whole "abc" is expected.
  EXPECT_LIKE_PRINTF(" (%.*s)", -1, "abc");
  EXPECT_LIKE_PRINTF(" (%.*s)", 0, "abc");
  EXPECT_LIKE_PRINTF("100%% of %s", "it");
  EXPECT_LIKE_PRINTF("%s%s%s", "", "x", "");
  EXPECT_LIKE_PRINTF("no conversions");
  EXPECT_LIKE_PRINTF("%s", "");
}

TEST(SimpleFormat, OtherConversionsStillGoThroughPrintf) {
  EXPECT_LIKE_PRINTF("0x%04x %5u %-3d|%c %s", 0xabu, 7u, 1, 'z', "end");
  EXPECT_LIKE_PRINTF("%lu", 12345678901ul);
}

// Texts near and beyond the formatter's 255 bytes come out whole either way.
TEST(SimpleFormat, LongTextsReadAsPrintfWrites) {
  for (std::size_t size : {254u, 255u, 256u, 400u}) {
    const std::string long_text(size, 'x');
    EXPECT_LIKE_PRINTF("%s", long_text.c_str());
    // The brackets, space and digit add 4 characters, so size 254 makes 258 and crosses the limit
    // partway through.
    EXPECT_LIKE_PRINTF("[%s] %u", long_text.c_str(), 7u);
    EXPECT_LIKE_PRINTF("%.*s|", int(size), long_text.c_str());
  }
}

TEST(SimpleFormat, PrecisionStopsWithoutReadingPastIt) {
  // There is no terminating NUL, so looking for the string's end before applying the precision
  // would read beyond the array.
  const char unterminated[3] = {'a', 'b', 'c'};
  EXPECT_EQ(via_model("[%.*s]", 3, unterminated), "[abc]");
}

}  // namespace
