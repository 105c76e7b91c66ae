// The terminal view's job (--tui): the capture through the pipeline on a
// thread of its own, the view on the terminal.
#pragma once

#include <cstddef>
#include <string>

#include "capture_job.h"

namespace app {

struct TuiJob {
  std::size_t max_dialogs = 100'000;  // --tui-max-dialogs
  std::string filter;  // -Y: the view's filter to begin with
};

// Returns the exit status (exit_status.h): 2 when standard output is not a
// terminal (nothing is read then); otherwise as run_capture. Live, the
// capture's counts are printed on leaving, as -i prints them.
ExitStatus run_tui(const CaptureOptions &options, const TuiJob &job);

}  // namespace app
