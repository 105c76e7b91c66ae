/*
 * Turns hex text into bytes and reads such text line by line within a bound. HexLines::next
 * collects a line from a 64 KiB buffer that fill() reloads once it is used up. parse_hex does not
 * know '#', so a line with a comment has to pass through without_comment first.
 */
#include "hex_payload.h"

#include <cstdio>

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
  int high = -1;
  std::size_t high_column = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (is_separator(c)) continue;
    // A prefix is recognised only between bytes: "0x01" gives 01, but in "10x01" the 0 completes
    // the byte 10 and the x is refused at column 3.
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
      // Kept for the error after the loop, as separators may follow the lone digit: "01 0 "
      // reports column 4.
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
  return line.substr(0, line.find('#'));
}

bool HexLines::fill() {
  if (!in_) return false;
  in_.read(buffer_, sizeof buffer_);
  // A short last read puts the stream in a failed state but still delivers bytes, so the count
  // decides here and the next call stops at the test above.
  size_ = std::size_t(in_.gcount());
  at_ = 0;
  return size_ > 0;
}

namespace {

bool in_text_line(unsigned char c) {
  return c >= 0x20 ? c != 0x7f : c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

HexLines::Next HexLines::next(std::string &line, HexError &error) {
  line.clear();
  bool any = false;
  for (;;) {
    // `any` tells a last line without '\n' from no line at all: "01\n" gives one line and then
    // end, not an extra empty line.
    if (at_ == size_ && !fill()) {
      if (!any) return Next::end;
      ++number_;
      return Next::line;  // the last line, without a line end
    }
    if (!any) any = true;
    const char *start = buffer_ + at_;
    const char *end = buffer_ + size_;
    const char *p = start;
    while (p < end && *p != '\n' && in_text_line(static_cast<unsigned char>(*p))) ++p;
    const std::size_t run = std::size_t(p - start);
    // Checked before appending, so `line` does not grow past the bound of 16777216 characters.
    if (line.size() + run > MAX_HEX_LINE) {
      ++number_;
      error = {MAX_HEX_LINE + 1, "line longer than " + std::to_string(MAX_HEX_LINE) +
                                     " characters (the largest payload, " +
                                     std::to_string(MAX_HEX_PAYLOAD_BYTES) + " bytes, in hex)"};
      return Next::refused;
    }
    line.append(start, run);
    at_ += run;
    // The buffer ran out in mid-line; the next round refills it and appends to the same `line`.
    if (p == end) continue;
    ++at_;
    ++number_;
    if (*p == '\n') return Next::line;
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02x", static_cast<unsigned char>(*p));
    error = {line.size() + 1, std::string("byte ") + byte + " cannot be part of a hex line"};
    return Next::refused;
  }
}

}  // namespace input
