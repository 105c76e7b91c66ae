// Payloads written as hex digits: "01 00 09 01", "0100 0901", "0x01,0x00".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace input {

struct HexError {
  std::size_t column;  // 1-based
  std::string message;
};

// Whitespace, ':', ',', '-' and "0x" prefixes separate digits; anything else
// that is not a hex digit, or an odd number of digits, is an error.
std::optional<HexError> parse_hex(std::string_view text, std::vector<uint8_t> &bytes);

// A --hex-file line that holds no payload: blank, or a comment starting with '#'.
bool is_skipped_line(std::string_view line);

// A --hex-file line up to its "# comment", if it has one.
std::string_view without_comment(std::string_view line);

}  // namespace input
