// The text helpers behind every output line: escaping, the display limit and
// number rendering, checked at their edges.
#include <gtest/gtest.h>

#include <string>

#include "item_text.h"
#include "json.h"
#include "number_text.h"
#include "packet.h"
#include "sink.h"
#include "text_tree.h"

namespace {

// Starts from an empty string, so a case sees just what append_display wrote for it.
std::string display(std::string_view s, std::size_t limit) {
  std::string out;
  output::append_display(s, out, limit);
  return out;
}

TEST(Display, EscapesAndStopsAtTheLimitOnlyWhenMoreFollows) {
  EXPECT_EQ(display("abc", 3), "abc");
  EXPECT_EQ(display("abcd", 3), "abc…");
  EXPECT_EQ(display(std::string_view("a\x01z", 3), 10), "a\\x01z");
  // An escape counts four and may run past the limit; the cut comes after it.
  EXPECT_EQ(display(std::string_view("ab\x7f" "cd", 5), 3), "ab\\x7f…");
  // The escape is four characters against a limit of 1, yet no ellipsis follows, because no input
  // is left behind it.
  EXPECT_EQ(display(std::string_view("\xff", 1), 1), "\\xff");
  EXPECT_EQ(display("", 0), "");
  // With limit 0 the waiting character gives way to the ellipsis, while the empty input above
  // gives nothing.
  EXPECT_EQ(display("x", 0), "…");
}

TEST(Json, PlainRunsBetweenEscapesKeepTheirOrder) {
  std::string out;
  output::append_json_string("ab\"cd\\ef\tgh", out);
  EXPECT_EQ(out, "\"ab\\\"cd\\\\ef\\tgh\"");
}

TEST(Json, ItemTextsAreEscapedWhetherPlainOrNot) {
  model::Packet packet;
  packet.begin(1, model::ItemTree::built);
  model::tree_add_label(packet.root, nullptr, 0, 0, "plain");
  // Four bytes: a, the quote, b and 0x01. The quote gets the short escape, the control byte the
  // four-digit one.
  model::tree_add_label(packet.root, nullptr, 0, 0, std::string_view("a\"b\x01", 4));
  output::Sink sink(nullptr);
  output::JsonWriter json(sink);
  json.packet(packet, output::FrameSummary{}, output::ColumnValues{});
  json.flush();
  const std::string &out = sink.buffer();
  EXPECT_NE(out.find("{\"field\":null,\"text\":\"plain\",\"offset\":0"), std::string::npos) << out;
  EXPECT_NE(out.find("{\"field\":null,\"text\":\"a\\\"b\\u0001\",\"offset\":0"), std::string::npos)
      << out;
}

TEST(Numbers, HexIsZeroPaddedToTheWidthAndNeverCut) {
  char buffer[128];
  char *p = buffer;
  p = output::put_hex_prefixed(p, 0, 2);
  *p++ = ' ';
  p = output::put_hex_prefixed(p, 0xabc, 4);
  *p++ = ' ';
  // The width is a minimum: all eight digits stay, whereas 0xabc above was filled up to four.
  p = output::put_hex_prefixed(p, 0x12345678, 2);
  *p++ = ' ';
  p = output::put_decimal(p, uint32_t(4294967295u));
  *p++ = ' ';
  p = output::put_decimal(p, int32_t(-7));
  *p++ = ' ';
  const uint8_t bytes[] = {0x00, 0x9f, 0xff};
  p = output::put_hex_bytes(p, bytes, 3);
  EXPECT_EQ(std::string(buffer, p), "0x00 0x0abc 0x12345678 4294967295 -7 009fff");
}

TEST(Numbers, BitPatternGroupsFourAndDotsOutsideTheMask) {
  // Mask 0x1f covers the low five bits, so the top three print as dots, and 0x05 fills the rest as
  // 0 0101.
  EXPECT_EQ(output::bit_pattern(0x1f, 0x05, 8), "...0 0101");
  EXPECT_EQ(output::bit_pattern(0x8000, 0x8000, 16), "1... .... .... ....");
}

}  // namespace
