// An item text as a template and the numbers taken out of it, so that
// texts that differ only in their numbers are stored once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace report {

// The markers of an item text's template. Numbers are runs of up to nine
// decimal digits without a leading zero ("0" alone counts, but not the 0 of
// "0x"); a number equal to the item's value, a "0x" hex rendering of it,
// and its string value are written as markers without being carried.
inline constexpr char MARK_NUMBER = '\x01';   // the item's next carried number
inline constexpr char MARK_LITERAL = '\x02';  // first byte: the rest is the text as it is
inline constexpr char MARK_VALUE = '\x03';    // the value in decimal
inline constexpr char MARK_HEX = '\x04';      // "0x" and the value in hex, digits count after it ('1'..'8')
inline constexpr char MARK_STRING = '\x05';   // the string value

// What an item's value looks like inside its text.
struct TemplateValue {
  bool has_number = false;
  uint32_t number = 0;
  std::string_view string;  // empty: none
};

// Splits an item text into its template and the numbers carried with it.
void split_numbers(std::string_view text, const TemplateValue &value, std::string &text_template,
                   std::vector<uint32_t> &numbers);

}  // namespace report
