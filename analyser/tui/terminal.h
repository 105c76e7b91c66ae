// The terminal, through ncurses: the one file that touches it. It paints
// lines the screens made and reads keys. While it is open, standard error
// goes to a temporary file, written out once the screen is left.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "screens.h"

namespace tui {

struct Key {
  enum Kind : uint8_t {
    none, character, up, down, left, right, page_up, page_down, home, end, enter, escape,
    backspace, f2, f7, resize,
  } kind = none;
  char character_byte = 0;  // kind character: a byte of what was typed
};

class Terminal {
 public:
  // Null with `error` when standard output is not a terminal or the screen
  // cannot be set up.
  static std::unique_ptr<Terminal> open(std::string &error);
  ~Terminal();
  Terminal(const Terminal &) = delete;
  Terminal &operator=(const Terminal &) = delete;

  std::size_t width() const;
  std::size_t height() const;
  // Whether the locale takes UTF-8 (else the screens draw ASCII lines).
  bool utf8() const { return utf8_; }
  void paint(const std::vector<Line> &lines);
  // The next key, or none after `timeout_ms`.
  Key read_key(int timeout_ms);

 private:
  Terminal() = default;
  bool utf8_ = false;
  bool color_ = false;
  int saved_stderr_ = -1;
  std::FILE *held_stderr_ = nullptr;
  std::FILE *keys_ = nullptr;  // /dev/tty, when standard input is not the terminal
};

}  // namespace tui
