// Hostile inputs and faults as an attacker or an unlucky operator brings
// them: bytes that are not UTF-8, control bytes for the terminal, an output
// that cannot be written, an endless hex file, and the archive tool's edge
// cases. Each row runs the real programs through the shell and says the exit
// status it must end with and what must then hold on disk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "analyser_run.h"
#include "capture_writer.h"
#include "harness.h"
#include "message_capture.h"

using namespace capture_writer;

namespace {

using testing_support::write_message_capture;

class Hostile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::TempDir() + "hostile_test_" + std::to_string(getpid());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // Establish request whose text interface identifier is the byte 0xFF;
    // the same with "ESC [ 2 J" (clear the screen).
    write_message_capture(dir_ + "/ff.pcap", "010009050000001800030005ff0000000005000800031ff0");
    write_message_capture(dir_ + "/esc.pcap", "0100090500000018000300081b5b324a0005000800031ff0");
    // 3000 Establish requests: 0.3 MB of capture, more of any output.
    write_message_capture(dir_ + "/many.pcap", "01000905000000180003000861626364" "0005000800031ff0", 3000);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  using Outcome = testing_support::AnalyserRun;
  // `command` with {A} the analyser, {T} this test's folder, {S} the source
  // tree; run by bash in {T}.
  std::string expand(std::string command) const {
    for (const auto &[mark, value] :
         {std::pair<std::string, std::string>{"{A}", V5UA_TEST_ANALYSER_PATH}, {"{T}", dir_},
          {"{S}", V5UA_TEST_SOURCE_DIR}})
      for (std::size_t at; (at = command.find(mark)) != std::string::npos;)
        command.replace(at, mark.size(), value);
    return command;
  }
  Outcome run(const std::string &command) const {
    const std::string script = dir_ + "/command.sh";
    std::ofstream(script) << "cd " << dir_ << "\n" << expand(command) << "\n";
    return testing_support::run_command("bash " + script);
  }

  std::string dir_;
};

struct Case {
  const char *command;
  int status;
  const char *stderr_has;
  const char *holds;  // a bash command that must succeed afterwards ("" none)
};

// UTF-8 is checked by iconv, JSON by python's parser, not by our own code.
#define VALID_UTF8(f) "iconv -f UTF-8 -t UTF-8 " f " >/dev/null"
#define JSON_PARSES(f) "python3 -c 'import json,sys; json.load(open(sys.argv[1], encoding=\"utf-8\"))' " f

TEST_F(Hostile, EachInputOrFaultEndsWithItsStatusAndLeavesWhatMustHoldOnDisk) {
  const std::string no_space = "v5ua-decode: writing standard output: No space left on device\n";
  const Case cases[] = {
      // A byte that is not UTF-8 in a statistics text cell, and in a file name.
      {"{A} -r ff.pcap -q -z v5ua,links --stats-json s.json", 0, "",
       VALID_UTF8("s.json") " && " JSON_PARSES("s.json") " && grep -q '\"interface\":\"\xc3\xbf\"' s.json"},
      {"{A} --merge-stats s.json s.json > m.json", 0, "", ""},  // needs the row before
      {"{A} -r ff.pcap -q -z v5ua,links --sqlite t.db", 0, "",
       "[ \"$(sqlite3 t.db 'select count(*) from frames')\" = 1 ] && "
       "sqlite3 t.db 'select document from stats' | " VALID_UTF8("")},
      {"{A} -r ff.pcap -z v5ua,links --html r.html", 0, "", VALID_UTF8("r.html") " && grep -q links r.html"},
      {"cp ff.pcap $'\\xff.pcap' && {A} -r $'\\xff.pcap' -q -z v5ua,msgs --stats-json f.json", 0, "",
       JSON_PARSES("f.json")},
      // Standard output that cannot be written, in every mode.
      {"{A} {S}/data/demo.pcapng > /dev/full", 1, no_space.c_str(), ""},
      {"{A} -V {S}/data/demo.pcapng > /dev/full", 1, no_space.c_str(), ""},
      {"{A} -T json {S}/data/demo.pcapng > /dev/full", 1, no_space.c_str(), ""},
      {"{A} -j 4 -T ndjson {S}/data/demo.pcapng > /dev/full", 1, no_space.c_str(), ""},
      {"{A} -T fields -e frame.number {S}/data/demo.pcapng > /dev/full", 1, no_space.c_str(), ""},
      {"{A} -q -z v5ua,msgs -z expert {S}/data/demo.pcapng > /dev/full", 1, no_space.c_str(), ""},
      {"{A} -q -z v5ua,msgs --stats-json - {S}/data/demo.pcapng > /dev/full", 1, no_space.c_str(), ""},
      {"echo 01000301 00000008 > p.hex && {A} --hex-file p.hex > /dev/full", 1, no_space.c_str(), ""},
      {"{A} --merge-stats s.json > /dev/full", 1, no_space.c_str(), ""},
      {"{A} --list-fields > /dev/full", 1, no_space.c_str(), ""},
      // A reader that goes away is no error, and is not said.
      {"set -o pipefail; {A} -V {S}/data/demo.pcapng | head -c 1 >/dev/null", 0, "", ""},
      // Control bytes from packets never reach the terminal raw.
      {"{A} -r esc.pcap -q -z v5ua,links -z expert > tables.txt", 0, "",
       "! grep -q $'\\x1b' tables.txt && grep -q -F '\\x1b[2J' tables.txt"},
      {"{A} -r - --expert < esc.pcap > /dev/null 2> lines.txt; s=$?; cat lines.txt >&2; exit $s", 0,
       "v5ua-decode: expert: frame 1: ", "! grep -q $'\\x1b' lines.txt"},
      // Files that cannot be written are refused before any frame is read.
      {"{A} -r ff.pcap --html /nonexistent/r.html", 2,
       "v5ua-decode: /nonexistent/r.html: cannot write the report: No such file or directory\n", ""},
      {"{A} -r ff.pcap -z v5ua,msgs --stats-json /nonexistent/s.json", 2,
       "v5ua-decode: /nonexistent/s.json: cannot write the statistics: No such file or directory\n", ""},
      // A file that fills up on the way (here the file size limit: EFBIG, not
      // the signal) never keeps its final name cut off; a ring file keeps its
      // whole blocks. Nothing temporary is left beside them.
      {"trap '' XFSZ; ulimit -f 100; {A} -q -r many.pcap -w cut.pcapng", 1,
       "recording failed: cut.pcapng: File too large; the file is not kept",
       "[ ! -e cut.pcapng ] && ! ls -a | grep -q '[.]part$'"},
      {"trap '' XFSZ; ulimit -f 100; {A} -q -r many.pcap -w ring.pcap -b filesize:1", 1,
       "File too large; it keeps its first ",
       "f=$(ls ring_*.pcap) && [ $({A} -r $f | wc -l) -gt 100 ] && {A} -r $f >/dev/null"},
      {"trap '' XFSZ; ulimit -f 100; {A} -r many.pcap --html cut.html", 1,
       "cut.html: cannot write the report: File too large", "[ ! -e cut.html ] && ! ls -a | grep -q '[.]part$'"},
      {"trap '' XFSZ; ulimit -f 100; {A} -r many.pcap -T json > cut.json", 1,
       "v5ua-decode: writing standard output: File too large\n", ""},
      // Each decoding thread's plug-in instance is a private copy, which a file
      // size limit can stop: by default the run then decodes on one thread
      // (and says so, on a machine of more than one core); with -j given it
      // is refused.
      {"trap '' XFSZ; (ulimit -f 1; {A} {S}/data/demo.pcapng) | cat > default.txt", 0,
       "", "{A} -j 1 {S}/data/demo.pcapng | cmp - default.txt"},
      {"trap '' XFSZ; ulimit -f 1; {A} -j 4 {S}/data/demo.pcapng > /dev/null", 3,
       "v5ua-decode: cannot decode on 4 threads: ", ""},
      // Option values that used to be taken.
      {"{A} --expert-timeout nan -r ff.pcap", 2, "--expert-timeout: 'nan' is not a number", ""},
      {"{A} -T fields -e frame.number -E separator=$'\xff' -r ff.pcap", 2, "-E: bad setting", ""},
      {"{A} --columns '' -r ff.pcap", 2, "--columns needs at least one column", ""},
      // An endless hex file, and a line longer than any payload.
      {"{A} --hex-file /dev/zero", 1, "v5ua-decode: /dev/zero:1:1: byte 0x00 cannot be part of a hex line", ""},
      {"(echo 01000301 00000008; head -c 17000000 /dev/zero | tr '\\0' 0) | {A} --hex-file -", 1,
       "v5ua-decode: <stdin>:2:16777217: line longer than 16777216 characters", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    const Outcome r = run(c.command);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.stderr_has), std::string::npos) << r.err;
    if (*c.holds) {
      EXPECT_EQ(run(c.holds).status, 0) << c.holds;
    }
  }
}

// The archive tool run on this machine (the Slurm run is archive_test.sh).
TEST_F(Hostile, ArchiveToolTakesWhatItShouldAndNeverNamesACutOffOutputDone) {
  const char *archive = "{S}/tools/cluster/v5ua-archive run --local --analyser {A}";
  // An analyser whose standard output is a full disk when it decodes.
  std::ofstream(dir_ + "/full-disk-analyser")
      << "#!/bin/sh\ncase \"$*\" in *-r*) exec " V5UA_TEST_ANALYSER_PATH " \"$@\" >/dev/full ;; esac\n"
      << "exec " V5UA_TEST_ANALYSER_PATH " \"$@\"\n";
  std::filesystem::permissions(dir_ + "/full-disk-analyser", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  const std::string with_inputs =
      "mkdir -p in && cp {S}/data/demo.pcapng in/UPPER.PCAPNG && ln -sf {S}/data/demo.pcapng in/link.pcap"
      " && echo notes > in/notes.txt && ";
  const Case cases[] = {
      // No analyser options: no empty argument for any file.
      {"{ARCHIVE} --input in --output a1", 0, "", "grep -q '^ok' a1/summary.txt && ! grep -q damaged a1/summary.txt"},
      // Links and upper-case extensions taken; what is not taken is listed.
      {"{ARCHIVE} --input in --output a2", 0, "skipped 1 entr(ies)",
       "[ $(grep -c '^ok' a2/summary.txt) = 2 ] && grep -q '^notes.txt' a2/job/skipped"},
      // -z tables in their own file; the frames' file holds NDJSON only.
      {"{ARCHIVE} --input in --output a3 -- -z v5ua,msgs -z expert", 0, "",
       "! grep -v -q '^{' a3/files/0.ndjson && grep -q '^== v5ua,msgs: by_type' a3/files/0.tables.txt"
       " && grep -q '^=== Expert findings' a3/files/0.tables.txt"},
      // An output that could not be written is not done, and keeps no final name.
      {"{ARCHIVE} --input in --output a4 --analyser {T}/full-disk-analyser", 1, "v5ua-decode could not write its output",
       "[ ! -e a4/files/0.ndjson ] && [ ! -e a4/files/0.done ] && grep -q 'failed' a4/tasks/0.state"
       " && grep -q 'No space left on device' a4/files/0.log"},
  };
  for (const Case &c : cases) {
    std::string command = with_inputs + c.command;
    command.replace(command.find("{ARCHIVE}"), 9, archive);
    if (std::string(c.command).find("--analyser {T}") != std::string::npos)
      command.replace(command.find("--analyser {A}"), 14, "");
    SCOPED_TRACE(command);
    const Outcome r = run(command);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.stderr_has), std::string::npos) << r.err;
    EXPECT_EQ(run(c.holds).status, 0) << c.holds << "\n" << r.err;
  }
}

}  // namespace
