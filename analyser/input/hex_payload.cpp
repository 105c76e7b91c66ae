/*
 * Decodes hex text into bytes and separates payload from comments in the lines of a hex file. The
 * parser goes through the text once, holding at most one digit that waits for its partner, and
 * stops at the first character it cannot use.
 */
#include "hex_payload.h"

namespace input {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ':' || c == ',' || c == '-';
}

}  // namespace

std::optional<HexError> parse_hex(std::string_view text, std::vector<uint8_t> &bytes) {
  bytes.clear();
  // -1 means no digit is waiting. Separators leave it alone, so "0 1" still gives the byte 0x01.
  int high = -1;
  std::size_t high_column = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (is_separator(c)) continue;
    // A prefix counts only where a new byte would begin: in "10x5" the '0' completes 0x10 and the
    // 'x' is then an error.
    if (c == '0' && high < 0 && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      ++i;
      continue;
    }
    int v = hex_value(c);
    if (v < 0) {
      std::string shown = (unsigned char)c >= 0x20 && (unsigned char)c < 0x7f
                              ? std::string("'") + c + "'"
                              : "byte " + std::to_string((unsigned char)c);
      return HexError{i + 1, "not a hex digit: " + shown};
    }
    if (high < 0) {
      high = v;
      high_column = i + 1;
    } else {
      bytes.push_back(uint8_t(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0)
    return HexError{high_column, "odd number of hex digits (the last digit has no partner)"};
  return std::nullopt;
}

bool is_skipped_line(std::string_view line) {
  for (char c : line) {
    if (c == '#') return true;
    if (!is_separator(c)) return false;
  }
  return true;
}

std::string_view without_comment(std::string_view line) {
  // Without a '#', find gives npos and substr returns the whole line.
  return line.substr(0, line.find('#'));
}

}  // namespace input
