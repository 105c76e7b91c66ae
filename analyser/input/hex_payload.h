// Payloads written as hex digits: "01 00 09 01", "0100 0901", "0x01,0x00".
#pragma once

#include <cstdint>
#include <istream>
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

// The largest payload a line may hold: no user message larger than the
// reassembly bound's default (8 MiB) reaches the decoder from a capture.
inline constexpr std::size_t MAX_HEX_PAYLOAD_BYTES = std::size_t(8) << 20;
// A line's length bound: that payload in hex digits.
inline constexpr std::size_t MAX_HEX_LINE = 2 * MAX_HEX_PAYLOAD_BYTES;

// The lines of a --hex-file, read with a bound: a line longer than
// MAX_HEX_LINE, or a byte that no text line holds (NUL and the other control
// bytes but tab, CR, vertical tab and form feed), ends the reading with an
// error at its line and column. So /dev/zero or a binary file is refused
// at its first byte, and no line is held beyond the bound.
class HexLines {
 public:
  explicit HexLines(std::istream &in) : in_(in) {}
  enum class Next { line, end, refused };
  // line: `line` holds the next line (without its '\n'), number() its number.
  // refused: `error` says why, at number() and its column.
  Next next(std::string &line, HexError &error);
  std::size_t number() const { return number_; }

 private:
  bool fill();

  std::istream &in_;
  char buffer_[1 << 16];
  std::size_t at_ = 0, size_ = 0;
  std::size_t number_ = 0;
};

}  // namespace input
