// The filter's lexer: text to words, symbols and strings, each with its
// column. A fault, here or in the parser, is thrown as a Failure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace filter {

struct Token {
  enum class Kind { end, word, string, symbol } kind = Kind::end;
  std::string text;  // a word, a symbol, or a string with its escapes read
  int column = 0;
};

struct Failure {
  int column;
  std::string message;
};

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // The next token; Kind::end at the end of the text.
  Token next();

 private:
  Token string(Token t);
  char escape(int column);

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace filter
