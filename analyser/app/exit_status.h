// The exit statuses of v5ua-decode, the one list the man page's EXIT STATUS,
// --help and the README repeat.
#pragma once

namespace app {

enum ExitStatus : int {
  exit_ok = 0,          // all well
  exit_damaged = 1,     // input damaged or partly unreadable; the output was still written; or an
                        // output could not be written (standard_output.h)
  exit_usage = 2,       // the command line was wrong (an option, a filter, a -w file or database
                        // refused); nothing was read
  exit_unreadable = 3,  // nothing could be read (no such file, not a capture, no decoder)
};

// The status of a run made of two inputs: nothing read only if neither could
// be read; otherwise the worse of the two.
inline int combined_status(int a, int b) {
  if (a == exit_unreadable && b == exit_unreadable) return exit_unreadable;
  if (a == exit_unreadable || b == exit_unreadable) return exit_damaged;
  return a > b ? a : b;
}

}  // namespace app
