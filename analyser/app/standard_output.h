// Standard output's end: every write to it checked, the last flush and the
// close too, so that a full disk is never reported as success.
#pragma once

#include <cstdio>
#include <string_view>

#include "exit_status.h"

namespace app {

// What a failed write to standard output does to the exit status: a broken
// pipe (the reader has all it wanted, as `| head`) leaves it as it is and
// says nothing; any other error is said ("v5ua-decode: writing standard
// output: No space left on device") and makes it at least 1.
ExitStatus standard_output_failed(ExitStatus status, int error);

// `bytes` to standard output and flushed, unless an earlier write to it
// failed (that failure is said once, where it was seen); the status as
// standard_output_failed() makes it.
ExitStatus write_standard_output(ExitStatus status, std::string_view bytes);

// The last flush and the close of standard output, the status as
// standard_output_failed() makes it. Every other write to standard output is
// checked where it happens (output::Sink, write_standard_output), or waits in
// stdio's buffer for this flush.
ExitStatus finish_standard_output(ExitStatus status);

}  // namespace app
