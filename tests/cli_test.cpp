// The command line as users run it: exit statuses, error lines, and that one
// bad input line does not stop the others.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Outcome {
  int status;
  std::string out, err;
};

std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string temp_path(const std::string &name) {
  return testing::TempDir() + "cli_test_" + std::to_string(getpid()) + "_" + name;
}

Outcome run(const std::string &args) {
  const std::string out = temp_path("out"), err = temp_path("err");
  const std::string command =
      std::string(V5UA_TEST_ANALYSER_PATH) + " " + args + " >" + out + " 2>" + err + " </dev/null";
  int raw = std::system(command.c_str());
  Outcome r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

std::string write_temp(const std::string &name, const std::string &content) {
  const std::string path = temp_path(name);
  std::ofstream(path) << content;
  return path;
}

int count_lines(const std::string &s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

TEST(CommandLine, BadHexLinesAreReportedByLineAndColumnAndTheRestDecodes) {
  const std::string file = write_temp("payloads.hex",
                                      "# ASP up, a broken line, an odd line, ASP active\n"
                                      "01 00 03 01 00 00 00 08\n"
                                      "01 0g\n"
                                      "\n"
                                      "01 0\n"
                                      "01 00 04 01 00 00 00 08\n");
  Outcome r = run("--hex-file " + file);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(count_lines(r.out), 2) << r.out;
  EXPECT_NE(r.out.find("ASP up"), std::string::npos);
  EXPECT_NE(r.out.find("ASP active"), std::string::npos);
  EXPECT_NE(r.err.find(file + ":3:5: not a hex digit: 'g'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(file + ":5:4: odd number of hex digits"), std::string::npos) << r.err;
  std::remove(file.c_str());
}

TEST(CommandLine, ExitStatusesAndErrorLines) {
  struct Case {
    const char *args;
    int status;
    const char *stderr_has;
  } cases[] = {
      {"--hex \"01 00 03 01 00 00 00 08\"", 0, ""},
      {"--no-such-option", 2, "Try 'v5ua-decode --help'."},
      {"", 2, "nothing to decode"},
      {"-T xml --hex 00", 2, "Try 'v5ua-decode --help'."},
      {"--hex-file /nonexistent/payloads.hex", 1,
       "v5ua-decode: /nonexistent/payloads.hex: No such file or directory"},
      {"--hex zz", 1, "--hex payload 1, column 1: not a hex digit: 'z'"},
      {"--hex 00 --html report.html", 2, "--html needs a capture file or -i"},
      {"-r " V5UA_TEST_SOURCE_DIR "/data/demo.pcapng --html /nonexistent/report.html", 1,
       "v5ua-decode: /nonexistent/report.html: cannot write the report: No such file or directory"},
      {"-r " V5UA_TEST_SOURCE_DIR "/data/demo.pcapng -V --html r.html", 2,
       "-V, -T and -x do not mix with it"},
      {"-r " V5UA_TEST_SOURCE_DIR "/data/demo.pcapng --html-max-frames 0 --html r.html", 2,
       "Try 'v5ua-decode --help'."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.stderr_has), std::string::npos) << r.err;
  }
}

TEST(CommandLine, JsonHoldsOneObjectPerPayloadNumberedFromOne) {
  Outcome r = run("-T json --hex \"01 00 03 01 00 00 00 08\" --hex \"01 00 04 01 00 00 00 08\"");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.front(), '[');
  EXPECT_NE(r.out.find("{\"number\":1,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"number\":2,"), std::string::npos);
  EXPECT_NE(r.out.find("\"info\":\"ASP active \""), std::string::npos);
  EXPECT_NE(r.out.find("\"field\":\"v5ua\""), std::string::npos);
  EXPECT_EQ(r.out[r.out.find_last_not_of(" \n")], ']');
}

TEST(CommandLine, PluginDirectoryWithAForeignFileIsReportedAndSkipped) {
  const std::string dir = temp_path("plugins");
  ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
  std::ofstream(dir + "/broken.so") << "not a shared library";
  Outcome r = run("--plugin-dir " + dir + " --version");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("skipped plug-in " + dir + "/broken.so"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("v5ua.so"), std::string::npos) << r.out;  // the build's own still loads
  std::system(("rm -rf " + dir).c_str());
}

// Each tree limit: the tree stops with one mark at its top, the packet's
// summary columns are still set, and the next packet decodes in full.
TEST(CommandLine, TreeLimitsMarkTheTreeAndDecodingGoesOn) {
  const std::string establish =
      "--hex \"01 00 09 05 00 00 00 18 00 01 00 08 00 00 00 65 00 05 00 08 00 03 1f f0\"";
  const std::string asp_up = " --hex \"01 00 03 01 00 00 00 08\"";
  struct Case {
    const char *option;
    const char *mark;
    const char *cut;  // an item beyond the limit
  } cases[] = {
      {"--max-items 4", "[Tree cut short: item limit of 4 reached]", "Message class"},
      {"--max-depth 2", "[Tree cut short: depth limit of 2 reached]", "Version"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.option);
    Outcome r = run(std::string("-V ") + c.option + " " + establish + asp_up);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::size_t first = r.out.find("     1  V5UA          Establish request");
    const std::size_t second = r.out.find("     2  V5UA          ASP up");
    ASSERT_NE(first, std::string::npos) << r.out;
    ASSERT_NE(second, std::string::npos) << r.out;
    const std::string first_tree = r.out.substr(first, second - first);
    EXPECT_NE(first_tree.find(std::string("\n") + c.mark + "\n"), std::string::npos)
        << first_tree;
    EXPECT_EQ(first_tree.find(c.cut), std::string::npos) << first_tree;
  }
  Outcome unlimited = run("-V " + establish);
  EXPECT_NE(unlimited.out.find("Message class"), std::string::npos) << unlimited.out;
  EXPECT_EQ(unlimited.out.find("Tree cut short"), std::string::npos) << unlimited.out;
}

TEST(CommandLine, TreeLimitOptionsRefuseValuesOutOfRange) {
  for (const char *args : {"--max-items 0 --hex 00", "--max-depth 0 --hex 00",
                           "--max-depth 1001 --hex 00", "--max-items x --hex 00"}) {
    SCOPED_TRACE(args);
    Outcome r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Try 'v5ua-decode --help'."), std::string::npos) << r.err;
  }
}

}  // namespace
