// Running the built analyser as users run it, for the tests of its command
// line and outputs.
#pragma once

#include <string>

namespace testing_support {

struct AnalyserRun {
  int status = -1;  // the exit status; -1 when it did not exit (a signal)
  std::string out, err;
  bool operator==(const AnalyserRun &) const = default;
};

// The built v5ua-decode with `args` (as a shell would split them), standard
// input from `stdin_path`.
AnalyserRun run_analyser(const std::string &args, const std::string &stdin_path = "/dev/null");

// The whole of a file's bytes ("" when it cannot be read).
std::string read_file(const std::string &path);

// The folder of the built plug-in, for --plugin-dir.
std::string built_plugin_dir();

}  // namespace testing_support
