// The command line as users run it: exit statuses, error lines, and that one
// bad input line does not stop the others.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "analyser_run.h"

namespace {

using Outcome = testing_support::AnalyserRun;

using testing_support::read_file;

// The process id keeps test processes running side by side apart. Within one process the same name
// gives the same path, so a second use overwrites the first.
std::string temp_path(const std::string &name) {
  return testing::TempDir() + "cli_test_" + std::to_string(getpid()) + "_" + name;
}

Outcome run(const std::string &args) { return testing_support::run_analyser(args); }

std::string write_temp(const std::string &name, const std::string &content) {
  const std::string path = temp_path(name);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before its path is handed out. Removing the file is left to the caller.
  std::ofstream(path) << content;
  return path;
}

// Counts newline characters, so a last line without one is not counted.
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
                                      "01 00 04 01 00 00 00 08   # ASP active\n");
  Outcome r = run("--hex-file " + file);
  // One bad line is enough for status 1, even though the two good lines are decoded and printed.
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
      {"--no-such-option", 2, "unknown option --no-such-option\nTry 'v5ua-decode --help'."},
      {"", 2, "Usage: v5ua-decode [OPTIONS] FILE"},
      {"-V", 2, "nothing to decode"},
      {"-T xml --hex 00", 2, "Try 'v5ua-decode --help'."},
      // The unknown option is named, not the file after it.
      {"-K 1 capture.pcap", 2, "v5ua-decode: unknown option -K\n"},
      {"-v --hex 00", 2, "unknown option -v (did you mean -V?)"},
      {"--max-item 5 --hex 00", 2, "unknown option --max-item (did you mean --max-items?)"},
      {"-3", 2, "unknown option -3"},
      {"-c abc capture.pcap", 2, "-c: 'abc' is not a number"},
      {"-c -1 capture.pcap", 2, "-c: '-1' is out of range (0 or more)"},
      {"--hex", 2, "--hex needs a value (HEX)"},
      {"-x -T fields -e frame.number --hex 00", 2, "-x does not go with -T fields"},
      {"--hex-file /nonexistent/payloads.hex", 3,
       "v5ua-decode: /nonexistent/payloads.hex: No such file or directory"},
      {"--hex zz", 1, "--hex payload 1, column 1: not a hex digit: 'z'"},
      {"-z no,such /dev/null", 2, "-z no,such: unknown statistic (known: "},
      {"--expert --hex 00", 2, "--expert and -z need a capture file or -i"},
      {"--expert-timeout -1 /dev/null", 2, "Try 'v5ua-decode --help'."},
      {"--hex 00 --html report.html", 2, "--html needs a capture file or -i"},
      // Refused before any frame is read, as -w and --sqlite are.
      {"-r " V5UA_TEST_SOURCE_DIR "/data/demo.pcapng --html /nonexistent/report.html", 2,
       "v5ua-decode: /nonexistent/report.html: cannot write the report: No such file or directory"},
      {"-r " V5UA_TEST_SOURCE_DIR "/data/demo.pcapng -V --html r.html", 2,
       "-V, -T and -x do not mix with it"},
      {"-r " V5UA_TEST_SOURCE_DIR "/data/demo.pcapng --html-max-frames 0 --html r.html", 2,
       "Try 'v5ua-decode --help'."},
      {"--hex-file /tmp", 3, "v5ua-decode: /tmp: is a folder, not a file\n"},
      {"--hex 01000301 --hex-file /nonexistent/payloads.hex", 1, "No such file or directory"},
      // Two failures of one run: the worse one, not a status of its own.
      {"-r " V5UA_TEST_SOURCE_DIR "/data/demo.pcapng -w /nonexistent/x.pcap -z v5ua,msgs "
       "--stats-json /nonexistent/s.json",
       2, "/nonexistent/s.json: cannot write the statistics"},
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
  // Skips the newline and spaces at the end, so the last visible character must close the array.
  EXPECT_EQ(r.out[r.out.find_last_not_of(" \n")], ']');
}

// A message that ends malformed, or holds a Q.931 message that does, says so
// on its summary line; a whole one after it does not. Without a tree the
// Q.931 decoder reads only its header (for speed), so a fault in an element
// shows in the summary of -V and -T json, where the elements are decoded.
TEST(CommandLine, MalformedMessageIsMarkedInItsSummary) {
  const struct {
    const char *payload;
    const char *summary;
    std::vector<const char *> modes;
  } cases[] = {
      {"01 00 03 01", "ASP up [Malformed]", {"", "-V", "-T json"}},
      {"01 00 09 01 00 00 00 24 00 01 00 08 00 00 00 66 00 05 00 08 00 81 00 10 "
       "00 0e 00 0a 08 01 01 05 04 00 00 00",  // an empty bearer capability
       "Data request SETUP [Malformed]", {"-V", "-T json"}},
  };
  for (const auto &c : cases) {
    for (const char *mode : c.modes) {
      SCOPED_TRACE(std::string(c.summary) + " " + mode);
      Outcome r = run(std::string(mode) + " --hex \"" + c.payload +
                      "\" --hex \"01 00 03 01 00 00 00 08\"");
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
      // Once in the info (JSON writes it twice: columns.info, and the
      // message's own in columns.messages).
      std::size_t marks = 0;
      for (std::size_t at = 0; (at = r.out.find("[Malformed]", at)) != std::string::npos; ++at) ++marks;
      EXPECT_EQ(marks, std::string_view(mode) == "-T json" ? 2u : 1u) << r.out;
    }
  }
}

// -x adds the packet's bytes to the JSON as a "raw" member; nothing else changes.
TEST(CommandLine, HexDumpWithJsonAddsARawMember) {
  const std::string payload = "--hex \"01 00 03 01 00 00 00 08\"";
  Outcome plain = run("-T json " + payload);
  Outcome with_raw = run("-T json -x " + payload);
  ASSERT_EQ(with_raw.status, 0) << with_raw.err;
  // The text runs from the comma before "raw" to the brace that closes the object, so it matches
  // only if raw is the last member. Cutting it out and putting the brace back must give the plain
  // output byte for byte.
  const std::string member = ",\"raw\":\"0100030100000008\"}";
  const std::size_t at = with_raw.out.find(member);
  ASSERT_NE(at, std::string::npos) << with_raw.out;
  EXPECT_EQ(with_raw.out.substr(0, at) + "}" + with_raw.out.substr(at + member.size()), plain.out);
}

// Without a plug-in every mode still runs, and says why V5UA is not decoded,
// once; a --plugin-dir that is not there is named.
TEST(CommandLine, MissingPluginsAreWarnedOfOnce) {
  const std::string dir = temp_path("alone");
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(V5UA_TEST_ANALYSER_PATH, dir + "/v5ua-decode",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string capture = std::string(V5UA_TEST_SOURCE_DIR) + "/data/demo.pcapng";
  for (const char *mode : {"", "-V", "-T json", "--version"}) {
    SCOPED_TRACE(mode);
    const Outcome alone = testing_support::run_command("env -u V5UA_PLUGIN_PATH " + dir +
                                                       "/v5ua-decode " + mode + " " + capture);
    EXPECT_EQ(alone.status, 0);
    const std::string &err = alone.err;
    EXPECT_EQ(err.find("v5ua-decode: warning: no plug-in found (looked in " + dir + "/plugins"), 0u)
        << err;
    EXPECT_EQ(count_lines(err), 1) << err;
  }
  Outcome r = run("--plugin-dir /nonexistent/plugins --hex \"01 00 03 01 00 00 00 08\"");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "v5ua-decode: warning: --plugin-dir /nonexistent/plugins: no such folder\n");
  EXPECT_NE(r.out.find("ASP up"), std::string::npos);  // the build's own plug-in still loads
  std::filesystem::remove_all(dir);
}

TEST(CommandLine, PluginDirectoryWithAForeignFileIsReportedAndSkipped) {
  const std::string dir = temp_path("plugins");
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/broken.so") << "not a shared library";
  Outcome r = run("--plugin-dir " + dir + " --version");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("skipped plug-in " + dir + "/broken.so"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("v5ua.so"), std::string::npos) << r.out;  // the build's own still loads
  std::filesystem::remove_all(dir);
}

// Each tree limit: the tree stops with one mark at its top, the packet's
// summary columns are still set, and the next packet decodes in full.
TEST(CommandLine, TreeLimitsMarkTheTreeAndDecodingGoesOn) {
  // One V5UA message of 0x18 = 24 bytes: an 8-byte header and two 8-byte parameters, enough for
  // its tree to pass both limits.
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
    // Only the text between the two summary lines is searched, because the second packet has a
    // tree of its own that may hold the same item names.
    const std::string first_tree = r.out.substr(first, second - first);
    // The newline directly before the mark means it is not indented, so it stands at the top level
    // of the tree.
    EXPECT_NE(first_tree.find(std::string("\n") + c.mark + "\n"), std::string::npos)
        << first_tree;
    EXPECT_EQ(first_tree.find(c.cut), std::string::npos) << first_tree;
  }
  // The control run: without a limit the item does appear, so its absence above comes from the
  // limit and not from a changed name.
  Outcome unlimited = run("-V " + establish);
  EXPECT_NE(unlimited.out.find("Message class"), std::string::npos) << unlimited.out;
  EXPECT_EQ(unlimited.out.find("Tree cut short"), std::string::npos) << unlimited.out;
}

TEST(CommandLine, TreeLimitOptionsRefuseValuesOutOfRange) {
  // Each command has a payload to decode, so the refusal comes from the limit's value. Zero, a
  // depth of 1001 and a word that is no number must all end in status 2.
  for (const char *args : {"--max-items 0 --hex 00", "--max-depth 0 --hex 00",
                           "--max-depth 1001 --hex 00", "--max-items x --hex 00"}) {
    SCOPED_TRACE(args);
    Outcome r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Try 'v5ua-decode --help'."), std::string::npos) << r.err;
  }
}

// ---- --help and the man page --------------------------------------------------------

// --help's options: "  TAG  description", the description wrapped onto
// lines indented past the tags.
std::map<std::string, std::string> help_options(const std::string &help) {
  std::map<std::string, std::string> options;
  std::istringstream lines(help);
  std::string line, tag;
  while (std::getline(lines, line)) {
    if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ') {
      std::size_t gap = line.find("  ", 2);
      tag = line.substr(2, gap == std::string::npos ? std::string::npos : gap - 2);
      options[tag] = gap == std::string::npos ? "" : line.substr(line.find_first_not_of(' ', gap));
    } else if (!tag.empty() && line.size() > 2 && line.compare(0, 3, "   ") == 0) {
      options[tag].append(" ").append(line, line.find_first_not_of(' '));
    } else {
      tag.clear();
    }
  }
  return options;
}

// Roff to plain text, as far as the man page uses it.
std::string plain(std::string text) {
  // The steps turn .BI "\-z " NAME into -z NAME: the macro goes, then the escaped hyphen and the
  // quotes, which leaves two spaces. Those are collapsed last, because the earlier steps can
  // create them, and the tags must equal the single-spaced ones from --help.
  text = std::regex_replace(text, std::regex(R"(^\.(BI|BR|IR|B|I) )"), "");
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  text = std::regex_replace(text, std::regex("\""), "");
  return std::regex_replace(text, std::regex("  +"), " ");
}

// The man page's OPTIONS section: each .TP item's tag and text.
std::map<std::string, std::string> man_options(const std::string &page) {
  std::map<std::string, std::string> options;
  std::istringstream lines(page);
  std::string line, tag;
  bool in_options = false, tag_next = false;
  while (std::getline(lines, line)) {
    if (line.rfind(".SH", 0) == 0) in_options = line == ".SH OPTIONS";
    if (!in_options || line.rfind(".SS", 0) == 0) {
      tag.clear();
      continue;
    }
    if (line == ".TP") {
      tag_next = true;
    } else if (tag_next) {
      tag = plain(line);
      options[tag];
      tag_next = false;
    } else if (!tag.empty()) {
      options[tag].append(" ").append(plain(line));
    }
  }
  return options;
}

// Every option --help shows is in the man page with the same argument, and
// the other way round; a default --help gives is the man page's default too.
TEST(CommandLine, HelpAndManPageListTheSameOptionsAndDefaults) {
  Outcome help = run("--help");
  ASSERT_EQ(help.status, 0) << help.err;
  const auto in_help = help_options(help.out);
  const auto in_man = man_options(read_file(std::string(V5UA_TEST_SOURCE_DIR) + "/docs/v5ua-decode.1"));
  // Guards the loops below: if the parser found nothing in --help, the first of them would pass
  // without checking anything.
  ASSERT_GT(in_help.size(), 10u) << help.out;
  for (const auto &[tag, description] : in_help) {
    SCOPED_TRACE("--help: " + tag);
    auto man = in_man.find(tag);
    ASSERT_NE(man, in_man.end()) << "not in the man page's OPTIONS";
    std::smatch d;
    // Takes the value up to the next comma or closing parenthesis: "(default 100)" gives 100, and
    // the man page must then say "default: 100". Its text is put in lower case first, so
    // "Default:" matches too.
    if (std::regex_search(description, d, std::regex(R"(default ([^,)]+))"))) {
      std::string body = man->second;
      std::transform(body.begin(), body.end(), body.begin(), ::tolower);
      EXPECT_NE(body.find("default: " + d[1].str()), std::string::npos) << man->second;
    }
  }
  for (const auto &[tag, text] : in_man) EXPECT_TRUE(in_help.count(tag)) << "man page only: " << tag;
}

TEST(CommandLine, HelpIsGroupedWithin100Columns) {
  Outcome help = run("--help");
  std::size_t at = 0;
  for (const char *group : {"\nInput:\n", "\nDecoding:\n", "\nOutput:\n",
                            "\nFilters and statistics:\n", "\nLimits:\n", "\nInformation:\n"}) {
    SCOPED_TRACE(group);
    // Each search starts where the previous heading was found, so the headings must also come in
    // this order.
    std::size_t found = help.out.find(group, at);
    ASSERT_NE(found, std::string::npos) << help.out;
    at = found;
  }
  EXPECT_EQ(help.out.find("\nOther options:\n"), std::string::npos) << "an option without a group";
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
}

// ---- The man pages as printed -----------------------------------------------------------

// A man page as a reader sees it: rendered for a UTF-8 terminal, wide enough
// that no line wraps.
std::string rendered(const std::string &page) {
  const Outcome groff = testing_support::run_command("groff -man -Tutf8 -rLL=400n -P-cbou " + page);
  EXPECT_EQ(groff.status, 0) << groff.err;
  return groff.out;
}

// The commands of its EXAMPLES section: the lines that start with the program.
std::vector<std::string> examples_of(const std::string &text, const std::string &program) {
  std::vector<std::string> commands;
  std::istringstream lines(text);
  bool in_examples = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] != ' ') in_examples = line == "EXAMPLES";
    const std::size_t start = line.find_first_not_of(' ');
    if (in_examples && start != std::string::npos && line.compare(start, program.size() + 1, program + " ") == 0)
      commands.push_back(line.substr(start));
  }
  return commands;
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Every example of both man pages runs as printed, copied from the page as a
// reader would, in a folder holding files of the names they use (the demo
// capture under each). Live captures run on lo for a second (as root); the
// cluster submission needs Slurm and is run by ArchiveOnSlurm.
TEST(ManPages, EveryExampleRunsAsPrinted) {
  const std::string source = V5UA_TEST_SOURCE_DIR;
  const std::string demo = source + "/data/demo.pcapng";
  const std::string dir = temp_path("examples");
  const std::string analyser_dir = std::string(V5UA_TEST_ANALYSER_PATH).substr(
      0, std::string(V5UA_TEST_ANALYSER_PATH).rfind('/'));
  const std::string setup = "rm -rf " + dir + " && mkdir -p " + dir + " && cd " + dir +
                            " && for f in trace.pcap trace.pcapng day1.pcap; do cp " + demo +
                            " $f; done && xz -c " + demo + " > trace.pcap.xz && gzip -c " + demo +
                            " > day2.pcap.gz && echo trace.pcapng > files.list";
  const Outcome made = testing_support::run_command(setup);
  ASSERT_EQ(made.status, 0) << made.err;
  const bool root = geteuid() == 0;
  std::size_t ran = 0;
  for (const auto &[page, program] : {std::pair{"v5ua-decode.1", "v5ua-decode"},
                                      std::pair{"v5ua-archive.1", "v5ua-archive"}}) {
    const std::vector<std::string> commands = examples_of(rendered(source + "/docs/" + page), program);
    EXPECT_GE(commands.size(), 5u) << page;
    for (const std::string &printed : commands) {
      SCOPED_TRACE(printed);
      std::string command = replaced(printed, "/usr/share/doc/v5ua-decode/demo.pcapng", demo);
      if (command.find(" -i eth") != std::string::npos) {
        if (!root) continue;  // capturing needs root
        command = std::regex_replace(command, std::regex(" -i eth[0-9]"), " -i lo") + " -a duration:1";
      }
      if (command.find(" submit ") != std::string::npos) continue;
      const Outcome example = testing_support::run_command(
          "cd " + dir + " && PATH=" + analyser_dir + ":" + source + "/tools/cluster:$PATH sh -c '" +
          replaced(command, "'", "'\\''") + "'");
      EXPECT_EQ(example.status, 0) << example.err;
      EXPECT_EQ(example.err.find("rror"), std::string::npos) << example.err;
      ++ran;
    }
  }
  EXPECT_GE(ran, 10u);
  std::filesystem::remove_all(dir);
}

// The man page names every statistic -z takes (as --help lists them) and
// every table and view of the --sqlite store.
TEST(ManPages, TheStatisticsAndTheStoresTablesAreAllNamed) {
  const std::string page = read_file(std::string(V5UA_TEST_SOURCE_DIR) + "/docs/v5ua-decode.1");
  const auto in_man = man_options(page);
  const std::string statistics = in_man.at("-z NAME[,ARGS]"), store = in_man.at("--sqlite FILE");
  const std::string z = help_options(run("--help").out).at("-z NAME[,ARGS]");
  std::vector<std::string> names;
  std::string list = z.substr(z.rfind(": ") + 2);
  for (std::smatch m; std::regex_search(list, m, std::regex(R"([a-z]+(,[a-z]+)?)")); list = m.suffix())
    names.push_back(m.str());
  EXPECT_GE(names.size(), 7u) << z;
  for (const std::string &name : names) {
    if (name == "io,stat") continue;  // named with its arguments, io,stat,INTERVAL
    EXPECT_NE(statistics.find(name), std::string::npos) << name << " in -z: " << statistics;
  }
  EXPECT_NE(statistics.find("io,stat,INTERVAL"), std::string::npos);
  const std::string schema = read_file(std::string(V5UA_TEST_SOURCE_DIR) + "/analyser/store/schema.sql");
  std::size_t tables = 0;
  std::string rest = schema;
  for (std::smatch m; std::regex_search(rest, m, std::regex(R"(CREATE (TABLE|VIEW) IF NOT EXISTS (\w+))"));
       rest = m.suffix(), ++tables)
    EXPECT_NE(store.find(std::string(" ").append(m[2].str()).append(" ")), std::string::npos)
        << m[2] << " in --sqlite: " << store;
  EXPECT_GE(tables, 7u);
}

// A frame of several messages: each message's info beside its own layer 3
// text (demo frame 55 bundles a Signal Ack and a Disconnect); the info
// without its trailing blank where it is exported, as the decoder set it in
// JSON's columns.info.
TEST(CommandLine, BundledFramesPairEachMessageWithItsLayer3Text) {
  const std::string demo = std::string(V5UA_TEST_SOURCE_DIR) + "/data/demo.pcapng";
  const std::string pair =
      "Data request  PSTN Signal Ack port 5 | Data request  PSTN Disconnect port 5";
  const struct {
    std::string args;
    std::string in_out;
  } cases[] = {
      {"-Y 'frame.number == 55'", "166 " + pair + "\n"},
      {"-j 4 -Y 'frame.number == 55'", "166 " + pair + "\n"},
      // From a whole tree (a field column needs one) as from recorded values.
      {"--columns no,info,layer3,v5ua.efa -Y 'frame.number == 55'", "55 " + pair + " 8176,8176\n"},
      // Only where layer 3 follows the info.
      {"--columns no,layer3,info -Y 'frame.number == 55'",
       "55 PSTN Signal Ack port 5 | PSTN Disconnect port 5 Data request  | Data request \n"},
      {"-T json -Y 'frame.number == 55'",
       "\"info\":\"Data request  | Data request \",\"number\":55,"},
      {"-T json -Y 'frame.number == 55'",
       "\"messages\":[{\"info\":\"Data request\",\"layer3\":\"PSTN Signal Ack port 5\"},"
       "{\"info\":\"Data request\",\"layer3\":\"PSTN Disconnect port 5\"}]}"},
      {"-T fields -e col.info -e col.layer3 -Y 'frame.number == 5 || frame.number == 55'",
       "ASP up\t\nData request  | Data request\tPSTN Signal Ack port 5 | PSTN Disconnect port 5\n"},
      {"-T ndjson -Y 'frame.number == 5'", "\"col.info\":\"ASP up\","},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args + " -r " + demo);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.in_out), std::string::npos) << r.out;
  }
}

// --list-values: a field's texts as -Y takes them, or why there are none.
TEST(CommandLine, ListValuesGivesAFieldsTextsOrWhyNot) {
  const struct {
    const char *args;
    int status;
    const char *in_out;  // a line of the output
    const char *in_err;
  } cases[] = {
      {"--list-values v5ua.l3_msg_type", 0, "\n12\tStatus Enqueiry\n", ""},
      {"--list-values v5ua.msg_type_id", 0, "\n2305\tData request\n", ""},
      {"--list-values v5ua.l3_adress", 2, "", "v5ua.l3_adress has no value texts"},
      {"--list-values v5ua.l3_address", 2, "",
       "\"v5ua.l3_address\" is not a field (did you mean 'v5ua.l3_adress'?)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.in_out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.in_err), std::string::npos) << r.err;
  }
}

// Every field a filter takes is listed, the analyser's own with the
// decoders' and the plug-in's.
TEST(CommandLine, ListFieldsNamesEveryFieldAFilterTakes) {
  const std::string demo = std::string(V5UA_TEST_SOURCE_DIR) + "/data/demo.pcapng";
  const std::string list = run("--list-fields").out;
  for (const char *line : {"P\tmalformed\tMalformed Packet\t", "P\tframe\t", "F\tframe.number\t",
                           "P\texpert\t", "F\texpert.code\t", "P\tv5\t", "F\tv5.l3_protocol\t",
                           "F\tv5.port\t", "F\tv5.interface_id\t", "P\tv5ua\t", "F\tv5ua.msg_class\t",
                           "F\tq931.disc\t", "F\tsctp.data_tsn\t"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(list.find(std::string("\n") + line), std::string::npos);
    const std::string name = std::string(line).substr(2, std::string(line).find('\t', 2) - 2);
    EXPECT_EQ(run("-c 1 -Y " + name + " " + demo).status, 0);
  }
}

// ---- Habits from other analysers' command lines ---------------------------------------------

TEST(CommandLine, HabitsOfOtherAnalysersCommandLines) {
  const std::string demo = std::string(V5UA_TEST_SOURCE_DIR) + "/data/demo.pcapng";
  const std::string list_fields = run("--list-fields").out;
  const struct {
    std::string args;
    int status;
    std::vector<std::string> in_out;      // each in standard output
    std::vector<std::string> not_in_out;  // none of them
    std::string in_err;
  } cases[] = {
      {"-n -c 2 " + demo, 0, {"INIT ACK"}, {}, ""},
      {"-D", 0, {". lo ["}, {}, ""},
      {"-G", 0, {list_fields}, {}, ""},
      {"-d sctp.port==2905,v5ua -c 1 " + demo, 0, {"INIT"}, {}, ""},
      {"-e frame.number -e col.protocol -c 2 " + demo, 0, {"1\tSCTP\n2\tSCTP\n"}, {"INIT"}, ""},
      {"-V -e frame.number " + demo, 2, {}, {}, "-e needs -T fields"},
      // Only the Q.931 items, at the top of the tree, under the summary line.
      {"-O q931 -Y q931 -c 1 " + demo, 0, {"\nQ.931\n    Protocol discriminator: Q.931"},
       {"Ethernet II", "V5.2-User Adaptation Layer"}, ""},
      {"-O q931,v5ua -Y q931 -c 1 " + demo, 0, {"\nV5.2-User Adaptation Layer\n", "\n    Q.931\n"}, {"Ethernet II"}, ""},
      {"-O v5ua -T json " + demo, 2, {}, {}, "-O selects what -V shows"},
      {"-O sctp.srcport " + demo, 2, {}, {}, "-O sctp.srcport: not a protocol"},
      // Two passes: frame 27's finding in its tree, which one pass cannot show.
      {"-2 -V -Y 'frame.number == 27' " + demo, 0, {"Expert Info (1 finding)"}, {}, ""},
      {"-V -Y 'frame.number == 27' " + demo, 0, {"Error"}, {"Expert Info"}, ""},
      {"-2 -r - <" + demo, 2, {}, {}, "-2 reads the input twice"},
      // "-2" as the value of an option is that option's value, not the flag.
      {"-c -2 " + demo, 2, {}, {}, "-c: '-2' is out of range (0 or more)"},
      {"-Y -2 " + demo, 2, {}, {}, "-Y: column 1: \"-2\" is not a field"},
      {"-c 27 -2 -V " + demo, 0, {"Frame 27:", "Expert Info (1 finding)"}, {"Frame 28:"}, ""},
      // Nor is a "--" that an option takes the end of the options.
      {"-Y -- -5 " + demo, 2, {}, {}, "unknown option -5"},
      {"-s 128 " + demo, 2, {}, {}, "-s sets the snap length of a live capture: it needs -i"},
      {"-s 10 -i lo", 2, {}, {}, "-s: "},
      // Words after the file that make a capture filter are one.
      {"-r " + demo + " sctp port 2905", 0, {"192.168.50.3"}, {"192.168.50.2 "}, ""},
      {demo + " sctp port 2905", 0, {"192.168.50.3"}, {"192.168.50.2 "}, ""},
      {"-r " + demo + " -f sctp sctp port 2905", 2, {}, {}, "a capture filter with -f and another after the file"},
      {"-r " + demo + " missing.pcap", 1, {"INIT"}, {}, "missing.pcap: No such file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string &text : c.in_out) EXPECT_NE(r.out.find(text), std::string::npos) << r.out.substr(0, 2000);
    for (const std::string &text : c.not_in_out) EXPECT_EQ(r.out.find(text), std::string::npos) << text;
    EXPECT_NE(r.err.find(c.in_err), std::string::npos) << r.err;
  }
}

// -l: a reader of the output sees each frame as soon as it is decoded, while
// the capture is still coming in on standard input.
TEST(CommandLine, LineBufferedOutputShowsEachFrameAtOnce) {
  const std::string demo = read_file(std::string(V5UA_TEST_SOURCE_DIR) + "/data/demo.pcapng");
  int to_child[2], from_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
    execl(V5UA_TEST_ANALYSER_PATH, V5UA_TEST_ANALYSER_PATH, "-l", "-r", "-", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  // The section and interface blocks and the first two frames' blocks of the
  // pcapng file: block lengths at offset 4 of each block.
  std::size_t end = 0;
  auto le32 = [&](std::size_t at) {
    return uint32_t(uint8_t(demo[at])) | uint32_t(uint8_t(demo[at + 1])) << 8 |
           uint32_t(uint8_t(demo[at + 2])) << 16 | uint32_t(uint8_t(demo[at + 3])) << 24;
  };
  for (int block = 0; block < 4; ++block) end += le32(end + 4);
  ASSERT_EQ(write(to_child[1], demo.data(), end), ssize_t(end));
  std::string seen;
  pollfd p{from_child[0], POLLIN, 0};
  while (seen.find("INIT ACK") == std::string::npos && poll(&p, 1, 20000) == 1) {
    char buffer[4096];
    const ssize_t n = read(from_child[0], buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, std::size_t(n));
  }
  EXPECT_NE(seen.find("INIT ACK"), std::string::npos) << "frames 1 and 2 not out while the input is open: " << seen;
  close(to_child[1]);
  char rest[4096];
  while (read(from_child[0], rest, sizeof rest) > 0) {
  }
  close(from_child[0]);
  int status = 0;
  waitpid(child, &status, 0);
}

// ---- Bash completion ------------------------------------------------------------------

// What the completion offers for the last of `words` (after the program),
// run through bash as a shell runs it: COMP_WORDS set, the function called.
std::vector<std::string> complete(const std::vector<std::string> &words,
                                  const std::string &program = V5UA_TEST_ANALYSER_PATH) {
  std::string command = "bash -c 'source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
                        "_v5ua_decode; printf \"%s\\n\" \"${COMPREPLY[@]}\"' " +
                        std::string(V5UA_TEST_SOURCE_DIR) + "/completion/v5ua-decode.bash " +
                        program;
  for (const std::string &w : words) command += " '" + w + "'";
  const Outcome completed = testing_support::run_command(command);
  EXPECT_EQ(completed.status, 0) << command << "\n" << completed.err;
  std::vector<std::string> offered;
  std::istringstream lines(completed.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) offered.push_back(line);
  std::sort(offered.begin(), offered.end());
  return offered;
}

bool offers(const std::vector<std::string> &offered, const std::string &word) {
  return std::binary_search(offered.begin(), offered.end(), word);
}

// -e v5ua.l3_ offers exactly the layer 3 fields --list-fields names.
TEST(Completion, FieldNamesAfterDashEAreTheListedOnes) {
  std::vector<std::string> layer3;
  std::istringstream lines(run("--list-fields").out);
  for (std::string line; std::getline(lines, line);) {
    // A line is F, a tab, the field's name, then a tab before the rest. The search starts at 2 to
    // pass the first tab, and the name is what lies between the two.
    std::size_t tab = line.find('\t', 2);
    if (line.rfind("F\tv5ua.l3_", 0) == 0) layer3.push_back(line.substr(2, tab - 2));
  }
  std::sort(layer3.begin(), layer3.end());
  // Two empty lists would compare equal, so the test first makes sure there are fields to offer.
  ASSERT_GT(layer3.size(), 10u);
  EXPECT_EQ(complete({"-e", "v5ua.l3_"}), layer3);
}

TEST(Completion, OptionsFormatsInterfacesAndFieldsInsideAFilter) {
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> offered;  // among what is offered
    const char *not_offered;
  } cases[] = {
      {{"--max-"}, {"--max-depth", "--max-items", "--max-reassembly-bytes"}, "--hex"},
      {{"-"}, {"-V", "-T", "--hex-file", "--help", "--list-fields"}, "FILE"},
      {{"-T", ""}, {"text", "json", "fields", "ndjson"}, "text|json"},
      {{"-t", "a"}, {"a", "ad"}, "r"},
      {{"-E", ""}, {"header=", "separator=", "occurrence=", "value="}, "header=y|n"},
      {{"-i", ""}, {"lo"}, ""},
      {{"-Y", "v5ua.msg_class == 3 && v5ua.l3_protocol_d"},
       {"v5ua.msg_class == 3 && v5ua.l3_protocol_disc"}, "v5ua.l3_protocol_disc"},
      {{"-Y", "!(v5ua.l3_protocol_d"}, {"!(v5ua.l3_protocol_disc"}, ""},
      // After "==": the field's value texts (--list-values), in any case.
      {{"-Y", "q931 && v5ua.l3_msg_type == \"status"},
       {"q931 && v5ua.l3_msg_type == \"Status Enqueiry\"", "q931 && v5ua.l3_msg_type == \"Status\""},
       "q931 && v5ua.l3_msg_type == \"Signal\""},
      {{"-Y", "v5ua.msg_type_id != "}, {"v5ua.msg_type_id != \"Data request\""}, ""},
      {{"--columns", "no,sr"}, {"no,src", "no,srcport"}, "no,no"},
      {{"--columns", "la"}, {"layer3"}, "no"},
      {{"--columns", "no,v5ua.msg_type_i"}, {"no,v5ua.msg_type_id"}, "v5ua.msg_type_id"},
      {{"-O", "v5ua,q"}, {"v5ua,q931"}, "v5ua,q931.message_type"},
      {{"-"}, {"-2", "-D", "-G", "-O", "-d", "-l", "-n", "-s"}, "--"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.words.back());
    const std::vector<std::string> offered = complete(c.words);
    for (const std::string &word : c.offered) EXPECT_TRUE(offers(offered, word)) << word;
    EXPECT_FALSE(offers(offered, c.not_offered));
  }
}

// The values of -z (and of -T, when its argument does not list them) are read
// from the option's description in --help: the list after its last ": ". Here
// from a stand-in program that prints only that line.
TEST(Completion, OptionValuesComeFromTheirDescriptionInHelp) {
  const struct {
    const char *option;
    const char *help;
    std::vector<std::string> names;
  } cases[] = {
      {"-z",
       "  -z NAME[,ARGS]            statistics printed after the frames (repeatable): v5ua,msgs, "
       "v5ua,links,\n                            sctp,assoc, io,stat,INTERVAL[,FILTER...]\n"
       "  -q                        print no frames\n",
       {"io,stat,", "sctp,assoc", "v5ua,links", "v5ua,msgs"}},
      {"-z",
       "  -z NAME                   statistic NAME at the end: expert, v5ua,ports or v5ua,calls "
       "(repeatable)\n",
       {"expert", "v5ua,calls", "v5ua,ports"}},
      {"-T", "  -T FORMAT                 output format: text, json, fields (with -e) or ndjson\n",
       {"fields", "json", "ndjson", "text"}},
  };
  const std::string program = temp_path("help-z");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.help);
    std::ofstream(program) << "#!/bin/sh\ncat <<'EOF'\nFilters and statistics:\n" << c.help << "EOF\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    EXPECT_EQ(complete({c.option, ""}, program), c.names);
  }
  std::remove(program.c_str());
}

}  // namespace
