/*
 * Turns an item's text into a template where marker bytes stand for its numbers and values, and
 * collects the numbers that must be carried. The string value is cut out first; the text on either
 * side of it is then scanned for digits, both scans appending to the same template and number
 * list.
 */
#include "text_template.h"

#include <charconv>

namespace report {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }

// The number rules of split_numbers over text that holds no string value.
void split_plain(std::string_view text, const TemplateValue &value, std::string &out,
                 std::vector<uint32_t> &numbers) {
  const std::size_t n = text.size();
  std::size_t literal = 0;  // start of the run not yet copied
  std::size_t i = 0;
  auto flush = [&](std::size_t end) { out.append(text.data() + literal, end - literal); };
  while (i < n) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    if (text[i] == '0' && i + 1 < n && text[i + 1] == 'x') {
      std::size_t end = i + 2;
      uint64_t v = 0;
      while (end < n && is_hex_digit(text[end]) && end - i - 2 < 9) {
        v = v * 16 + uint64_t(is_digit(text[end]) ? text[end] - '0' : text[end] - 'a' + 10);
        ++end;
      }
      const std::size_t digits = end - i - 2;
      // With the value 31, "0x001f" becomes MARK_HEX and '4', which keeps the zero padding, while
      // "0x20" stays literal text.
      if (digits >= 1 && digits <= 8 && (end == n || !is_hex_digit(text[end])) &&
          value.has_number && v == value.number) {
        flush(i);
        out += MARK_HEX;
        out += char('0' + digits);
        literal = end;
      }
      i = end;
      continue;
    }
    std::size_t end = i;
    while (end < n && is_digit(text[end])) ++end;
    const std::size_t digits = end - i;
    // Nine digits reach at most 999999999, which fits uint32_t. A padded run such as "007" stays
    // literal, as its zeros could not be restored from the number 7.
    if (digits <= 9 && (digits == 1 || text[i] != '0')) {
      uint32_t v = 0;
      std::from_chars(text.data() + i, text.data() + end, v);
      flush(i);
      if (value.has_number && v == value.number) {
        out += MARK_VALUE;
      } else {
        out += MARK_NUMBER;
        numbers.push_back(v);
      }
      literal = end;
    }
    i = end;
  }
  flush(n);
}

}  // namespace

void split_numbers(std::string_view text, const TemplateValue &value, std::string &out,
                   std::vector<uint32_t> &numbers) {
  out.clear();
  numbers.clear();
  for (char c : text) {
    // Such a byte in the text could not be told from a real marker, so the whole text is kept
    // unsplit.
    if (c >= MARK_NUMBER && c <= MARK_STRING) {
      out += MARK_LITERAL;
      out.append(text);
      return;
    }
  }
  // Only the first occurrence is replaced, and a string value of a single character is not looked
  // for.
  const std::size_t at = value.string.size() >= 2 ? text.find(value.string) : std::string_view::npos;
  if (at == std::string_view::npos) {
    split_plain(text, value, out, numbers);
    return;
  }
  split_plain(text.substr(0, at), value, out, numbers);
  out += MARK_STRING;
  split_plain(text.substr(at + value.string.size()), value, out, numbers);
}

}  // namespace report
