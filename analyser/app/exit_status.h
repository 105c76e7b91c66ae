// The exit statuses of v5ua-decode, the one list the man page's EXIT STATUS,
// --help and the README repeat.
#pragma once

namespace app {

enum class ExitStatus : int {
  ok = 0,          // all well
  damaged = 1,     // input damaged or partly unreadable; the output was still written; or an
                   // output could not be written (standard_output.h)
  usage = 2,       // the command line was wrong (an option, a filter, a -w file or database
                   // refused); nothing was read
  unreadable = 3,  // nothing could be read (no such file, not a capture, no decoder)
};

// The one way two statuses of a run combine: the worse of the two.
constexpr ExitStatus worst(ExitStatus a, ExitStatus b) { return a > b ? a : b; }

// The status of reading inputs one after the other: unreadable when none
// of them could be read; damaged when an error line was written (an input
// missed, broken off, or a line refused); ok otherwise.
struct Reading {
  bool read_one = false;    // an input could be read
  bool missed_one = false;  // one could not
  bool wrote_error = false;
};
constexpr ExitStatus reading_status(const Reading &r) {
  if (r.missed_one && !r.read_one) return ExitStatus::unreadable;
  return r.wrote_error ? ExitStatus::damaged : ExitStatus::ok;
}

// What main() returns.
constexpr int exit_code(ExitStatus s) { return static_cast<int>(s); }

}  // namespace app
