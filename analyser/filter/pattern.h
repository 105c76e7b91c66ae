// Regular expressions for "matches": PCRE2, compiled once, searched from
// several threads at once (each search has its own match data).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace filter {

class Pattern {
 public:
  // Null, with error and the 0-based offset in text where it went wrong,
  // when text is not a regular expression.
  static std::unique_ptr<Pattern> compile(std::string_view text, std::string &error,
                                          std::size_t &error_offset);
  ~Pattern();
  Pattern(const Pattern &) = delete;
  Pattern &operator=(const Pattern &) = delete;

  // Whether the expression occurs anywhere in subject. A search that runs
  // past the backtracking limit counts as no match.
  bool search(std::string_view subject) const;

 private:
  Pattern() = default;
  struct Code;
  Code *code_ = nullptr;
};

}  // namespace filter
