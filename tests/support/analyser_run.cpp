/*
 * Turns a command line into a shell run and its result: both output streams go to files in the
 * test's temporary folder, which are read back whole, deleted and returned with the exit status.
 */
#include "analyser_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testing_support {
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

AnalyserRun run_command(const std::string &command, const RunSettings &settings) {
  static int runs = 0;
  // The process id keeps test programs that run side by side apart, and the counter does so for
  // the runs within one program.
  const std::string base = testing::TempDir() + "analyser_run_" + std::to_string(getpid()) + "_" +
                           std::to_string(++runs);
  const std::string out = base + ".out", err = base + ".err";
  // A group, so that the command's own redirections stand inside it.
  const std::string shell = "{ " + settings.before + " " + command + "\n} >" + out + " 2>" + err +
                            " <" + settings.stdin_path;
  const int raw = std::system(shell.c_str());
  AnalyserRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

AnalyserRun run_analyser(const std::string &args, const RunSettings &settings) {
  return run_command(std::string(V5UA_TEST_ANALYSER_PATH) + " " + args, settings);
}

std::string shell_words(const std::vector<std::string> &words) {
  std::string out;
  for (const std::string &w : words) {
    out += out.empty() ? "'" : " '";
    // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'. An empty word still comes out as ''.
    for (char c : w) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    out += '\'';
  }
  return out;
}

std::string built_plugin_dir() {
  const std::string plugin = V5UA_TEST_PLUGIN_PATH;
  return plugin.substr(0, plugin.rfind('/'));
}

}  // namespace testing_support
