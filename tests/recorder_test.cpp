// Recording to a capture file or a ring of files: the format each name gets,
// the ring's names, rotation by size and by the time packets cover, keeping
// the last N files, and every file read back by libpcap holding exactly the
// packets written, in order, none twice, none split.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "capture_source.h"
#include "recorder.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t LINK_ETHERNET = 1, SNAPLEN = 262144;

// Packet i: 100 bytes whose first four hold i, stamped i / per_second seconds after 1000.
std::vector<uint8_t> packet_bytes(uint32_t i) {
  std::vector<uint8_t> bytes(100, uint8_t(i));
  for (int k = 0; k < 4; ++k) bytes[std::size_t(k)] = uint8_t(i >> (24 - 8 * k));
  return bytes;
}

fs::path fresh_directory(const std::string &name) {
  fs::path dir = fs::path(testing::TempDir()) / ("recorder_test_" + std::to_string(getpid()) + "_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void write_packets(record::Recorder &recorder, uint32_t count, uint32_t per_second) {
  for (uint32_t i = 1; i <= count; ++i) {
    std::vector<uint8_t> bytes = packet_bytes(i);
    ASSERT_TRUE(recorder.write({int64_t(1000 + i / per_second), (i % per_second) * 1000, bytes.data(),
                                uint32_t(bytes.size()), uint32_t(bytes.size())}))
        << recorder.error_text();
  }
  ASSERT_TRUE(recorder.close()) << recorder.error_text();
}

std::vector<fs::path> files_in(const fs::path &dir) {
  std::vector<fs::path> files;
  for (const auto &entry : fs::directory_iterator(dir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

struct ReadBack {
  std::vector<uint32_t> numbers;  // first four bytes of each packet
  std::vector<int64_t> seconds;
  std::string error;
};
ReadBack read_back(const fs::path &file) {
  ReadBack r;
  auto source = input::CaptureSource::open_file(file.string(), r.error);
  if (!source) return r;
  input::CaptureFrame frame;
  for (;;) {
    auto next = source->next(frame);
    if (next == input::FrameSource::Next::error) r.error = source->error_text();
    if (next != input::FrameSource::Next::frame) break;
    if (frame.captured != 100 || frame.wire_length != 100) r.error = "a packet changed length";
    r.numbers.push_back(uint32_t(frame.data[0]) << 24 | uint32_t(frame.data[1]) << 16 |
                        uint32_t(frame.data[2]) << 8 | frame.data[3]);
    r.seconds.push_back(frame.seconds);
  }
  return r;
}

std::string first_bytes(const fs::path &file, std::size_t n) {
  std::string bytes(n, '\0');
  std::FILE *f = std::fopen(file.c_str(), "rb");
  if (!f) return "";
  bytes.resize(std::fread(bytes.data(), 1, n, f));
  std::fclose(f);
  return bytes;
}

TEST(Recording, FormatComesFromTheNameUnlessGiven) {
  struct Case {
    const char *name;
    std::optional<record::Format> given;
    record::Format expected;
  } cases[] = {
      {"out.pcap", {}, record::Format::pcap},
      {"out.cap", {}, record::Format::pcap},
      {"out.pcapng", {}, record::Format::pcapng},
      {"out", {}, record::Format::pcapng},
      {"dir.pcap/out", {}, record::Format::pcapng},
      {"out.pcapng", record::Format::pcap, record::Format::pcap},
      {"out.pcap", record::Format::pcapng, record::Format::pcapng},
  };
  fs::path dir = fresh_directory("format");
  fs::create_directories(dir / "dir.pcap");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    record::RecordOptions options;
    options.path = (dir / c.name).string();
    options.format = c.given;
    auto recorder = record::Recorder::open(options, LINK_ETHERNET, SNAPLEN,
                                           record::TimeResolution::nanosecond, error);
    ASSERT_TRUE(recorder) << error;
    write_packets(*recorder, 3, 1000);
    // The magic numbers: pcap with nanoseconds, or a pcapng section header.
    std::string magic = first_bytes(dir / c.name, 4);
    EXPECT_EQ(magic, c.expected == record::Format::pcap ? std::string("\x4d\x3c\xb2\xa1", 4)
                                                        : std::string("\x0a\x0d\x0d\x0a", 4));
    ReadBack r = read_back(dir / c.name);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.numbers, (std::vector<uint32_t>{1, 2, 3}));
  }
}

TEST(Recording, RingFileNamesNumberAndStampEachFile) {
  // 2026-12-24 13:51:00 UTC, named in the local time zone, here UTC.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(record::ring_file_name("/tmp/out.pcapng", 1, 1798120260), "/tmp/out_00001_20261224135100.pcapng");
  EXPECT_EQ(record::ring_file_name("a.b/out", 123456, 1798120260), "a.b/out_123456_20261224135100");
  EXPECT_EQ(record::ring_file_name("x.pcap", 7, 0), "x_00007_19700101000000.pcap");
}

// Rotation by size and by time, with and without keeping only the last N:
// the number of files, their sizes, and what they hold read back in order.
TEST(Recording, RingRotatesWithoutLosingSplittingOrRepeatingAPacket) {
  struct Case {
    const char *name;
    const char *file;
    uint64_t file_bytes;
    int64_t file_seconds;
    uint64_t keep;
    uint32_t packets, per_second;
    std::size_t files_left;
    uint32_t first_left;  // the first packet in the files left
  } cases[] = {
      // pcapng: 132 bytes a packet, 28 + 32 of headers: 7 packets a file of 1000 bytes.
      {"size, pcapng", "ring.pcapng", 1000, 0, 0, 50, 1000, 8, 1},
      // pcap: 116 bytes a packet after 24 of header: 8 packets a file of 1000 bytes.
      {"size, pcap", "ring.pcap", 1000, 0, 0, 50, 1000, 7, 1},
      {"size, last 3", "ring.pcapng", 1000, 0, 3, 50, 1000, 3, 36},
      // 10 packets a second, files of 2 seconds: packets 1-19, 20-39, 40-50.
      {"duration", "ring.pcapng", 0, 2, 0, 50, 10, 3, 1},
      {"duration, last 2", "ring.pcapng", 0, 2, 2, 50, 10, 2, 20},
      {"files only: one file", "ring.pcapng", 0, 0, 4, 50, 10, 1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dir = fresh_directory("ring");
    record::RecordOptions options;
    options.path = (dir / c.file).string();
    options.file_bytes = c.file_bytes;
    options.file_seconds = c.file_seconds;
    options.keep_files = c.keep;
    std::string error;
    auto recorder = record::Recorder::open(options, LINK_ETHERNET, SNAPLEN,
                                           record::TimeResolution::nanosecond, error);
    ASSERT_TRUE(recorder) << error;
    write_packets(*recorder, c.packets, c.per_second);
    std::vector<fs::path> files = files_in(dir);
    ASSERT_EQ(files.size(), c.files_left);
    std::vector<uint32_t> all;
    uint64_t number = recorder->files_opened() - files.size();
    for (const auto &file : files) {
      ++number;
      std::string prefix = std::string(c.file).substr(0, std::string(c.file).find('.')) + "_" +
                           std::string(5 - std::to_string(number).size(), '0') + std::to_string(number) + "_";
      EXPECT_EQ(file.filename().string().rfind(prefix, 0), 0u) << file;
      EXPECT_EQ(file.extension(), fs::path(c.file).extension());
      if (c.file_bytes) {
        EXPECT_LE(fs::file_size(file), c.file_bytes) << file;
      }
      ReadBack r = read_back(file);
      EXPECT_EQ(r.error, "") << file;
      ASSERT_FALSE(r.numbers.empty()) << file;
      if (c.file_seconds) {
        EXPECT_LT(r.seconds.back() - r.seconds.front(), c.file_seconds) << file;
      }
      all.insert(all.end(), r.numbers.begin(), r.numbers.end());
    }
    std::vector<uint32_t> expected;
    for (uint32_t i = c.first_left; i <= c.packets; ++i) expected.push_back(i);
    EXPECT_EQ(all, expected);
  }
}

TEST(Recording, AFileThatCannotBeCreatedIsNamed) {
  std::string error;
  record::RecordOptions options;
  options.path = "/nonexistent-dir/out.pcapng";
  auto recorder = record::Recorder::open(options, LINK_ETHERNET, SNAPLEN,
                                           record::TimeResolution::nanosecond, error);
  EXPECT_FALSE(recorder);
  EXPECT_NE(error.find("/nonexistent-dir/out.pcapng: No such file or directory"), std::string::npos) << error;
}

}  // namespace
