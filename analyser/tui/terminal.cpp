#include "terminal.h"

#include <langinfo.h>
#include <ncurses.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tui {
namespace {

// Colour pairs by style; 0 is the terminal's own.
short pair_of(Style s) {
  switch (s) {
    case Style::error: return 1;
    case Style::warning: return 2;
    case Style::note: return 3;
    case Style::title: return 4;
    default: return 0;
  }
}

// Reverse, bold, dim: what shows without colours too.
attr_t attributes_of(Style s) {
  attr_t a = A_NORMAL;
  if (s == Style::selected) a |= A_REVERSE;
  if (s == Style::header || s == Style::title) a |= A_BOLD;
  if (s == Style::dim) a |= A_DIM;
  return a;
}

}  // namespace

std::unique_ptr<Terminal> Terminal::open(std::string &error) {
  if (!isatty(STDOUT_FILENO)) {
    error = "--tui needs a terminal: standard output is not one";
    return nullptr;
  }
  std::setlocale(LC_ALL, "");
  std::unique_ptr<Terminal> t(new Terminal);
  t->utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  // Keys from the terminal itself when standard input is the capture.
  if (!isatty(STDIN_FILENO)) t->keys_ = std::fopen("/dev/tty", "r");
  if (!isatty(STDIN_FILENO) && !t->keys_) {
    error = "--tui needs a terminal to read keys from: standard input is not one, nor is there /dev/tty";
    return nullptr;
  }
  if (!newterm(nullptr, stdout, t->keys_ ? t->keys_ : stdin)) {
    error = "--tui: the terminal cannot be set up (is $TERM right?)";
    return nullptr;
  }
  // Lines written to standard error would break the screen: they are held
  // until it is left.
  std::fflush(stderr);
  t->held_stderr_ = std::tmpfile();
  if (t->held_stderr_) {
    t->saved_stderr_ = dup(STDERR_FILENO);
    dup2(fileno(t->held_stderr_), STDERR_FILENO);
  }
  // Ctrl-C comes as a key (leaving as q does, so that a live capture's
  // counts and the held lines are still printed), not as a signal.
  raw();
  noecho();
  keypad(stdscr, TRUE);
  set_escdelay(25);
  curs_set(0);
  t->color_ = has_colors() && !std::getenv("NO_COLOR");
  if (t->color_) {
    start_color();
    use_default_colors();
    init_pair(1, COLOR_RED, -1);
    init_pair(2, COLOR_YELLOW, -1);
    init_pair(3, COLOR_CYAN, -1);
    init_pair(4, COLOR_GREEN, -1);
  }
  return t;
}

Terminal::~Terminal() {
  endwin();
  if (keys_) std::fclose(keys_);
  if (held_stderr_) {
    std::fflush(stderr);
    dup2(saved_stderr_, STDERR_FILENO);
    close(saved_stderr_);
    std::rewind(held_stderr_);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, held_stderr_)) > 0;)
      std::fwrite(buffer, 1, n, stderr);
    std::fclose(held_stderr_);
  }
}

std::size_t Terminal::width() const { return std::size_t(COLS > 0 ? COLS : 0); }
std::size_t Terminal::height() const { return std::size_t(LINES > 0 ? LINES : 0); }

void Terminal::paint(const std::vector<Line> &lines) {
  erase();
  for (std::size_t y = 0; y < lines.size() && int(y) < LINES; ++y) {
    attr_t a = attributes_of(lines[y].style);
    if (color_ && pair_of(lines[y].style)) a |= COLOR_PAIR(pair_of(lines[y].style));
    attron(a);
    // The last column of the last line is left blank: writing it scrolls
    // some terminals.
    const std::size_t room = y + 1 == std::size_t(LINES) ? width() - 1 : width();
    mvaddstr(int(y), 0, fit(lines[y].text, room).c_str());
    attroff(a);
  }
  refresh();
}

Key Terminal::read_key(int timeout_ms) {
  timeout(timeout_ms);
  const int c = getch();
  Key k;
  switch (c) {
    case ERR: return k;
    case KEY_UP: k.kind = Key::up; break;
    case KEY_DOWN: k.kind = Key::down; break;
    case KEY_LEFT: k.kind = Key::left; break;
    case KEY_RIGHT: k.kind = Key::right; break;
    case KEY_PPAGE: k.kind = Key::page_up; break;
    case KEY_NPAGE: k.kind = Key::page_down; break;
    case KEY_HOME: k.kind = Key::home; break;
    case KEY_END: k.kind = Key::end; break;
    case KEY_ENTER: case '\n': case '\r': k.kind = Key::enter; break;
    case 27: k.kind = Key::escape; break;
    case KEY_BACKSPACE: case 127: case 8: k.kind = Key::backspace; break;
    case KEY_F(2): k.kind = Key::f2; break;
    case KEY_F(7): k.kind = Key::f7; break;
    case KEY_RESIZE: k.kind = Key::resize; break;
    default:
      if (c >= 0 && c < 256) {
        k.kind = Key::character;
        k.character_byte = char(c);
      }
  }
  return k;
}

}  // namespace tui
