/*
 * Writes, flushes and closes standard output, passing the first error found through one function
 * that settles both the message and the exit status.
 */
#include "standard_output.h"

#include <cerrno>
#include <cstring>

#include "exit_status.h"
#include "sink.h"

namespace app {

ExitStatus standard_output_failed(ExitStatus status, int error) {
  if (error == EPIPE) return status;
  std::fprintf(stderr, "v5ua-decode: writing standard output: %s\n", std::strerror(error));
  return worst(status, ExitStatus::damaged);
}

ExitStatus write_standard_output(ExitStatus status, std::string_view bytes) {
  if (std::ferror(stdout)) return status;  // cut off already, and said (or to be said) there
  int error = output::write_bytes(stdout, bytes);
  if (!error) error = output::flush_stream(stdout);
  return error ? standard_output_failed(status, error) : status;
}

ExitStatus finish_standard_output(ExitStatus status) {
  int error = output::flush_stream(stdout);
  // Cleared so that a stale value is not taken for the close's error; if closing sets none, EIO
  // stands in. An error from the flush takes precedence, yet the stream is closed either way.
  errno = 0;
  if (std::fclose(stdout) != 0 && !error) error = errno ? errno : EIO;
  return error ? standard_output_failed(status, error) : status;
}

}  // namespace app
