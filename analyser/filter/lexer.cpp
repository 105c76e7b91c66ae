// Lexer: filter text to tokens, or the first fault with its column.
#include "lexer.h"

#include <cctype>

namespace filter {
namespace {

// Wide enough that an address, a range such as 1..5 or a slice such as 0:2 comes as one token,
// which the parser takes apart. The cast keeps isalnum defined for bytes above 127.
bool word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == ':' ||
         c == '/' || c == '-';
}

// next() takes the first symbol that fits, so a longer one must stand before its own prefixes:
// with "==" ahead, "===" would be split and its last "=" refused.
constexpr std::string_view SYMBOLS[] = {"===", "==", "!=", "~=", "<=", ">=", "&&", "||",
                                        "<",   ">",  "!",  "(",  ")",  "{",  "}",  "[",
                                        "]",   ","};

}  // namespace

Token Lexer::next() {
  while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  Token t;
  t.column = int(at_) + 1;
  // Still Kind::end, with the column just past the text.
  if (at_ >= text_.size()) return t;
  char c = text_[at_];
  if (c == '"') return string(t);
  if (word_char(c)) {
    std::size_t start = at_;
    while (at_ < text_.size() && word_char(text_[at_])) ++at_;
    t.kind = Token::Kind::word;
    t.text = text_.substr(start, at_ - start);
    return t;
  }
  for (std::string_view s : SYMBOLS)
    if (text_.substr(at_).starts_with(s)) {
      at_ += s.size();
      t.kind = Token::Kind::symbol;
      t.text = s;
      return t;
    }
  throw Failure{t.column, "\"" + std::string(1, c) + "\" is not part of the filter language"};
}

Token Lexer::string(Token t) {
  ++at_;
  t.kind = Token::Kind::string;
  while (true) {
    // The column is that of the opening quote, not of the end.
    if (at_ >= text_.size()) throw Failure{t.column, "the string has no closing quote"};
    char c = text_[at_++];
    if (c == '"') return t;
    if (c != '\\') {
      t.text += c;
      continue;
    }
    // at_ is already past the backslash, so read as a 1-based column it is the backslash's own.
    t.text += escape(int(at_));
  }
}

// After a backslash: \n \t \r \a \b \f \v \\ \" \' \xHH \ooo.
char Lexer::escape(int column) {
  if (at_ >= text_.size()) throw Failure{column, "the string has no closing quote"};
  char c = text_[at_++];
  switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'v': return '\v';
    case '\\': case '"': case '\'': return c;
    case 'x': {
      int value = 0, n = 0;
      // Takes one or two digits: \x4g gives byte 4 and leaves the g to the string.
      while (n < 2 && at_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[at_]))) {
        char h = char(std::tolower(static_cast<unsigned char>(text_[at_++])));
        value = value * 16 + (h <= '9' ? h - '0' : h - 'a' + 10);
        ++n;
      }
      if (n == 0) throw Failure{column, "\\x needs hex digits"};
      return char(value);
    }
    default:
      if (c >= '0' && c <= '7') {
        int value = c - '0', n = 1;
        while (n < 3 && at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '7') {
          value = value * 8 + (text_[at_++] - '0');
          ++n;
        }
        // Three octal digits reach 511 (\777), more than a byte holds.
        if (value > 255) throw Failure{column, "octal escape beyond 255"};
        return char(value);
      }
      throw Failure{column, std::string("unknown escape \\") + c};
  }
}

}  // namespace filter
