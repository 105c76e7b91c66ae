// The bundled demo capture as written: regenerating it gives the committed
// bytes, and every frame holds well-formed Ethernet, IPv4, SCTP and V5UA
// down to the layer 3 elements, with the V5UA messages in the frames that
// data/demo.expected names.
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analyser_run.h"
#include "crc32c.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string source_dir = V5UA_TEST_SOURCE_DIR;

using testing_support::read_file;

// Reads go through at(), so an offset past the end throws instead of reading stray memory. The
// bytes 0x1f 0xf0 give 0x1ff0.
uint16_t be16(const Bytes &b, size_t at) { return uint16_t(b.at(at) << 8 | b.at(at + 1)); }
uint32_t be32(const Bytes &b, size_t at) { return uint32_t(be16(b, at)) << 16 | be16(b, at + 2); }

TEST(DemoCapture, RegeneratingGivesTheCommittedFiles) {
  // Named for this process: several builds' suites share the temporary folder.
  const std::string base = ::testing::TempDir() + "demo_capture_test_" + std::to_string(getpid());
  const std::string capture = base + ".pcapng", expected = base + ".expected";
  const testing_support::AnalyserRun generated =
      testing_support::run_command(std::string(V5UA_TEST_DEMO_GENERATOR) + " " + capture + " " + expected);
  // Fatal, so a failed generator run reports its error output before any file is compared. The
  // checks after it are non-fatal, so a mismatch still reaches the removal of the temporary files.
  ASSERT_EQ(generated.status, 0) << generated.err;
  EXPECT_EQ(read_file(capture), read_file(source_dir + "/data/demo.pcapng"));
  EXPECT_EQ(read_file(expected), read_file(source_dir + "/data/demo.expected"));
  EXPECT_LT(read_file(capture).size(), 50u * 1024);
  std::remove(capture.c_str());
  std::remove(expected.c_str());
}

// Walks a V5.2 layer 3 message or a Q.931 message to its end; false when an
// element overruns the content or the content is too short for its header.
bool layer3_elements_end_exactly(const Bytes &content) {
  size_t at;
  if (content.size() >= 4 && content[0] == 0x48)
    at = 4;
  else if (content.size() >= 4 && content[0] == 0x08 && content[1] == 1)
    at = 4;
  else
    return false;
  while (at < content.size()) at += content[at] >= 0x80 ? 1 : 2 + size_t(content.at(at + 1));
  // An octet of 0x80 or more is a whole element; any other is followed by a length and that many
  // octets. For 48 00 01 02 03 01 85 81 the walk goes from 4 to 7 to 8, the size, so it passes. A
  // length running past the end leaves the position beyond the size and fails.
  return at == content.size();
}

struct V5uaCheck {
  bool draft = false;
  std::string problem;  // empty when the message is well formed
};

V5uaCheck check_v5ua(const Bytes &m) {
  V5uaCheck c;
  if (m.size() < 8 || m[0] != 1) return {false, "bad common header"};
  const uint32_t length = be32(m, 4);
  // The draft layout's first parameter is an interface identifier whose
  // length counts its value only; its header length counts the parameters.
  if (m.size() >= 12 && be16(m, 8) == 1 && be16(m, 10) == 4) {
    c.draft = true;
    // A draft message of 25 bytes states 17, because the 8-byte common header is not counted.
    if (length != m.size() - 8) c.problem = "draft length";
    else if (m.size() > 16 && m[16 + 4] == 0x48 && !layer3_elements_end_exactly(Bytes(m.begin() + 20, m.end())))
      c.problem = "draft layer 3";
    // Returns here because the walk below expects a length that counts the header too.
    return c;
  }
  if (length != m.size()) return {false, "message length " + std::to_string(length)};
  size_t at = 8;
  while (at < m.size()) {
    const uint16_t tag = be16(m, at), plen = be16(m, at + 2);
    // A parameter's length includes its own 4-byte tag and length. Refusing less than 4 also keeps
    // the loop moving, since a length of 0 would never advance it.
    if (plen < 4 || at + plen > m.size()) return {false, "parameter length at " + std::to_string(at)};
    if (tag == 14 && !layer3_elements_end_exactly(Bytes(m.begin() + ptrdiff_t(at + 4), m.begin() + ptrdiff_t(at + plen))))
      return {false, "layer 3 content at " + std::to_string(at)};
    // The length leaves out padding, so the step rounds up to a multiple of 4: a length of 11
    // advances 12.
    at += (plen + 3u) & ~3u;
  }
  // Reached past the end when the last parameter's padding is absent from the message.
  if (at != m.size()) c.problem = "parameters overrun";
  return c;
}

struct DemoContents {
  size_t frames = 0;
  // One entry per completed message, so a frame that completes two is listed twice.
  std::vector<size_t> message_frames;  // in capture order
  std::set<std::pair<uint16_t, uint16_t>> v5ua_port_pairs;
  size_t most_data_chunks_in_a_packet = 0;
  size_t most_fragments_of_a_message = 0;
  size_t draft_messages = 0;
  bool sub_microsecond_stamps = false;
  std::set<uint8_t> chunk_types;
};

// Returns void because the fatal ASSERT macros return from the function they stand in; results go
// out through the argument.
void read_demo(DemoContents &d) {
  char error[PCAP_ERRBUF_SIZE];
  pcap_t *handle = pcap_open_offline_with_tstamp_precision((source_dir + "/data/demo.pcapng").c_str(),
                                                           PCAP_TSTAMP_PRECISION_NANO, error);
  ASSERT_NE(handle, nullptr) << error;
  ASSERT_EQ(pcap_datalink(handle), DLT_EN10MB);
  // Lives across frames because the fragments of one message may travel in different packets. Each
  // entry holds the bytes so far and the number of pieces.
  std::map<std::tuple<uint16_t, uint16_t, uint16_t>, std::pair<Bytes, size_t>> partial;  // by ports and stream
  pcap_pkthdr *header;
  const u_char *data;
  while (pcap_next_ex(handle, &header, &data) == 1) {
    ++d.frames;
    SCOPED_TRACE("frame " + std::to_string(d.frames));
    const Bytes frame(data, data + header->caplen);
    ASSERT_EQ(header->caplen, header->len);
    // With nanosecond precision requested at opening, tv_usec holds nanoseconds, so a remainder
    // means a stamp finer than a microsecond.
    if (header->ts.tv_usec % 1000 != 0) d.sub_microsecond_stamps = true;
    ASSERT_GE(frame.size(), 60u);
    ASSERT_EQ(be16(frame, 12), 0x0800);
    const size_t ip = 14, ip_header = size_t(frame[ip] & 0x0F) * 4, ip_total = be16(frame, ip + 2);
    // Not an equality, because a short packet is padded to Ethernet's minimum frame size.
    ASSERT_LE(ip + ip_total, frame.size());
    uint32_t sum = 0;
    for (size_t i = 0; i < ip_header; i += 2) sum += be16(frame, ip + i);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    // The sum includes the stored checksum, so an intact header folds to 0xFFFF.
    EXPECT_EQ(sum, 0xFFFFu) << "IPv4 header checksum";
    ASSERT_EQ(frame[ip + 9], 132);
    // Cut at the IP total length, so that Ethernet padding stays out of the checksum and the chunk
    // walk.
    Bytes sctp(frame.begin() + ptrdiff_t(ip + ip_header), frame.begin() + ptrdiff_t(ip + ip_total));
    const uint32_t stored = uint32_t(sctp[8]) | uint32_t(sctp[9]) << 8 | uint32_t(sctp[10]) << 16 | uint32_t(sctp[11]) << 24;
    // The checksum is calculated with its own field zeroed, so the stored value, least significant
    // byte first, is taken out beforehand.
    std::fill(sctp.begin() + 8, sctp.begin() + 12, 0);
    EXPECT_EQ(model::crc32c(sctp.data(), sctp.size()), stored) << "SCTP checksum";
    const uint16_t src = be16(sctp, 0), dst = be16(sctp, 2);
    size_t data_chunks = 0;
    for (size_t at = 12; at < sctp.size();) {
      const uint8_t type = sctp[at], flags = sctp[at + 1];
      const uint16_t clen = be16(sctp, at + 2);
      // The chunk length counts its 4-byte header; a smaller value could stall the walk.
      ASSERT_GE(clen, 4u);
      ASSERT_LE(at + clen, sctp.size());
      d.chunk_types.insert(type);
      if (type == 0) {
        ++data_chunks;
        EXPECT_EQ(be32(sctp, at + 12), 6u) << "payload protocol identifier";
        const auto key = std::make_tuple(src, dst, be16(sctp, at + 8));
        auto &[buffer, pieces] = partial[key];
        // Bit 0x02 marks a first fragment and 0x01 a last one. An unfragmented message has both
        // set and counts as one piece.
        if (flags & 0x02) buffer.clear(), pieces = 0;
        buffer.insert(buffer.end(), sctp.begin() + ptrdiff_t(at + 16), sctp.begin() + ptrdiff_t(at + clen));
        ++pieces;
        if (flags & 0x01) {
          d.most_fragments_of_a_message = std::max(d.most_fragments_of_a_message, pieces);
          V5uaCheck check = check_v5ua(buffer);
          EXPECT_EQ(check.problem, "") << "V5UA message of " << buffer.size() << " bytes";
          d.draft_messages += check.draft;
          // A fragmented message belongs to the frame that brings its last piece.
          d.message_frames.push_back(d.frames);
          // The smaller port goes first, so both directions of an association give one pair.
          d.v5ua_port_pairs.insert({std::min(src, dst), std::max(src, dst)});
        }
      }
      at += (clen + 3u) & ~3u;
    }
    d.most_data_chunks_in_a_packet = std::max(d.most_data_chunks_in_a_packet, data_chunks);
  }
  pcap_close(handle);
}

TEST(DemoCapture, FramesAreWellFormedAndCarryTheSessionThatTheExpectedFileLists) {
  DemoContents d;
  read_demo(d);
  std::vector<size_t> expected_frames;
  std::istringstream lines(read_file(source_dir + "/data/demo.expected"));
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    EXPECT_FALSE(line.substr(tab + 1).empty());
    expected_frames.push_back(std::stoul(line.substr(0, tab)));
  }
  // Compares order and repeats as well as frame numbers, so the expected file needs one line per
  // message in capture order.
  EXPECT_EQ(d.message_frames, expected_frames);
  EXPECT_EQ(d.v5ua_port_pairs, (std::set<std::pair<uint16_t, uint16_t>>{{2905, 40000}, {10001, 10001}}));
  EXPECT_GE(d.most_data_chunks_in_a_packet, 2u);
  EXPECT_EQ(d.most_fragments_of_a_message, 3u);
  EXPECT_EQ(d.draft_messages, 1u);
  EXPECT_TRUE(d.sub_microsecond_stamps);
  // Checks presence only: a further chunk type in the capture does not fail the test.
  for (int type : {1, 2, 3, 4, 5, 7, 8, 10, 11, 14}) EXPECT_TRUE(d.chunk_types.count(uint8_t(type))) << type;
}

}  // namespace
