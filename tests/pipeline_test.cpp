// The pipeline: output on 8 threads byte for byte what it is on one, in every
// mode, over captures whose frames depend on each other (fragments,
// retransmissions, dropped reassemblies) and across batches and files; the
// plug-in's instances independent of each other; a fault in a worker ends
// the run at its frame.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "analyser_run.h"
#include "batch.h"
#include "capture_input.h"
#include "frame_consumers.h"
#include "capture_source.h"
#include "capture_writer.h"
#include "harness.h"
#include "pipeline.h"
#include "plugin_loader.h"
#include "printer.h"
#include "registry.h"

using namespace capture_writer;

namespace {

// ---- Captures ----------------------------------------------------------------------

const Ipv4Address host_a{10, 0, 0, 1}, host_b{10, 0, 0, 2};
const MacAddress mac_a{2, 0, 0, 0, 0, 1}, mac_b{2, 0, 0, 0, 0, 2};
// Key under which the tests look up the decoder in the "sctp.ppi" table; the fault test uses 98
// and 99 so that it leaves this entry alone.
constexpr uint32_t PPI_V5UA = 6;

// The order matters to callers: mixed_frames() splits entry 2, takes the second chunk of a frame
// from entries 0 to 2, and reaches the malformed entry 3 only through i % 4. Insert new messages
// with those indexes in mind.
const std::vector<Bytes> &messages() {
  static const std::vector<Bytes> all{
      testing_support::hex("01 00 03 01 00 00 00 08"),
      testing_support::hex("01 00 09 05 00 00 00 18  00 01 00 08 00 00 00 65"
                           "00 05 00 08 00 03 1f f0"),
      testing_support::hex("01 00 09 01 00 00 00 24  00 01 00 08 00 00 00 65"
                           "00 05 00 08 00 03 1f f0  00 0e 00 0c 48 00 01 02 03 01 85 81"),
      // Claims more parameter bytes than it has: malformed.
      testing_support::hex("01 00 09 01 00 00 00 24  00 01 00 08 00 00 00 65  00 05 00 40"),
  };
  return all;
}

Bytes frame_of(const std::vector<Bytes> &chunks, uint16_t src_port = 2905,
               const std::vector<VlanTag> &vlan_tags = {}) {
  return ethernet(mac_b, mac_a, ethertype::ipv4,
                  ipv4(host_a, host_b, ip_protocol::sctp,
                       sctp_packet(src_port, 10001, 0x11223344, chunks)),
                  vlan_tags);
}

// The sequential stage reads a plain Ethernet frame straight from its bytes
// and leaves a tagged one to the full decoders: pieces of one message in
// both kinds of frame meet in the same reassembly.
const std::vector<VlanTag> tagged{{ethertype::vlan, 7}};

// Takes its argument by value, so the caller's bytes stay whole. The min keeps the size from
// wrapping below zero: dropping 9 from 5 bytes leaves an empty result.
Bytes cut(Bytes bytes, std::size_t drop) {
  bytes.resize(bytes.size() - std::min(drop, bytes.size()));
  return bytes;
}

// Several hundred frames, at least two and a half of the largest batches, so
// that the state between frames crosses batches and workers: fragmented DATA
// and I-DATA messages with other frames between their pieces,
// retransmissions, duplicate fragments, IPv4 fragments, frames cut short and
// malformed messages.
std::vector<Bytes> mixed_frames() {
  std::vector<Bytes> frames;
  const Bytes &long_message = messages()[2];
  const Bytes head(long_message.begin(), long_message.begin() + 12);
  const Bytes middle(long_message.begin() + 12, long_message.begin() + 24);
  const Bytes tail(long_message.begin() + 24, long_message.end());
  uint32_t tsn = 1;
  std::vector<std::pair<uint32_t, Bytes>> later;  // frames due at a later round
  const std::size_t enough = pipeline::Batch::FRAMES_WITHOUT_TEXTS * 5 / 2;
  for (uint32_t i = 0; i < 300 || frames.size() < enough; ++i) {
    const Bytes &m = messages()[i % messages().size()];
    frames.push_back(frame_of({data_chunk(tsn, 0, uint16_t(i), PPI_V5UA, data_flag::complete, m),
                               data_chunk(tsn + 1, 1, uint16_t(i), PPI_V5UA, data_flag::complete,
                                          messages()[(i + 1) % 3])}));
    tsn += 2;
    if (i % 7 == 3) frames.push_back(frames[frames.size() - 3]);  // retransmission
    if (i % 29 == 4)  // a retransmission the full decoders see
      frames.push_back(frame_of({data_chunk(tsn - 2, 0, uint16_t(i), PPI_V5UA,
                                            data_flag::complete, m)},
                                2905, tagged));
    if (i % 11 == 0) {
      // A DATA message in three pieces, rounds apart; now and then a piece twice.
      const uint32_t first = 100000 + i * 3;
      frames.push_back(frame_of({data_chunk(first, 2, 0, PPI_V5UA, data_flag::begin, head)}));
      const Bytes second = frame_of({data_chunk(first + 1, 2, 0, PPI_V5UA, 0, middle)}, 2905,
                                    i % 33 == 0 ? tagged : std::vector<VlanTag>{});
      later.push_back({i + 4, second});
      if (i % 22 == 0) later.push_back({i + 5, second});
      later.push_back({i + 9, frame_of({data_chunk(first + 2, 2, 0, PPI_V5UA, data_flag::end,
                                                   tail)})});
    }
    for (auto &[round, frame] : later)
      if (round == i) frames.push_back(frame);
    if (i % 13 == 5) {
      frames.push_back(frame_of({idata_chunk(tsn, 4, i, PPI_V5UA, data_flag::begin, head)}));
      frames.push_back(
          frame_of({idata_chunk(tsn + 1, 4, i, 1, 0, middle)}, 2906));  // another association
      frames.push_back(frame_of({idata_chunk(tsn + 1, 4, i, 1, data_flag::end, concat({middle, tail}))}));
      tsn += 2;
    }
    if (i % 17 == 9) {
      const Bytes sctp = sctp_packet(
          2905, 10001, 0x11223344,
          {data_chunk(200000 + i, 3, 0, PPI_V5UA, data_flag::complete, long_message)});
      for (const Bytes &piece : ipv4_fragments(host_a, host_b, ip_protocol::sctp, sctp,
                                               uint16_t(0x4000 + i), 24))
        frames.push_back(ethernet(mac_b, mac_a, ethertype::ipv4, piece));
    }
    if (i % 19 == 2) frames.push_back(cut(frames.back(), 9));  // damaged: bytes missing
  }
  return frames;
}

Bytes pcap_of(const std::vector<Bytes> &frames, const CaptureOptions &options = {}) {
  std::vector<Frame> records;
  const uint32_t tenth = options.nanosecond ? 100000007 : 100000;
  for (std::size_t i = 0; i < frames.size(); ++i)
    records.push_back({1700000000 + i / 10, uint32_t(i % 10) * tenth, frames[i]});
  return pcap_file(link_type::ethernet, records, options);
}

uint32_t le32_at(const Bytes &b, std::size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

// Where each record of a (little-endian) pcap file starts.
std::vector<std::size_t> record_offsets(const Bytes &pcap) {
  std::vector<std::size_t> at;
  for (std::size_t i = 24; i + 16 <= pcap.size(); i += 16 + le32_at(pcap, i + 8)) at.push_back(i);
  return at;
}

// The same capture as a big-endian machine writes it.
Bytes other_byte_order(Bytes pcap) {
  auto swap = [&](std::size_t at, std::size_t size) {
    std::reverse(pcap.begin() + long(at), pcap.begin() + long(at + size));
  };
  const std::vector<std::size_t> records = record_offsets(pcap);
  for (std::size_t at : {0, 8, 12, 16, 20}) swap(at, 4);
  swap(4, 2);
  swap(6, 2);
  for (std::size_t r : records)
    for (std::size_t field = 0; field < 4; ++field) swap(r + 4 * field, 4);
  return pcap;
}

// Record `index` claims a length no capture has.
Bytes with_bad_length(Bytes pcap, std::size_t index) {
  const std::size_t at = record_offsets(pcap).at(index) + 8;
  for (std::size_t i = 0; i < 4; ++i) pcap[at + i] = i == 3 ? 0x7f : 0xff;
  return pcap;
}

// The process id keeps test programs running at the same time from overwriting each other's files.
std::string temp_path(const std::string &name) {
  return testing::TempDir() + "pipeline_test_" + std::to_string(getpid()) + "_" + name;
}

std::string write_file(const std::string &path, const Bytes &bytes) {
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes it,
  // so the file can be read as soon as the path is returned.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

struct Files {
  std::string mixed, truncated, folder, nanoseconds_other_order_gzip, bad_length;
};

// Written once for the whole program.
const Files &files() {
  static const Files f = [] {
    Files made;
    const Bytes mixed = pcap_of(mixed_frames());
    made.mixed = write_file(temp_path("mixed.pcap"), mixed);
    // Ends inside a record.
    made.truncated = write_file(temp_path("truncated.pcap"), cut(mixed, mixed.size() / 3));
    made.nanoseconds_other_order_gzip =
        write_file(temp_path("mixed-nanoseconds-big-endian.pcap.gz"),
                   gzip(other_byte_order(pcap_of(mixed_frames(), {.nanosecond = true}))));
    made.bad_length = write_file(temp_path("bad-length.pcap"), with_bad_length(mixed, 200));
    made.folder = temp_path("folder");
    std::filesystem::create_directories(made.folder);
    write_file(made.folder + "/b.pcap", cut(pcap_of(mixed_frames()), 77));
    write_file(made.folder + "/a.pcap", pcap_of({frame_of({data_chunk(
                                            7, 0, 0, PPI_V5UA, data_flag::complete,
                                            messages()[1])})}));
    return made;
  }();
  return f;
}

// ---- Running the analyser ------------------------------------------------------------

using Outcome = testing_support::AnalyserRun;

Outcome run(const std::string &args, const std::string &stdin_file = "/dev/null") {
  return testing_support::run_analyser(args, {.stdin_path = stdin_file});
}

// Where two runs part: status, then the first differing line of each stream.
std::string first_difference(const Outcome &a, const Outcome &b) {
  std::ostringstream s;
  if (a.status != b.status) s << "status " << a.status << " vs " << b.status << "\n";
  for (const auto &[name, x, y] : {std::tuple{"stdout", &a.out, &b.out}, std::tuple{"stderr", &a.err, &b.err}}) {
    if (*x == *y) continue;
    const std::size_t at = std::mismatch(x->begin(), x->end(), y->begin(), y->end()).first - x->begin();
    const std::size_t line = x->rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = line == std::string::npos ? 0 : line + 1;
    s << name << " (" << x->size() << " vs " << y->size() << " bytes) first differs at byte " << at
      << ":\n-j 1: " << x->substr(from, at - from + 200) << "\n-j 8: " << y->substr(from, at - from + 200)
      << "\n";
  }
  return s.str();
}

// The output modes (the delta time reads the frame before in the stream,
// which a worker does not see), and a display filter with and without a
// count of printed frames (the writer stops the run at the count); the
// statistics, counted per thread and merged.
const char *const MODES[] = {"",
                             "-V",
                             "-x",
                             "-V -x",
                             "-T json",
                             "-T json -x",
                             "-T ndjson",
                             "-t d -T fields -e frame.number -e col.time -e sctp.data_tsn",
                             "-Y v5ua -c 150",
                             "-q -z v5ua,msgs -z sctp,assoc -z io,stat,0.5",
                             "-T json -Y \"sctp.data_tsn > 200\""};

// One set of captures to analyse. The args follow the mode on the command line, and stdin_file
// matters when they contain "-r -".
struct Input {
  const char *name;
  std::string args;
  std::string stdin_file = "/dev/null";
  // What -V must show, so the input is known to reach the paths it is for.
  std::vector<std::string> shows;
  // Non-empty also means that exit status 1 is expected instead of 0.
  std::string error;  // in stderr
};

std::vector<Input> inputs() {
  const Files &f = files();
  const std::string demo = std::string(V5UA_TEST_SOURCE_DIR) + "/data/demo.pcapng";
  return {
      {"demo", "-r " + demo, "/dev/null", {"V5UA"}, ""},
      {"mixed",
       "-r " + f.mixed,
       "/dev/null",
       {"[Retransmission: TSN", "IPv4 fragments (", "[Reassembled SCTP message", "802.1Q Virtual LAN",
        "[Duplicate fragment", "[Malformed Packet", "message not complete yet"},
       ""},
      {"mixed, reassembly bound", "--max-reassembly-bytes 30 -r " + f.mixed, "/dev/null",
       {"[Reassembly memory limit: dropped"}, ""},
      {"truncated end", "-r " + f.truncated, "/dev/null", {"V5UA"}, "damaged capture at frame"},
      {"stdin", "-r -", f.mixed, {"[Retransmission: TSN"}, ""},
      {"nanoseconds, big endian, gzip, on stdin", "-r -", f.nanoseconds_other_order_gzip,
       {"[Retransmission: TSN", "[Reassembled SCTP message", "IPv4 fragments ("}, ""},
      // The rest of the work goes on: the next file is read.
      {"a bad record length mid-file", "-r " + f.bad_length + " -r " + f.mixed, "/dev/null",
       {"[Reassembled SCTP message"},
       f.bad_length + ": damaged capture at frame 201, byte offset " +
           std::to_string(record_offsets(pcap_of(mixed_frames())).at(200)) +
           ": invalid packet capture length 2147483647, bigger than snaplen of 262144\n"},
      {"several files",
       "-r " + f.truncated + " -r " + demo + " -r " + f.folder + "/ -r " + f.folder +
           "/missing.pcap -r " + f.mixed,
       "/dev/null",
       {"[Reassembled SCTP message"},
       "missing.pcap"},
  };
}

TEST(Pipeline, EightThreadsWriteWhatOneWritesInEveryMode) {
  for (const Input &input : inputs()) {
    const Outcome shown = run("-V " + input.args, input.stdin_file);
    for (const std::string &text : input.shows)
      EXPECT_NE(shown.out.find(text), std::string::npos) << input.name << " lacks " << text;
    if (!input.error.empty()) {
      EXPECT_NE(shown.err.find(input.error), std::string::npos) << input.name << ": " << shown.err;
    }
    for (const char *mode : MODES) {
      const Outcome one = run(std::string(mode) + " -j 1 " + input.args, input.stdin_file);
      const Outcome eight = run(std::string(mode) + " -j 8 " + input.args, input.stdin_file);
      if (std::string_view(mode).find("-c") == std::string_view::npos) {
        // (a count of printed frames may stop the run before the error)
        EXPECT_EQ(one.status, input.error.empty() ? 0 : 1) << input.name << " " << mode << one.err;
      }
      EXPECT_FALSE(one.out.empty()) << input.name << " " << mode;
      EXPECT_TRUE(one == eight) << input.name << ", mode \"" << mode << "\": -j 8 differs\n"
                                << first_difference(one, eight);
    }
  }
}

// The modes that write a file of their own: the file at -j 8 is the one -j 1
// writes (the report decodes on one thread but for the expert view's first
// pass; -w with a display filter records the frames shown).
TEST(Pipeline, EightThreadsWriteTheFilesOneWrites) {
  const std::string demo = std::string(V5UA_TEST_SOURCE_DIR) + "/data/demo.pcapng";
  struct Mode {
    const char *args;  // the file's path follows
    const char *suffix;
  };
  const Mode modes[] = {
      {"-q --html", ".html"},
      {"-w", ".pcapng"},
      {"-Y \"sctp.data_tsn > 200\" -w", ".pcap"},
      {"-q -z v5ua,msgs -z expert --stats-json", ".json"},
  };
  for (const std::string &capture : {files().mixed, demo}) {
    for (const Mode &m : modes) {
      const std::string path = temp_path(std::string("written") + m.suffix);
      std::string written[2];
      for (int i = 0; i < 2; ++i) {
        std::remove(path.c_str());
        const Outcome r = run(std::string(i ? "-j 8 " : "-j 1 ") + m.args + " " + path + " -r " + capture);
        EXPECT_EQ(r.status, 0) << m.args << "\n" << r.err;
        written[i] = testing_support::read_file(path);
      }
      EXPECT_FALSE(written[0].empty()) << m.args;
      EXPECT_TRUE(written[0] == written[1]) << capture << ", " << m.args << ": -j 8 wrote another file";
      std::remove(path.c_str());
    }
  }
}

TEST(Pipeline, SeveralFilesAreOneStreamInTheirOrder) {
  const Files &f = files();
  // The frame in a.pcap has TSN 7, which occurs in the mixed capture as well, in the same
  // association. Decoded text may therefore differ from a run on the mixed file alone, and only
  // line numbers and the line count are compared.
  const Outcome both = run("-j 4 -r " + f.folder + "/a.pcap -r " + f.mixed);
  const Outcome mixed = run("-r " + f.mixed);
  ASSERT_EQ(both.status, 0) << both.err;
  // The first file's one frame, then the second's numbered on from 2.
  EXPECT_EQ(both.out.substr(0, both.out.find('\n')).find("     1 "), 0u) << both.out;
  // Relies on the default mode printing one line per frame, so the text after the first newline is
  // frame 2.
  const std::size_t second = both.out.find('\n') + 1;
  EXPECT_EQ(both.out.substr(second, 7), "     2 ");
  EXPECT_EQ(std::count(both.out.begin(), both.out.end(), '\n'),
            std::count(mixed.out.begin(), mixed.out.end(), '\n') + 1);
}

// A mode that decodes on one thread whatever -j asks says so once, on
// standard error; every other mode runs on the threads asked for (the notice
// comes from the same decision pipeline::run takes, so --sqlite here also
// holds the store's run to its threads).
TEST(Pipeline, AModeOnOneThreadSaysSoOnceWhenJAsksForMore) {
  const std::string demo = std::string(V5UA_TEST_SOURCE_DIR) + "/data/demo.pcapng";
  const std::string report = temp_path("notice.html"), db = temp_path("notice.db");
  const std::string html = "v5ua-decode: --html decodes on one thread; ";
  struct Case {
    std::string args, stdin_file, notice;  // notice: "" for none
  };
  const Case cases[] = {
      {"-j 8 -q -r " + demo + " -r " + demo + " --html " + report, "/dev/null",
       html + "-j 8 speeds up only the expert view's first pass"},
      {"-j 8 -q -r - --html " + report, demo, html + "-j 8 has no effect"},
      {"-j 0 --hex \"01 00 03 01 00 00 00 08\"", "/dev/null",
       pipeline::threads_for_cores() > 1 ? "v5ua-decode: --hex decodes on one thread; -j 0 has no effect"
                                         : ""},
      {"-j 4 --hex-file -", "/dev/null", "v5ua-decode: --hex-file decodes on one thread; -j 4 has no effect"},
      {"-q -r " + demo + " --html " + report, "/dev/null", ""},  // -j not given
      {"-j 1 -q -r " + demo + " --html " + report, "/dev/null", ""},
      {"-j 8 -q -r " + demo + " --sqlite " + db, "/dev/null", ""},
      {"-j 8 -q -r " + demo + " -z v5ua,msgs --expert", "/dev/null", ""},
      {"-j 8 -q -r " + demo, "/dev/null",
       "v5ua-decode: -q reads the frames on one thread without decoding them; -j 8 has no effect"},
      {"-j 8 -q -r " + demo + " -w " + temp_path("notice.pcapng"), "/dev/null",
       "v5ua-decode: -q reads the frames on one thread without decoding them; -j 8 has no effect"},
      {"-j 8 -r " + demo + " -T json", "/dev/null", ""},
  };
  for (const Case &c : cases) {
    std::remove(db.c_str());
    const Outcome r = run(c.args, c.stdin_file);
    EXPECT_EQ(r.status, 0) << c.args << "\n" << r.err;
    std::string notices;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
      if (line.find("one thread") != std::string::npos) notices += line;
    EXPECT_EQ(notices, c.notice) << c.args;
  }
  std::remove(report.c_str());
  std::remove(db.c_str());
  std::remove(temp_path("notice.pcapng").c_str());
}

// The reader runs ahead of the writer: a file it could not open after the
// last printed frame was never reported, so it does not count.
TEST(Pipeline, AFileBeyondTheCountOfPrintedFramesDoesNotCount) {
  const Files &f = files();
  for (const char *threads : {"-j 1", "-j 8"}) {
    const Outcome r = run(std::string(threads) + " -Y frame -c 1 -r " + f.folder + "/a.pcap -r " + f.folder +
                          "/missing.pcap");
    EXPECT_EQ(r.status, 0) << threads << ": " << r.err;
    EXPECT_EQ(r.err, "") << threads;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << threads;
  }
}

// ---- Plug-in instances ---------------------------------------------------------------

loader::LoadReport &plugin_with_instances(int32_t count) {
  // The report is kept between calls, so the plug-in is loaded once and later tests ask for
  // instances on the same report.
  static loader::LoadReport report = [] {
    testing_support::load_analyser_and_plugin();
    loader::LoadReport r;
    r.loaded.push_back(testing_support::loaded_plugin());
    return r;
  }();
  const std::string problem = loader::load_instances(report, count);
  // ADD_FAILURE rather than an ASSERT macro, which needs a function returning void. The calling
  // test goes on after the failure is recorded.
  if (!problem.empty()) ADD_FAILURE() << problem;
  return report;
}

std::vector<Bytes> demo_payloads() {
  std::ifstream in(std::string(V5UA_TEST_SOURCE_DIR) + "/data/demo-payloads.hex");
  std::vector<Bytes> out;
  // One payload in hex per line; blank lines and lines starting with # are skipped. A file that
  // cannot be opened gives an empty list, which the caller's size check catches.
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') out.push_back(testing_support::hex(line));
  return out;
}

// Each payload's tree and columns, decoded by instance (i mod instances).
std::vector<std::string> decode_spread(const std::vector<Bytes> &payloads, int32_t instances) {
  host_dissector *v5ua = model::registry().find_table("sctp.ppi")->lookup(PPI_V5UA);
  std::vector<model::Packet> packets(static_cast<std::size_t>(instances));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    for (model::ItemTree tree : {model::ItemTree::built, model::ItemTree::none}) {
      model::Packet &p = packets[i % std::size_t(instances)];
      p.instance = int32_t(i % std::size_t(instances));
      p.begin(i + 1, tree);
      host_buffer *b = model::make_buffer(&p, payloads[i].data(), int32_t(payloads[i].size()));
      model::call_dissector(v5ua, b, &p.pinfo, p.root);
      out.push_back(p.columns.text[COLUMN_PROTOCOL] + "|" + p.columns.text[COLUMN_INFO] + "\n" +
                    (tree == model::ItemTree::built ? testing_support::dump_tree(p.root) : ""));
    }
  }
  return out;
}

TEST(PluginInstances, EachHasItsOwnCodeAndTheSameRegistryEntries) {
  plugin_with_instances(8);
  const host_dissector *v5ua = model::registry().find_table("sctp.ppi")->lookup(PPI_V5UA);
  // Seven, not eight: instance 0 is the dissector's own entry, and the list holds the additional
  // ones.
  ASSERT_EQ(v5ua->instances.size(), 7u);
  std::vector<dissector_entry> entries{v5ua->entry};
  for (int32_t i = 1; i < 8; ++i) entries.push_back(v5ua->entry_for(i));
  // std::unique only finds equal neighbours, hence the sort. It returns end() exactly when the
  // eight entries differ.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(std::unique(entries.begin(), entries.end()), entries.end())
      << "two instances share their code, and so their statics";
  // Nothing registered twice: one "v5ua" protocol.
  int v5ua_protocols = 0;
  for (std::size_t id = 0; id < model::registry().size(); ++id)
    v5ua_protocols += model::registry().field(int32_t(id)).filter_name == "v5ua";
  EXPECT_EQ(v5ua_protocols, 1);
}

TEST(PluginInstances, WhichInstanceDecodesAMessageDoesNotChangeIt) {
  plugin_with_instances(8);
  const std::vector<Bytes> payloads = demo_payloads();
  // With at least 17 payloads, each of the eight instances decodes two or more, so state left by
  // an earlier message has a chance to show.
  ASSERT_GT(payloads.size(), 16u);
  const std::vector<std::string> one = decode_spread(payloads, 1);
  const std::vector<std::string> eight = decode_spread(payloads, 8);
  ASSERT_EQ(one.size(), eight.size());
  for (std::size_t i = 0; i < one.size(); ++i) EXPECT_EQ(one[i], eight[i]) << "payload " << i / 2;
}

// ---- A fault in a worker ---------------------------------------------------------------

constexpr uint64_t FAULTY_FRAME = 150;

// Decoders with a bug: they throw (not a bounds error) in one frame.
void throws_runtime_error(host_buffer *, packet_info *pinfo, host_node *) {
  if (pinfo->number == FAULTY_FRAME) throw std::runtime_error("a bug");
}
// An int does not derive from std::exception, so only a catch-all handler can stop it; the message
// then has no text to quote.
void throws_int(host_buffer *, packet_info *pinfo, host_node *) {
  if (pinfo->number == FAULTY_FRAME) throw 7;
}

TEST(Pipeline, AFaultInAWorkerEndsTheRunAtItsFrameWithEveryFrameBefore) {
  testing_support::load_analyser_and_plugin();
  // As many instances as the largest thread count used below.
  plugin_with_instances(4);
  struct Case {
    uint32_t ppi;
    dissector_entry decoder;
    const char *says;
  };
  const Case cases[] = {{99, &throws_runtime_error, "a bug"},
                        {98, &throws_int, "an exception of an unknown type"}};
  for (const Case &c : cases) {
    // The registry is global to the process and the entry stays after the test. A separate key per
    // case keeps the two decoders apart.
    model::registry().table("sctp.ppi").attach(
        c.ppi, model::registry().register_dissector("faulty", c.decoder, -1));
    std::vector<Bytes> frames;
    // Index i becomes frame i + 1, so the fault is at i = 149 with 250 good frames behind it.
    // Workers may already have decoded some of those when the fault occurs, and none may be
    // printed.
    for (uint32_t i = 0; i < 400; ++i)
      frames.push_back(
          frame_of({data_chunk(i + 1, 0, 0, c.ppi, data_flag::complete, messages()[0])}));
    const Bytes capture = pcap_of(frames);
    for (int32_t threads : {1, 4}) {
      std::string error;
      std::vector<std::unique_ptr<input::CaptureSource>> sources;
      sources.push_back(input::CaptureSource::open_memory(capture.data(), capture.size(), error));
      app::CaptureInput in(std::move(sources), {"faulty.pcap"});
      char *text = nullptr;
      std::size_t size = 0;
      // The text and size become valid only once the stream is flushed or closed, and the buffer
      // then belongs to the caller.
      std::FILE *stream = open_memstream(&text, &size);
      // Hides the function messages() from here on, so the frames have to be built before this
      // point.
      std::string messages;
      bool ok = true;
      {
        // The inner block ends the printer's life before the stream it writes to is closed.
        output::Printer printer(stream, {});
        app::PrinterOutput output(printer, &messages);
        pipeline::Settings settings;
        settings.threads = threads;
        ok = pipeline::run(in, settings, {app::printing_consumer(printer)}, output);
      }
      // Must come before the text is read: closing sets the final pointer and size. The string
      // copies the bytes, after which the buffer can be freed.
      std::fclose(stream);
      const std::string out(text, size);
      std::free(text);
      EXPECT_FALSE(ok);
      EXPECT_EQ(messages, std::string("v5ua-decode: internal error while decoding frame 150: ") +
                              c.says + "\n");
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 149) << threads << " threads";
      // Searching from size - 2 skips the newline that ends the output and finds the one before
      // the last line. If there is none, npos + 1 is 0 and the whole output is taken.
      const std::string last_line = out.substr(out.rfind('\n', out.size() - 2) + 1);
      EXPECT_EQ(last_line.substr(0, 7), "   149 ") << threads << " threads";
    }
  }
}

// An input that keeps its frames where they are until given back, as a live
// capture's queue does: each frame in a buffer of its own, overwritten the
// moment it is given back, so that a frame decoded or written after that
// shows in the output.
class HoldingInput : public pipeline::Input {
 public:
  explicit HoldingInput(pipeline::Input &inner) : inner_(inner) {}
  Next next(dissectors::FrameRecord &frame, std::string &message) override {
    const Next next = inner_.next(frame, message);
    if (next == Next::frame && holding_) {
      std::lock_guard<std::mutex> lock(mutex_);
      held_.emplace_back(frame.data, frame.data + frame.captured);
      frame.data = held_.back().data();
      handed_out_.store(held_.size());
    }
    return next;
  }
  bool hold() override { return holding_ = true; }
  void release() override { holding_ = false; }
  uint64_t handed_out() const override { return handed_out_.load(); }
  void give_back(uint64_t position) override {
    std::lock_guard<std::mutex> lock(mutex_);
    in_order_ &= position >= given_back_ && position <= handed_out_.load();
    for (; given_back_ < position && given_back_ < held_.size(); ++given_back_)
      std::fill(held_[given_back_].begin(), held_[given_back_].end(), 0xEE);
  }
  uint64_t given_back() const { return given_back_; }
  bool in_order() const { return in_order_; }

 private:
  pipeline::Input &inner_;
  bool holding_ = false;
  std::mutex mutex_;
  std::deque<std::vector<uint8_t>> held_;  // references stay valid as it grows
  std::atomic<uint64_t> handed_out_{0};
  uint64_t given_back_ = 0;
  bool in_order_ = true;
};

// Frames held by the input (live) decode on 8 threads to what one thread
// writes from a copy, and each is given back once written, in order.
TEST(Pipeline, FramesTheInputHoldsAreGivenBackOnlyOnceWritten) {
  testing_support::load_analyser_and_plugin();
  plugin_with_instances(8);
  const Bytes capture = pcap_of(mixed_frames());
  auto decode = [&](int32_t threads, bool *held_in_order, uint64_t *given_back) {
    std::string error;
    std::vector<std::unique_ptr<input::CaptureSource>> sources;
    sources.push_back(input::CaptureSource::open_memory(capture.data(), capture.size(), error));
    app::CaptureInput in(std::move(sources), {"mixed.pcap"});
    HoldingInput holding(in);
    char *text = nullptr;
    std::size_t size = 0;
    std::FILE *stream = open_memstream(&text, &size);
    {
      output::PrintOptions options;
      options.format = output::Format::tree;
      output::Printer printer(stream, options);
      app::PrinterOutput output(printer);
      pipeline::Settings settings;
      settings.threads = threads;
      EXPECT_TRUE(pipeline::run(holding, settings, {app::printing_consumer(printer)}, output));
    }
    std::fclose(stream);
    std::string out(text, size);
    std::free(text);
    if (held_in_order) *held_in_order = holding.in_order();
    if (given_back) *given_back = holding.given_back();
    return out;
  };
  const std::string one = decode(1, nullptr, nullptr);
  bool in_order = false;
  uint64_t given_back = 0;
  const std::string eight = decode(8, &in_order, &given_back);
  EXPECT_NE(one.find("[Reassembled SCTP message"), std::string::npos);
  EXPECT_TRUE(one == eight) << "-j 8 over held frames differs from -j 1";
  EXPECT_TRUE(in_order);
  EXPECT_EQ(given_back, mixed_frames().size());
}

}  // namespace
