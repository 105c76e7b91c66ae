// The report's compact texts: what is taken out of an item text and what the
// page puts back, and the base64 of the bytes panes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base64.h"
#include "page_data.h"

namespace {

using report::TemplateValue;

// What the page does with a template: the inverse the split must allow.
std::string render(const std::string &t, const TemplateValue &value,
                   const std::vector<uint32_t> &numbers) {
  if (!t.empty() && t[0] == report::MARK_LITERAL) return t.substr(1);
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == report::MARK_NUMBER) {
      out += std::to_string(numbers.at(next++));
    } else if (c == report::MARK_VALUE) {
      out += std::to_string(value.number);
    } else if (c == report::MARK_HEX) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%0*x", t[++i] - '0', value.number);
      out += hex;
    } else if (c == report::MARK_STRING) {
      out += value.string;
    } else {
      out += c;
    }
  }
  EXPECT_EQ(next, numbers.size());
  return out;
}

TEST(ReportTexts, NumbersAndValuesComeOutAndRenderBack) {
  struct Case {
    const char *text;
    TemplateValue value;
    const char *expected_template;
    std::vector<uint32_t> numbers;
  } cases[] = {
      {"Transmission sequence number: 1004", {true, 1004, {}}, "Transmission sequence number: \x03", {}},
      {"DATA chunk (TSN: 1004, SID: 1, payload length: 36 bytes)", {},
       "DATA chunk (TSN: \x01, SID: \x01, payload length: \x01 bytes)", {1004, 1, 36}},
      // Hex renderings of the value keep their digit count; others stay as they are.
      {"Checksum: 0x45e31902 [correct]", {true, 0x45e31902, {}}, "Checksum: \x04" "8 [correct]", {}},
      {"Reserved: 0x00", {true, 0, {}}, "Reserved: \x04" "2", {}},
      {"Identification: 0x1007", {true, 7, {}}, "Identification: 0x1007", {}},
      // Leading zeros, and runs longer than nine digits, are text.
      {"Time: 0.000420137", {}, "Time: \x01.000420137", {0}},
      {"Epoch 1709283600.5", {}, "Epoch 1709283600.\x01", {5}},
      {"...0 0101 = Channel Identifier: 5", {true, 5, {}}, "...\x01 0101 = Channel Identifier: \x03", {0}},
      // The string value, once.
      {"Source Address: 192.168.50.1", {false, 0, "192.168.50.1"}, "Source Address: \x05", {}},
      // A text that holds a marker byte itself travels whole.
      {"odd \x03 text 12", {true, 12, {}}, "\x02odd \x03 text 12", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::string t;
    std::vector<uint32_t> numbers;
    report::split_numbers(c.text, c.value, t, numbers);
    EXPECT_EQ(t, c.expected_template);
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_EQ(render(t, c.value, numbers), c.text);
  }
}

TEST(ReportTexts, Base64AsRfc4648) {
  using namespace std::literals;
  const std::pair<std::string_view, std::string_view> cases[] = {
      {""sv, ""sv},         {"f"sv, "Zg=="sv},        {"fo"sv, "Zm8="sv},
      {"foo"sv, "Zm9v"sv},  {"foob"sv, "Zm9vYg=="sv}, {"fooba"sv, "Zm9vYmE="sv},
      {"foobar"sv, "Zm9vYmFy"sv}, {"\xff\xfe\x00"sv, "//4A"sv}};
  for (const auto &[plain, encoded] : cases) {
    std::string out = "x";  // appended, not replaced
    report::append_base64(reinterpret_cast<const uint8_t *>(plain.data()), plain.size(), out);
    EXPECT_EQ(out, std::string("x").append(encoded)) << plain;
  }
}

}  // namespace
