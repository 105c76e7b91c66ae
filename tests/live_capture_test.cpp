// Live capture under load: the bounded queue between the capture thread and
// decoding, and the analyser capturing on loopback while raw sockets send
// generated SCTP packets to 127.0.0.1. Whatever the load, every packet sent is
// either decoded or counted as dropped (how many are dropped at a rate is
// bench/live-load's); a ring of files recorded live holds exactly what was sent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture_source.h"
#include "frame_queue.h"
#include "live_capture.h"
#include "load_sender.h"
#include "ticker.h"

namespace fs = std::filesystem;

namespace {

// ---- The queue and the ticker ----------------------------------------------------------

input::CaptureFrame frame_of(const std::vector<uint8_t> &bytes, int64_t seconds) {
  return {bytes.data(), uint32_t(bytes.size()), uint32_t(bytes.size() + 4), seconds, 7};
}

TEST(FrameQueue, FramesComeOutWholeAndInOrderAcrossManyWraps) {
  live::FrameQueue queue(4096);
  uint32_t pushed = 0, popped = 0;
  input::CaptureFrame out;
  // Sizes that do not divide the ring, so records meet its end at every offset.
  for (int round = 0; round < 500; ++round) {
    for (int k = 0; k < 3; ++k, ++pushed) {
      std::vector<uint8_t> bytes(1 + (pushed * 37) % 700, uint8_t(pushed));
      ASSERT_TRUE(queue.push(frame_of(bytes, pushed))) << "frame " << pushed;
    }
    for (int k = 0; k < 3; ++k, ++popped) {
      ASSERT_EQ(queue.pop(out, 0), live::FrameQueue::Pop::frame);
      ASSERT_EQ(out.seconds, popped);
      ASSERT_EQ(out.captured, 1 + (popped * 37) % 700);
      EXPECT_EQ(out.wire_length, out.captured + 4);
      EXPECT_EQ(out.nanoseconds, 7u);
      EXPECT_TRUE(std::all_of(out.data, out.data + out.captured, [&](uint8_t b) { return b == uint8_t(popped); }));
    }
  }
  EXPECT_EQ(queue.pop(out, 0), live::FrameQueue::Pop::empty);
  queue.close();
  EXPECT_EQ(queue.pop(out, 0), live::FrameQueue::Pop::closed);
  EXPECT_EQ(queue.dropped(), 0u);
}

TEST(FrameQueue, AFullQueueDropsAndCountsWithoutWaitingAndTakesFramesAgainOnceRead) {
  live::FrameQueue queue(4096);
  std::vector<uint8_t> bytes(1000, 1);
  int accepted = 0;
  while (queue.push(frame_of(bytes, accepted))) ++accepted;
  EXPECT_EQ(accepted, 4);  // 1024 bytes a record with its header, in a ring of 4096
  EXPECT_FALSE(queue.push(frame_of(bytes, 99)));
  EXPECT_EQ(queue.dropped(), 2u);
  EXPECT_FALSE(queue.push(frame_of(std::vector<uint8_t>(5000, 1), 99))) << "larger than the ring";
  EXPECT_EQ(queue.dropped(), 3u);
  input::CaptureFrame out;
  ASSERT_EQ(queue.pop(out, 0), live::FrameQueue::Pop::frame);
  ASSERT_EQ(queue.pop(out, 0), live::FrameQueue::Pop::frame);  // hands the first one back
  EXPECT_TRUE(queue.push(frame_of(bytes, 4)));
  EXPECT_EQ(out.seconds, 1);
}

// A consumer that decodes on several threads holds the frames it took in the
// ring: their bytes stay as they were while new frames come, their room is
// free only once given back, and stopping the hold gives back the rest.
TEST(FrameQueue, HeldFramesKeepTheirBytesAndRoomUntilGivenBack) {
  live::FrameQueue queue(4096);
  auto bytes_of = [](int n) { return std::vector<uint8_t>(1000, uint8_t(n)); };
  auto intact = [](const input::CaptureFrame &f, int n) {
    return f.captured == 1000 && std::all_of(f.data, f.data + 1000, [n](uint8_t b) { return b == uint8_t(n); });
  };
  queue.hold();
  for (int n = 0; n < 4; ++n) ASSERT_TRUE(queue.push(frame_of(bytes_of(n), n)));
  input::CaptureFrame first, second;
  ASSERT_EQ(queue.pop(first, 0), live::FrameQueue::Pop::frame);
  const uint64_t after_first = queue.handed_out();
  ASSERT_EQ(queue.pop(second, 0), live::FrameQueue::Pop::frame);
  EXPECT_FALSE(queue.push(frame_of(bytes_of(4), 4))) << "the room of held frames was taken";
  queue.give_back(after_first);
  ASSERT_TRUE(queue.push(frame_of(bytes_of(5), 5)));  // into the first frame's room
  EXPECT_FALSE(queue.push(frame_of(bytes_of(6), 6)));
  EXPECT_TRUE(intact(second, 1)) << "a held frame was overwritten";
  queue.stop_holding();
  input::CaptureFrame out;
  ASSERT_EQ(queue.pop(out, 0), live::FrameQueue::Pop::frame);  // gives back the second frame
  EXPECT_TRUE(intact(out, 2));
  EXPECT_TRUE(queue.push(frame_of(bytes_of(7), 7)));
  EXPECT_EQ(queue.dropped(), 2u);
}

TEST(FrameQueue, AWaitingConsumerWakesForEveryFrameAndForTheEnd) {
  constexpr int64_t FRAMES = 20000;
  live::FrameQueue queue(FRAMES * 96);  // room for all: the consumer waits, the producer never
  std::thread producer([&] {
    std::vector<uint8_t> bytes(64, 0);
    for (int64_t i = 0; i < FRAMES; ++i) queue.push(frame_of(bytes, i));
    queue.close();
  });
  int64_t expected = 0;
  input::CaptureFrame out;
  for (;;) {
    auto pop = queue.pop(out, 10000);
    if (pop == live::FrameQueue::Pop::closed) break;
    if (pop == live::FrameQueue::Pop::frame) {
      ASSERT_EQ(out.seconds, expected++);
    }
  }
  producer.join();
  EXPECT_EQ(expected, FRAMES);
  EXPECT_EQ(queue.dropped(), 0u);
}

TEST(Ticker, DueOncePerPeriodSkippingMissedOnesAndNeverWithoutAPeriod) {
  using namespace std::chrono;
  const auto t0 = steady_clock::time_point{} + hours(1);
  live::Ticker ticker(seconds(10), t0);
  struct Check {
    int at_seconds;
    bool due;
  } checks[] = {{0, false}, {9, false}, {10, true}, {10, false}, {19, false},
                {35, true}, {39, false}, {40, true}, {40, false}};
  for (const auto &c : checks) EXPECT_EQ(ticker.due(t0 + seconds(c.at_seconds)), c.due) << c.at_seconds;
  live::Ticker off(seconds(0), t0);
  EXPECT_FALSE(off.due(t0 + hours(100)));
}

TEST(DropWarnings, AtTheFirstDropThenAtMostOncePerPeriodWhileMoreAreDropped) {
  using namespace std::chrono;
  const auto t0 = steady_clock::time_point{} + hours(1);
  live::DropWarnings warnings(seconds(10));
  struct Check {
    int at_seconds;
    uint64_t dropped;
    bool due;
  } checks[] = {{0, 0, false},  {1, 0, false},  {2, 5, true},   {3, 9, false},   {11, 9, false},
                {12, 9, true},   {13, 10, false}, {30, 10, true}, {45, 10, false}, {60, 11, true}};
  for (const auto &c : checks)
    EXPECT_EQ(warnings.due(t0 + seconds(c.at_seconds), c.dropped), c.due) << c.at_seconds << " s";
}

TEST(LiveCounts, ReportedAtTheEndOneLineEach) {
  live::LiveCounts c{1000, 20, 3, 7};
  EXPECT_EQ(live::counts_report(c),
            "1000 packets captured\n20 packets dropped by kernel\n3 packets dropped by interface\n"
            "7 packets dropped by the analyser's queue\n");
  EXPECT_EQ(live::counts_line(c),
            "1000 packets captured, 30 dropped (kernel 20, interface 3, analyser's queue 7)");
}

// ---- On loopback ---------------------------------------------------------------------------

// Distinct per process and per test, so that runs in parallel (and other
// programs' traffic on lo) stay apart.
uint16_t source_port(int test) { return uint16_t(20000 + (getpid() % 4000) * 10 + test); }

bool loopback_usable(std::string &reason) {
  if (!load_sender::raw_sockets_permitted(reason)) return false;
  auto source = input::CaptureSource::open_live("lo", {}, reason);
  return source != nullptr;
}

// How many of the packets sent have reached the capture point: a capture of
// the test's own on lo with the same filter, never read, whose kernel counts
// (packets that passed the filter, dropped ones included) grow as the kernel
// hands packets to capturing sockets, which it may do well after the senders
// returned. Opened before the analyser's capture, it is later in the kernel's
// list of sockets on lo, so each packet reaches the analyser's socket first.
class ArrivalCount {
 public:
  explicit ArrivalCount(const std::string &filter) {
    input::LiveSettings settings;
    settings.buffer_bytes = 1 << 20;  // never read: its room only has to exist
    source_ = input::CaptureSource::open_live("lo", settings, error_);
    if (source_ && !source_->set_filter(filter, error_)) source_.reset();
    // Packets of other tests may have come before the filter was set.
    if (source_) before_ = source_->kernel_counts().received;
  }
  const std::string &error() const { return error_; }
  // True once `packets` passed the filter since it was set; false if they
  // did not within `bound`.
  bool wait_for(uint64_t packets, std::chrono::milliseconds bound) {
    const auto give_up = std::chrono::steady_clock::now() + bound;
    for (;;) {
      arrived_ = source_->kernel_counts().received - before_;
      if (arrived_ >= packets) return true;
      if (std::chrono::steady_clock::now() >= give_up) return false;
      // The kernel's counters have no event to wait on.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  uint64_t arrived() const { return arrived_; }

 private:
  std::unique_ptr<input::CaptureSource> source_;
  std::string error_;
  uint64_t before_ = 0;
  uint64_t arrived_ = 0;
};

// Before the analyser is interrupted: every packet sent is in its capture's
// buffer (or counted as dropped there).
#define WAIT_FOR_ARRIVAL(count, sent)                                                        \
  ASSERT_TRUE((count).wait_for((sent), std::chrono::seconds(20)))                           \
      << (count).arrived() << " of " << (sent) << " packets reached the capture point"

#define SKIP_WITHOUT_LOOPBACK()                                                                     \
  do {                                                                                              \
    std::string reason;                                                                             \
    if (!loopback_usable(reason))                                                                   \
      GTEST_SKIP() << "raw sockets or capture on lo not permitted here: " << reason;                \
  } while (0)

// The capture thread with a queue too small for the load, read only after
// everything was sent: every packet is either handed out or counted.
TEST(LoopbackLoad, InProcessEveryPacketIsHandedOutOrCounted) {
  SKIP_WITHOUT_LOOPBACK();
  live::LiveOptions options;
  options.interface = "lo";
  options.filter = load_sender::capture_filter(source_port(1));
  options.queue_bytes = 64 << 10;
  ArrivalCount arrivals(options.filter);
  ASSERT_EQ(arrivals.error(), "");
  std::string error;
  auto capture = live::LiveCapture::open(options, error);
  ASSERT_TRUE(capture) << error;
  capture->start();
  load_sender::Sent sent = load_sender::send({5000, 0, 1, source_port(1)});
  ASSERT_EQ(sent.error, "");
  WAIT_FOR_ARRIVAL(arrivals, sent.packets);
  capture->interrupt();
  std::vector<uint32_t> tsns;
  input::CaptureFrame frame;
  for (;;) {
    auto next = capture->next(frame);
    if (next == input::FrameSource::Next::end) break;
    ASSERT_NE(next, input::FrameSource::Next::error) << capture->error_text();
    if (next == input::FrameSource::Next::frame)
      tsns.push_back(load_sender::tsn_of(frame.data, frame.captured, capture->link_type()));
  }
  live::LiveCounts counts = capture->counts();
  EXPECT_GT(counts.queue_dropped, 0u) << "the queue of 64 KiB was expected to overflow";
  EXPECT_EQ(counts.captured + counts.kernel_dropped + counts.interface_dropped, sent.packets);
  EXPECT_EQ(tsns.size(), counts.captured - counts.queue_dropped);
  EXPECT_TRUE(std::is_sorted(tsns.begin(), tsns.end()));
  EXPECT_EQ(std::adjacent_find(tsns.begin(), tsns.end()), tsns.end()) << "a frame handed out twice";
}

// The analyser run as users run it, its standard output in a file and its
// standard error read as it comes.
class AnalyserProcess {
 public:
  explicit AnalyserProcess(std::vector<std::string> arguments) {
    out_path_ = testing::TempDir() + "live_capture_test_" + std::to_string(getpid()) + "_" +
                std::to_string(++counter_) + ".out";
    int err[2];
    if (pipe(err) != 0) return;
    std::vector<std::string> argv{V5UA_TEST_ANALYSER_PATH, "--plugin-dir",
                                  fs::path(V5UA_TEST_PLUGIN_PATH).parent_path().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_ = fork();
    if (pid_ == 0) {
      int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      close(err[0]);
      std::vector<char *> c;
      for (auto &a : argv) c.push_back(a.data());
      c.push_back(nullptr);
      execv(c[0], c.data());
      _exit(127);
    }
    close(err[1]);
    err_fd_ = err[0];
  }
  ~AnalyserProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (err_fd_ >= 0) close(err_fd_);
  }

  // Reads standard error until `text` appears in it; false at its end.
  bool wait_for(const std::string &text) {
    while (err_.find(text) == std::string::npos)
      if (!read_some()) return false;
    return true;
  }
  void interrupt() { kill(pid_, SIGINT); }
  // Interrupts (when asked), reads standard error to its end and waits for the exit.
  int finish(bool interrupt_first) {
    if (interrupt_first) interrupt();
    while (read_some()) {
    }
    int raw = 0;
    waitpid(pid_, &raw, 0);
    pid_ = -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  const std::string &err() const { return err_; }
  std::string out() const {
    std::ifstream in(out_path_);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The number in "N packets SUFFIX" on standard error; -1 when missing.
  int64_t reported(const std::string &suffix) const {
    std::smatch m;
    if (!std::regex_search(err_, m, std::regex("(\\d+) packets " + suffix + "\n"))) return -1;
    return std::stoll(m[1]);
  }
  int64_t reported_drops() const {
    return reported("dropped by kernel") + reported("dropped by interface") +
           reported("dropped by the analyser's queue");
  }

 private:
  bool read_some() {
    char buffer[4096];
    ssize_t n = read(err_fd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    err_.append(buffer, std::size_t(n));
    return true;
  }
  static inline int counter_ = 0;
  pid_t pid_ = -1;
  int err_fd_ = -1;
  std::string out_path_;
  std::string err_;
};

int64_t lines_with(const std::string &text, const std::string &what) {
  int64_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Whatever the rate and the machine's load, every packet sent is decoded or
// reported as dropped: how many are dropped is the machine's (the decode
// rate is a benchmark's), never a bound here. Each decoded packet comes out
// once, and on 8 threads, with the frames held in the capture queue until
// written, the lines still come out in frame order. The order frames are
// captured in is the kernel's (a sender moved to another core can overtake
// its own packets), so the TSNs are checked as a set, not as a sequence.
TEST(LoopbackLoad, AnalyserDecodesOrReportsEveryPacketSent) {
  SKIP_WITHOUT_LOOPBACK();
  struct Case {
    const char *name;
    load_sender::Load load;
    const char *threads;
  } cases[] = {
      {"20,000 a second", {40000, 20000, 1, source_port(2)}, "1"},
      {"as fast as four senders go", {400000, 0, 4, source_port(3)}, "1"},
      {"20,000 a second, -j 8", {40000, 20000, 1, source_port(4)}, "8"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ArrivalCount arrivals(load_sender::capture_filter(c.load.source_port));
    ASSERT_EQ(arrivals.error(), "");
    AnalyserProcess analyser({"-j", c.threads, "--columns", "no,info,sctp.data_tsn", "-i", "lo", "-f",
                              load_sender::capture_filter(c.load.source_port)});
    ASSERT_TRUE(analyser.wait_for("Capturing on lo\n")) << analyser.err();
    load_sender::Sent sent = load_sender::send(c.load);
    ASSERT_EQ(sent.error, "");
    WAIT_FOR_ARRIVAL(arrivals, sent.packets);
    ASSERT_EQ(analyser.finish(true), 0) << analyser.err();
    int64_t decoded = lines_with(analyser.out(), " Data request ");
    int64_t drops = analyser.reported_drops();
    ASSERT_GE(drops, 0) << analyser.err();
    EXPECT_EQ(analyser.reported("captured"), decoded + analyser.reported("dropped by the analyser's queue"));
    EXPECT_EQ(decoded + drops, int64_t(sent.packets)) << analyser.err();
    // A line: the frame's number first, the packet's TSN (i + 1 for packet i) last.
    std::vector<int64_t> numbers, tsns;
    std::istringstream lines(analyser.out());
    for (std::string line; std::getline(lines, line);) {
      if (line.find(" Data request ") == std::string::npos) continue;
      numbers.push_back(std::stoll(line));
      tsns.push_back(std::stoll(line.substr(line.find_last_of(' ') + 1)));
    }
    std::vector<int64_t> in_order(numbers.size());
    std::iota(in_order.begin(), in_order.end(), 1);
    EXPECT_EQ(numbers, in_order) << "frames out of order or missing between captured ones";
    std::sort(tsns.begin(), tsns.end());
    EXPECT_EQ(std::adjacent_find(tsns.begin(), tsns.end()), tsns.end()) << "a packet decoded twice";
    if (!tsns.empty()) {
      EXPECT_GE(tsns.front(), 1);
      EXPECT_LE(tsns.back(), int64_t(sent.packets));
    }
    std::printf("[ %s: sent %llu in %.2f s, decoded %lld, dropped %lld ]\n", c.name,
                static_cast<unsigned long long>(sent.packets), sent.seconds,
                static_cast<long long>(decoded), static_cast<long long>(drops));
  }
}

// A capture thread held up (its recording goes to a pipe nobody reads yet)
// with a kernel buffer of 1 MiB: the kernel drops, and says how many. On
// loopback each packet is counted once, not for its outgoing copy too.
TEST(LoopbackLoad, KernelDropsAreCountedWhenTheCaptureIsHeldUp) {
  SKIP_WITHOUT_LOOPBACK();
  const fs::path fifo = fs::path(testing::TempDir()) / ("live_capture_fifo_" + std::to_string(getpid()));
  fs::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // Open for reading, so that the analyser can open it for writing; read later.
  int held = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(held, 0) << std::strerror(errno);
  const uint16_t port = source_port(8);
  ArrivalCount arrivals(load_sender::capture_filter(port));
  ASSERT_EQ(arrivals.error(), "");
  AnalyserProcess analyser({"-i", "lo", "-q", "-B", "1", "-f", load_sender::capture_filter(port), "-w",
                            fifo.string()});
  ASSERT_TRUE(analyser.wait_for("Capturing on lo\n")) << analyser.err();
  load_sender::Sent sent = load_sender::send({30000, 0, 1, port});
  ASSERT_EQ(sent.error, "");
  WAIT_FOR_ARRIVAL(arrivals, sent.packets);
  analyser.interrupt();
  std::string error;
  auto recorded = input::CaptureSource::open_file("/dev/fd/" + std::to_string(held), error);
  ASSERT_TRUE(recorded) << error;
  std::vector<uint32_t> tsns;
  input::CaptureFrame frame;
  while (recorded->next(frame) == input::FrameSource::Next::frame)
    tsns.push_back(load_sender::tsn_of(frame.data, frame.captured, recorded->link_type()));
  recorded.reset();
  close(held);
  ASSERT_EQ(analyser.finish(false), 0) << analyser.err();
  fs::remove(fifo);
  EXPECT_GT(analyser.reported("dropped by kernel"), 0) << analyser.err();
  EXPECT_EQ(analyser.reported("captured"), int64_t(tsns.size())) << analyser.err();
  EXPECT_EQ(analyser.reported("captured") + analyser.reported("dropped by kernel") +
                analyser.reported("dropped by interface"),
            int64_t(sent.packets))
      << analyser.err();
  EXPECT_TRUE(std::is_sorted(tsns.begin(), tsns.end()));
  EXPECT_EQ(std::adjacent_find(tsns.begin(), tsns.end()), tsns.end()) << "a packet recorded twice";
}

// Recording a ring live, decoding off: the files left hold the last packets
// sent, in order, none twice; -a packets:N stops the capture on its own.
TEST(LoopbackRing, FilesHoldExactlyThePacketsSentInOrder) {
  SKIP_WITHOUT_LOOPBACK();
  struct Case {
    const char *name;
    std::vector<std::string> options;
    uint64_t send;
    bool stops_itself;
    uint32_t first_kept, last_kept;
    std::size_t files;
  } cases[] = {
      // 132 bytes a packet (98 of frame, 2 of padding, 32 of block) after 60 of
      // headers: 1514 packets a file of 0.2 MB; the last 3 of 7 start at 4 * 1514 + 1.
      {"filesize, all kept", {"-b", "filesize:0.2"}, 10000, false, 1, 10000, 7},
      {"filesize, last 3", {"-b", "filesize:0.2", "-b", "files:3"}, 10000, false, 6057, 10000, 3},
      {"-a packets stops it", {"-b", "filesize:0.2", "-a", "packets:4000"}, 6000, true, 1, 4000, 3},
      // Two full files hold 399,816 bytes; 759 packets more make the third 100,248.
      {"-a filesize stops it", {"-b", "filesize:0.2", "-a", "filesize:0.5"}, 6000, true, 1, 3787, 3},
  };
  int test = 4;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dir = fs::path(testing::TempDir()) / ("live_ring_" + std::to_string(getpid()) + "_" + std::to_string(test));
    fs::remove_all(dir);
    fs::create_directories(dir);
    uint16_t port = source_port(test++);
    std::vector<std::string> arguments{"-i", "lo", "-q", "-f", load_sender::capture_filter(port),
                                       "-w", (dir / "ring.pcapng").string()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    ArrivalCount arrivals(load_sender::capture_filter(port));
    ASSERT_EQ(arrivals.error(), "");
    AnalyserProcess analyser(arguments);
    ASSERT_TRUE(analyser.wait_for("Capturing on lo\n")) << analyser.err();
    load_sender::Sent sent = load_sender::send({c.send, 20000, 1, port});
    ASSERT_EQ(sent.error, "");
    if (!c.stops_itself) {
      WAIT_FOR_ARRIVAL(arrivals, sent.packets);
    }
    ASSERT_EQ(analyser.finish(!c.stops_itself), 0) << analyser.err();
    ASSERT_EQ(analyser.reported_drops(), 0) << analyser.err();
    EXPECT_EQ(analyser.out(), "") << "-q prints no frames";

    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(dir)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files.size(), c.files);
    std::vector<uint32_t> tsns;
    for (const auto &file : files) {
      EXPECT_LE(fs::file_size(file), 200000u) << file;
      std::string error;
      auto source = input::CaptureSource::open_file(file.string(), error);
      ASSERT_TRUE(source) << file << ": " << error;
      input::CaptureFrame frame;
      while (source->next(frame) == input::FrameSource::Next::frame)
        tsns.push_back(load_sender::tsn_of(frame.data, frame.captured, source->link_type()));
    }
    std::vector<uint32_t> expected;
    for (uint32_t t = c.first_kept; t <= c.last_kept; ++t) expected.push_back(t);
    EXPECT_EQ(tsns, expected);
  }
}

}  // namespace
