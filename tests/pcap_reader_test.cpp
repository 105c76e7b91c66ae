// Plain pcap files are framed by the analyser's own reader, the rest by
// libpcap. libpcap is the reference: over a table of files, sound and
// damaged, both readers hand out the same frames from the same offsets and
// stop with the same error at the same place.
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <cstdio>
#include <string>
#include <vector>

#include "capture_source.h"
#include "capture_writer.h"
#include "link_types.h"

namespace {

using capture_writer::Bytes;

struct Record {
  uint32_t seconds = 1000;
  uint32_t fraction = 0;
  uint32_t captured = 0;  // as written in the record's header
  uint32_t wire = 0;      // 0: the captured length
  std::size_t present = SIZE_MAX;  // data bytes actually there (damage); SIZE_MAX: `captured`
};

struct Layout {
  bool big_endian = false;
  bool nanoseconds = false;
  uint32_t snaplen = 262144;
  uint32_t link_type = 1;
  uint16_t minor = 4;
};

void put32(Bytes &b, uint32_t v, bool big) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (big ? 24 - 8 * i : 8 * i)));
}
void put16(Bytes &b, uint16_t v, bool big) {
  b.push_back(uint8_t(big ? v >> 8 : v));
  b.push_back(uint8_t(big ? v : v >> 8));
}

// A pcap file with each record's bytes counting up from its number; the
// last record may be cut anywhere, even inside its header (`cut`: bytes
// taken off the end).
Bytes pcap_bytes(const Layout &l, const std::vector<Record> &records, std::size_t cut = 0) {
  Bytes b;
  put32(b, l.nanoseconds ? 0xa1b23c4d : 0xa1b2c3d4, l.big_endian);
  put16(b, 2, l.big_endian);
  put16(b, l.minor, l.big_endian);
  put32(b, 0, l.big_endian);
  put32(b, 0, l.big_endian);
  put32(b, l.snaplen, l.big_endian);
  put32(b, l.link_type, l.big_endian);
  uint8_t n = 0;
  for (const Record &r : records) {
    put32(b, r.seconds, l.big_endian);
    put32(b, r.fraction, l.big_endian);
    put32(b, r.captured, l.big_endian);
    put32(b, r.wire ? r.wire : r.captured, l.big_endian);
    const std::size_t present = r.present == SIZE_MAX ? r.captured : r.present;
    ++n;
    for (std::size_t i = 0; i < present; ++i) b.push_back(uint8_t(n + i));
  }
  b.resize(b.size() - cut);
  return b;
}

struct Reading {
  struct Got {
    int64_t offset;  // where the record started
    int64_t seconds;
    uint32_t nanoseconds, captured, wire;
    Bytes bytes;
    bool operator==(const Got &) const = default;
  };
  std::vector<Got> frames;
  int64_t error_offset = -1;
  std::string error;
  int link_type = -1;
};

void PrintTo(const Reading::Got &g, std::ostream *os) {
  *os << "{at " << g.offset << ", " << g.seconds << "." << g.nanoseconds << ", " << g.captured
      << "/" << g.wire << " bytes}";
}

Reading through_libpcap(const Bytes &file, const std::string &filter = "") {
  Reading r;
  std::FILE *f = fmemopen(const_cast<uint8_t *>(file.data()), file.size(), "rb");
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  pcap_t *p = pcap_fopen_offline_with_tstamp_precision(f, PCAP_TSTAMP_PRECISION_NANO, errbuf);
  if (!p) {
    r.error = errbuf;
    std::fclose(f);
    return r;
  }
  r.link_type = pcap_datalink(p);
  bpf_program program{};
  if (!filter.empty()) {
    if (pcap_compile(p, &program, filter.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0 ||
        pcap_setfilter(p, &program) != 0) {
      r.error = pcap_geterr(p);
      pcap_close(p);
      return r;
    }
    pcap_freecode(&program);
  }
  for (;;) {
    const int64_t at = ftello(pcap_file(p));
    pcap_pkthdr *h = nullptr;
    const u_char *data = nullptr;
    const int status = pcap_next_ex(p, &h, &data);
    if (status == 1) {
      r.frames.push_back({at, int64_t(h->ts.tv_sec), uint32_t(h->ts.tv_usec), h->caplen, h->len,
                          Bytes(data, data + h->caplen)});
      continue;
    }
    if (status != PCAP_ERROR_BREAK) {
      r.error = pcap_geterr(p);
      r.error_offset = at;
    }
    break;
  }
  pcap_close(p);
  return r;
}

Reading through_analyser(const Bytes &file, bool &framed_here, const std::string &filter = "") {
  Reading r;
  auto source = input::CaptureSource::open_memory(file.data(), file.size(), r.error);
  if (!source || !source->set_filter(filter, r.error)) return r;
  framed_here = source->framed_here();
  r.link_type = source->link_type();
  input::CaptureFrame frame;
  for (;;) {
    const int64_t at = source->offset();
    const auto next = source->next(frame);
    if (next == input::FrameSource::Next::frame) {
      r.frames.push_back({at, frame.seconds, frame.nanoseconds, frame.captured, frame.wire_length,
                          Bytes(frame.data, frame.data + frame.captured)});
      continue;
    }
    if (next == input::FrameSource::Next::error) {
      r.error = source->error_text();
      r.error_offset = at;
    }
    break;
  }
  return r;
}

TEST(PcapReader, FramesWhatLibpcapFramesAndStopsWhereItStops) {
  const std::vector<Record> three = {{1000, 5, 60}, {1001, 999999, 1500}, {1002, 0, 42, 9000}};
  std::vector<Record> many;  // past the reader's first block of 1 MiB
  for (uint32_t i = 0; i < 900; ++i) many.push_back({2000 + i, i, 1400 + i % 7});
  const struct {
    const char *name;
    Bytes file;
    bool framed_here;
  } cases[] = {
      {"microseconds, little endian", pcap_bytes({}, three), true},
      {"microseconds, big endian", pcap_bytes({.big_endian = true}, three), true},
      {"nanoseconds, big endian", pcap_bytes({.big_endian = true, .nanoseconds = true}, three),
       true},
      {"nanoseconds, little endian", pcap_bytes({.nanoseconds = true}, three), true},
      // Seconds past 2^31 and a fraction past a second, as a damaged header has them.
      {"times out of range", pcap_bytes({}, {{0x80000001u, 4294967u, 10}, {0xffffffffu, 0xffffffffu, 10}}),
       true},
      {"records longer than the snapshot length are cut",
       pcap_bytes({.snaplen = 64}, {{1, 0, 100}, {2, 0, 64}, {3, 0, 30}}), true},
      {"snapshot length 0 means the most", pcap_bytes({.snaplen = 0}, three), true},
      {"raw IP link type", pcap_bytes({.link_type = 101}, three), true},
      {"records across the first block", pcap_bytes({}, many), true},
      {"no records", pcap_bytes({}, {}), true},
      {"last record's header cut", pcap_bytes({}, three, 42 + 11), true},
      {"last record's data cut", pcap_bytes({}, three, 20), true},
      {"cut inside the part beyond the snapshot length",
       pcap_bytes({.snaplen = 64}, {{1, 0, 100}, {2, 0, 100, 0, 80}}), true},
      {"cut inside the kept part beyond the snapshot length",
       pcap_bytes({.snaplen = 64}, {{1, 0, 100}, {2, 0, 100, 0, 50}}), true},
      {"a length beyond sense mid-file",
       pcap_bytes({}, {{1, 0, 60}, {2, 0, 0x7fffffffu, 0, 64}, {3, 0, 60}}), true},
      {"a length beyond the snapshot length but within the most",
       pcap_bytes({.snaplen = 100}, {{1, 0, 60}, {2, 0, 300000, 0, 64}}), true},
      // Left to libpcap: another version, a link type the analyser does not
      // decode, pcapng.
      {"version 2.3", pcap_bytes({.minor = 3}, three), false},
      {"another link type", pcap_bytes({.link_type = 147}, three), false},
      {"pcapng", capture_writer::pcapng_file(1, {{1, 2, Bytes(60, 7)}, {3, 4, Bytes(70, 8)}}), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Reading expected = through_libpcap(c.file);
    bool framed_here = false;
    const Reading got = through_analyser(c.file, framed_here);
    EXPECT_EQ(framed_here, c.framed_here);
    EXPECT_EQ(got.frames, expected.frames);
    EXPECT_EQ(got.error, expected.error);
    EXPECT_EQ(got.error_offset, expected.error_offset);
    EXPECT_EQ(got.link_type, int(record::link_type_of_dlt(expected.link_type)));
  }
}

// A capture filter on a file framed here: the same frames pass, and a bad
// expression gets libpcap's words.
TEST(PcapReader, FiltersAsLibpcapFilters) {
  const Bytes file = pcap_bytes({}, {{1, 0, 60}, {2, 0, 1500}, {3, 0, 42, 9000}, {4, 0, 200}});
  for (const char *filter : {"len > 100", "greater 1000", "ether[0] == 3", "ip", "ether host nowhere.invalid x"}) {
    SCOPED_TRACE(filter);
    const Reading expected = through_libpcap(file, filter);
    bool framed_here = false;
    const Reading got = through_analyser(file, framed_here, filter);
    EXPECT_TRUE(framed_here || !got.error.empty());
    EXPECT_EQ(got.frames, expected.frames);
    EXPECT_EQ(got.error, expected.error);
  }
}

}  // namespace
