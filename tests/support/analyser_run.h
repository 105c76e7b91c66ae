// Running the built analyser as users run it, and the other programs the
// tests start, with what they write captured.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct AnalyserRun {
  int status = -1;  // the exit status; -1 when it did not exit (a signal)
  std::string out, err;
  bool operator==(const AnalyserRun &) const = default;
};

struct RunSettings {
  std::string stdin_path = "/dev/null";
  // Shell text before the command: variables for it ("TMPDIR=/x"), or
  // commands that set up the run ("trap '' XFSZ; ulimit -f 1;").
  std::string before = "";
};

// `command` as the shell runs it (words, quotes, pipes, redirections of its
// own, which win over these), standard input from `settings.stdin_path`,
// standard output and error captured.
AnalyserRun run_command(const std::string &command, const RunSettings &settings = {});

// The built v5ua-decode with `args` (as a shell would split them).
AnalyserRun run_analyser(const std::string &args, const RunSettings &settings = {});

// Each word in single quotes, so that the shell passes it on as it is.
std::string shell_words(const std::vector<std::string> &words);

// The whole of a file's bytes ("" when it cannot be read).
std::string read_file(const std::string &path);

// The folder of the built plug-in, for --plugin-dir.
std::string built_plugin_dir();

}  // namespace testing_support
