// Captures built in the test, read back through libpcap and decoded frame by
// frame: link layers, IP with fragments, SCTP chunks, checksums, user message
// reassembly and dispatch to the plug-in, damaged and foreign files.
#include <gtest/gtest.h>
#include <lzma.h>
#include <pcap/pcap.h>
#include <unistd.h>
#include <zstd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "analyser_run.h"
#include "capture_source.h"
#include "capture_writer.h"
#include "frame_decoder.h"
#include "harness.h"

using namespace capture_writer;
using testing_support::load_analyser_and_plugin;

namespace {

// ---- Building captures -----------------------------------------------------------

const Ipv4Address host_a{10, 0, 0, 1}, host_b{10, 0, 0, 2};
// These two print as 2001:db8::1 and 2001:db8::2, and the raw IPv6 case of the link layer test
// looks for exactly that text, so a changed byte here has to be changed there too.
const Ipv6Address host6_a{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const Ipv6Address host6_b{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
const MacAddress mac_a{2, 0, 0, 0, 0, 1}, mac_b{2, 0, 0, 0, 0, 2};

// V5UA messages and the info the plug-in gives them.
const Bytes asp_up = testing_support::hex("01 00 03 01 00 00 00 08");
// Bytes 5 to 8 hold the message length, 0x18 = 24: the 8-byte header and two 8-byte parameters.
// Tests rely on that size, for instance "payload length: 24 bytes" and the 86-byte frame in the
// listing test.
const Bytes establish_request = testing_support::hex(
    "01 00 09 05 00 00 00 18  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f0");
// The length field says 0x24 = 36: 8 bytes of header, two parameters of 8 bytes and one of 12. The
// reassembly tests cut this message at fixed positions and look for "36 bytes", so a change of its
// size has to be carried through to them.
const Bytes data_request = testing_support::hex(
    "01 00 09 01 00 00 00 24  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f0"
    "00 0e 00 0c 48 00 01 02 03 01 85 81");
// The space at the end is part of the info and counts in the exact comparisons. Two infos of one
// frame are joined by " | " after it, so two spaces stand before the bar.
const char *const asp_up_info = "ASP up ";
const char *const establish_info = "Establish request ";
const char *const data_request_info = "Data request ";

// This value and the port below have to equal the ones plugin_reg_handoff attaches the decoder to,
// 6 in "sctp.ppi" and 10001 in "sctp.port"; otherwise the frames built here stay plain SCTP.
constexpr uint32_t PPI_V5UA = 6;
constexpr uint16_t PORT_V5UA = 10001;

// With the default ports a DATA chunk can reach the plug-in by its port even when its payload
// protocol identifier is another one. A test that wants to tell the two ways apart has to pass its
// own ports.
Bytes sctp_v5ua(const std::vector<Bytes> &chunks, Checksum checksum = Checksum::good,
                uint16_t src = 2905, uint16_t dst = PORT_V5UA) {
  return sctp_packet(src, dst, 0x11223344, chunks, checksum);
}

// Source and destination are fixed, so frames made here with the same ports belong to one
// direction of one association. The reassembly tests need this: pieces in separate frames find
// each other only within one direction.
Bytes over_ethernet(const Bytes &sctp) {
  return ethernet(mac_b, mac_a, ethertype::ipv4, ipv4(host_a, host_b, ip_protocol::sctp, sctp));
}

// Stream and stream sequence number stay 0, and only the TSN tells two such messages apart.
// Several of them in one capture need different TSNs, or the later one is shown as a
// retransmission and not decoded. An 8-byte message gives a frame of 14 + 20 + 12 + 16 + 8 = 70
// bytes.
Bytes one_message(const Bytes &message, uint32_t tsn = 1) {
  return over_ethernet(sctp_v5ua({data_chunk(tsn, 0, 0, PPI_V5UA, data_flag::complete, message)}));
}

// Frame i, counted from 0, is stamped 1000 + i seconds with no fraction, so times rise by one
// second a frame and the first frame's epoch time is 1000.000000000.
Bytes pcap_of(uint32_t link_type, const std::vector<Bytes> &frames) {
  std::vector<Frame> records;
  for (std::size_t i = 0; i < frames.size(); ++i) records.push_back({1000 + i, 0, frames[i]});
  return pcap_file(link_type, records);
}

// Process id and counter keep the names apart between test processes and between calls. The suffix
// matters where the file is later written by -w, which picks the format from it; such callers pass
// no bytes and get an empty file to be overwritten.
std::string temp_file(const Bytes &bytes, const std::string &suffix = ".pcap") {
  static int counter = 0;
  std::string path = testing::TempDir() + "capture_test_" + std::to_string(getpid()) + "_" +
                     std::to_string(++counter) + suffix;
  // The stream is a temporary that ends with this statement, so the bytes are flushed and the file
  // is closed before the path is returned and another process opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

// ---- Decoding them ------------------------------------------------------------------

struct DecodedFrame {
  std::string protocol;
  std::string info;
  std::string tree;  // item texts, indented
  // Texts of the items directly under the root whose field is "v5ua". There is one for each
  // message decoded in the frame, so the size of this list is the frame's message count.
  std::vector<std::string> v5ua_items;
  // Counts the places where the text starts. The search goes on one character after the last hit,
  // so overlapping hits count as well.
  std::size_t count(std::string_view text) const {
    std::size_t n = 0;
    for (auto at = tree.find(text); at != std::string::npos; at = tree.find(text, at + 1)) ++n;
    return n;
  }
  bool has(std::string_view text) const { return tree.find(text) != std::string::npos; }
};

struct DecodedCapture {
  // Entry i belongs to frame number i + 1, the number that the decoder's texts use.
  std::vector<DecodedFrame> frames;
  std::string error;  // opening or reading
  // Counts hits in the infos, not frames: a frame whose info joins two data requests adds two.
  // This is how a test shows that a message was decoded once and not again on a retransmission.
  std::size_t messages(std::string_view info_part) const {
    std::size_t n = 0;
    for (const auto &f : frames)
      for (auto at = f.info.find(info_part); at != std::string::npos;
           at = f.info.find(info_part, at + 1))
        ++n;
    return n;
  }
};

// Copies everything a test looks at into strings. decode_file keeps these results after its
// decoder has gone on to other frames and has been destroyed, so nothing here may point into the
// packet.
DecodedFrame snapshot(const model::Packet &packet) {
  DecodedFrame f;
  f.protocol = packet.columns.text[COLUMN_PROTOCOL];
  f.info = packet.columns.text[COLUMN_INFO];
  f.tree = testing_support::dump_texts(packet.root);
  // Walks only the root's own children, not their subtrees, so a field inside a message is not
  // taken for a further message.
  for (const host_node *n = packet.root->first_child; n; n = n->next)
    if (testing_support::field_name_of(n) == "v5ua") f.v5ua_items.push_back(testing_support::text_of(n));
  return f;
}

// Reads a file as one stream through one decoder, so pieces seen in an early frame are still held
// when a later one completes the message. When the file cannot be opened, the result has the error
// and no frames; when reading breaks off, it has the error and the frames before the break.
DecodedCapture decode_file(const std::string &path) {
  // The plug-in has to be registered before the first frame is decoded, or no V5UA item would
  // appear.
  load_analyser_and_plugin();
  DecodedCapture result;
  auto source = input::CaptureSource::open_file(path, result.error);
  if (!source) return result;
  pipeline::FrameDecoder decoder({.tree = pipeline::Tree::texts});
  input::CaptureFrame frame;
  // Frame numbers start at 1, and texts such as "decoded in frame 1" or "from frame 1 on" refer to
  // them.
  for (uint64_t number = 1;; ++number) {
    auto next = source->next(frame);
    // Both the end of the file and an error leave the loop below; only an error leaves a text
    // behind, so an empty error means that the file was read to its end.
    if (next == input::CaptureSource::Next::error) result.error = source->error_text();
    if (next != input::CaptureSource::Next::frame) break;
    decoder.decode({number, source->link_type(), frame.seconds, frame.nanoseconds,
                    frame.wire_length, frame.data, frame.captured});
    // The snapshot has to be taken before the next round, because the decoder's packet and the
    // frame variable are used again there.
    result.frames.push_back(snapshot(decoder.packet()));
  }
  return result;
}

// Goes by way of a real file, so the link type and the frame lengths pass through the capture
// reader as they do for a user's capture.
DecodedCapture decode(uint32_t link_type, const std::vector<Bytes> &frames) {
  return decode_file(temp_file(pcap_of(link_type, frames)));
}

// The analyser as users run it: exit status, standard output and error.
using testing_support::AnalyserRun;

// A file that cannot be opened gives an empty string, not an error. Callers have to notice that
// themselves, as the demo test does by asserting that it has expected lines.
std::string read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Puts the folder of the built plug-in in front of the arguments. Standard input is /dev/null
// unless a path is given, so a run that reads it meets the end at once and does not wait for a
// terminal.
AnalyserRun run_analyser(const std::string &arguments, const std::string &stdin_path = "/dev/null") {
  return testing_support::run_analyser("--plugin-dir " + testing_support::built_plugin_dir() + " " +
                                           arguments,
                                       {.stdin_path = stdin_path});
}

// ---- Link layers and IP versions ------------------------------------------------

struct LinkCase {
  const char *name;
  uint32_t link_type;
  Bytes frame;
  const char *link_text;  // the start of the link layer's item
};

TEST(LinkLayers, EveryLinkTypeReachesTheV5uaMessage) {
  Bytes sctp = sctp_v5ua({data_chunk(1, 0, 0, PPI_V5UA, data_flag::complete, asp_up)});
  Bytes ip4 = ipv4(host_a, host_b, ip_protocol::sctp, sctp);
  // The IPv6 packet has two extension headers before SCTP, so the decoder has to follow the chain
  // of next header values to get there: hop-by-hop, then destination options (60), then SCTP.
  Bytes ip6 = ipv6(host6_a, host6_b, ip_protocol::sctp, sctp,
                   {{ip_protocol::hop_by_hop, {}}, {ip_protocol::destination_options, {}}});
  // The same message is wrapped in each way. The VLAN texts come from the tag values: 0x2064 has
  // 001 in its top three bits, 0 in the next and 0x064 below, so PRI 1, DEI 0, ID 100; 0x1007
  // gives PRI 0, DEI 1, ID 7. In the double-tagged frame the text looked for is the inner tag's.
  const LinkCase cases[] = {
      {"Ethernet", link_type::ethernet, ethernet(mac_b, mac_a, ethertype::ipv4, ip4),
       "Ethernet II, Src: 02:00:00:00:00:01, Dst: 02:00:00:00:00:02"},
      {"802.1Q", link_type::ethernet,
       ethernet(mac_b, mac_a, ethertype::ipv4, ip4, {{ethertype::vlan, 0x2064}}),
       "802.1Q Virtual LAN, PRI: 1, DEI: 0, ID: 100"},
      {"QinQ", link_type::ethernet,
       ethernet(mac_b, mac_a, ethertype::ipv4, ip4,
                {{ethertype::qinq, 0x0005}, {ethertype::vlan, 0x1007}}),
       "802.1Q Virtual LAN, PRI: 0, DEI: 1, ID: 7"},
      {"Linux cooked v1", link_type::linux_sll,
       sll(0, 1, {2, 0, 0, 0, 0, 1}, ethertype::ipv4, ip4), "Linux cooked capture v1"},
      {"Linux cooked v2", link_type::linux_sll2,
       sll2(ethertype::ipv6, 3, 1, 4, {2, 0, 0, 0, 0, 1}, ip6), "Linux cooked capture v2"},
      {"BSD null", link_type::null, bsd_null(2, ip4), "Null/Loopback"},
      {"BSD null IPv6 big-endian", link_type::null, bsd_null(30, ip6, ByteOrder::big),
       "Null/Loopback"},
      {"raw IPv4", link_type::raw, ip4, "Internet Protocol Version 4, Src: 10.0.0.1, Dst: 10.0.0.2"},
      {"raw IPv6", link_type::ipv6, ip6,
       "Internet Protocol Version 6, Src: 2001:db8::1, Dst: 2001:db8::2"},
      {"IPv6 over Ethernet", link_type::ethernet, ethernet(mac_b, mac_a, ethertype::ipv6, ip6),
       "IPv6 Hop-by-Hop Option Header, Next Header: IPv6 Destination Options (60)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto capture = decode(c.link_type, {c.frame});
    // An assertion that ends the test, since the next line takes the first frame and there would
    // be none to take.
    ASSERT_EQ(capture.frames.size(), 1u) << capture.error;
    const DecodedFrame &f = capture.frames[0];
    EXPECT_EQ(f.protocol, "V5UA");
    EXPECT_EQ(f.info, asp_up_info);
    EXPECT_TRUE(f.has(c.link_text)) << f.tree;
    EXPECT_TRUE(f.has("Stream Control Transmission Protocol, Src Port: 2905, Dst Port: 10001"));
    EXPECT_EQ(f.v5ua_items.size(), 1u);
    EXPECT_FALSE(f.has("[Malformed")) << f.tree;
  }
}

TEST(LinkLayers, UnknownLinkTypeIsListedWithItsName) {
  // A frame of a link type without a decoder still gets its frame item with its sizes, 3 bytes
  // being 24 bits, and the protocol column shows the link type's name.
  auto capture = decode(105, {Bytes{1, 2, 3}});  // 802.11, not decoded here
  ASSERT_EQ(capture.frames.size(), 1u);
  EXPECT_EQ(capture.frames[0].protocol, "IEEE802_11");
  EXPECT_TRUE(capture.frames[0].has("Link type")) << capture.frames[0].tree;
  EXPECT_TRUE(capture.frames[0].has("(105), not decoded"));
  EXPECT_TRUE(capture.frames[0].has("Frame 1: 3 bytes on wire (24 bits), 3 bytes captured (24 bits)"));
}

// ---- SCTP packets -----------------------------------------------------------------

TEST(Sctp, BundledChunksDecodeEveryMessageAndJoinTheirInfos) {
  // Three messages with other chunks before, between and after the first two. The decoder has to
  // walk over those chunks by their lengths, padding included, to find the next DATA chunk, and
  // they must not show up in the info.
  Bytes packet = over_ethernet(sctp_v5ua({
      data_chunk(1, 0, 0, PPI_V5UA, data_flag::complete, asp_up),
      sack_chunk(99, 65535, {{2, 3}}, {97}),
      data_chunk(2, 1, 0, PPI_V5UA, data_flag::complete, establish_request),
      heartbeat_chunk(chunk_type::heartbeat, {1, 2, 3}),
      sctp_chunk(chunk_type::cookie_echo, 0, {9, 9, 9}),
      data_chunk(3, 1, 1, PPI_V5UA, data_flag::complete, data_request),
  }));
  auto capture = decode(link_type::ethernet, {packet});
  ASSERT_EQ(capture.frames.size(), 1u);
  const DecodedFrame &f = capture.frames[0];
  // Once a frame holds decoded messages, its info consists of theirs alone. The names of the SACK,
  // HEARTBEAT and COOKIE ECHO chunks are left out, unlike in a frame without any message.
  EXPECT_EQ(f.info, std::string(asp_up_info) + " | " + establish_info + " | " + data_request_info);
  ASSERT_EQ(f.v5ua_items.size(), 3u);
  EXPECT_TRUE(f.has("SACK chunk (Cumulative TSN: 99)"));
  EXPECT_TRUE(f.has("Gap Acknowledgement: 2-3"));
  EXPECT_TRUE(f.has("Duplicate TSN: 97"));
  EXPECT_TRUE(f.has("HEARTBEAT chunk"));
  EXPECT_TRUE(f.has("Chunk padding: 00\n"));  // 3 bytes of cookie, padded
  EXPECT_TRUE(f.has("DATA chunk (ordered, complete segment, TSN: 2, SID: 1, SSN: 0, PPID: 6, "
                    "payload length: 24 bytes)"))
      << f.tree;
  EXPECT_TRUE(f.has("Payload protocol identifier: V5UA (6)"));
  // Six chunks were packed, so six length items. Only the three DATA chunks have flags 0x03, the
  // begin and end bits together, which mark a message that fits in one chunk.
  EXPECT_EQ(f.count("Chunk length: "), 6u);
  EXPECT_EQ(f.count("Chunk flags: 0x03"), 3u);
}

// A message that ends malformed says so in the frame's info, by its own
// info; the other messages of the frame are whole.
TEST(Sctp, MalformedMessageIsMarkedInTheFrameInfo) {
  // Half of the 8-byte header: the type can still be read, so the info says ASP up, but the
  // message length is gone.
  const Bytes cut_asp_up(asp_up.begin(), asp_up.begin() + 4);
  Bytes packet = over_ethernet(sctp_v5ua({
      data_chunk(1, 0, 0, PPI_V5UA, data_flag::complete, cut_asp_up),
      data_chunk(2, 1, 0, PPI_V5UA, data_flag::complete, establish_request),
  }));
  const std::string path = temp_file(pcap_of(link_type::ethernet, {packet}));
  for (const char *mode : {"", "-V "}) {  // without a tree and with one
    SCOPED_TRACE(mode);
    AnalyserRun run = run_analyser(mode + path);
    EXPECT_EQ(run.status, 0) << run.err;
    // The leading space and the newline at the end hold the whole info in place: the mark follows
    // the first message, and nothing follows the second, so the damage is not carried over to it.
    EXPECT_NE(run.out.find(std::string(" ASP up [Malformed] | ") + establish_info + "\n"),
              std::string::npos)
        << run.out;
  }
}

TEST(Sctp, EveryChunkTypeIsNamed) {
  // DATA, SACK, HEARTBEAT and I-DATA are tested elsewhere in this file. 0x55 stands for a type the
  // decoder does not know; it still has to be listed, as UNKNOWN, and stepped over.
  const std::pair<uint8_t, const char *> types[] = {
      {chunk_type::init, "INIT"},           {chunk_type::init_ack, "INIT ACK"},
      {chunk_type::heartbeat_ack, "HEARTBEAT ACK"}, {chunk_type::abort, "ABORT"},
      {chunk_type::shutdown, "SHUTDOWN"},   {chunk_type::shutdown_ack, "SHUTDOWN ACK"},
      {chunk_type::error, "ERROR"},         {chunk_type::cookie_echo, "COOKIE ECHO"},
      {chunk_type::cookie_ack, "COOKIE ACK"}, {chunk_type::ecne, "ECNE"},
      {chunk_type::cwr, "CWR"},             {chunk_type::shutdown_complete, "SHUTDOWN COMPLETE"},
      {chunk_type::auth, "AUTH"},           {chunk_type::asconf_ack, "ASCONF ACK"},
      {chunk_type::reconfig, "RE-CONFIG"},  {chunk_type::pad, "PAD"},
      {chunk_type::forward_tsn, "FORWARD TSN"}, {chunk_type::asconf, "ASCONF"},
      {chunk_type::iforward_tsn, "I-FORWARD TSN"}, {0x55, "UNKNOWN"},
  };
  std::vector<Bytes> chunks;
  std::string expected_info;
  for (const auto &[type, name] : types) {
    // INIT and INIT ACK have fixed fields and need a proper body. The others get 4 to 8 filler
    // bytes, so some need padding and some do not: 0x55 is 85, which leaves 0 when divided by 5
    // and gets 4 bytes. Flag 0x01 is what sets the T bit looked for below.
    chunks.push_back(type == chunk_type::init || type == chunk_type::init_ack
                         ? init_chunk(type, 0xabcdef01, 65536, 10, 11, 1000)
                         : sctp_chunk(type, 0x01, Bytes(type % 5 + 4, 0xee)));
    expected_info += (expected_info.empty() ? "" : ", ") + std::string(name);
  }
  auto capture = decode(link_type::ethernet, {over_ethernet(sctp_v5ua(chunks))});
  ASSERT_EQ(capture.frames.size(), 1u);
  const DecodedFrame &f = capture.frames[0];
  // No chunk here carries a user message, so the protocol stays SCTP and the info lists the chunk
  // names in packet order, joined by commas.
  EXPECT_EQ(f.protocol, "SCTP");
  EXPECT_EQ(f.info, expected_info);
  for (const auto &[type, name] : types) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(f.has(std::string(name) + " chunk\n"));
  }
  EXPECT_TRUE(f.has("Initiate tag: 0xabcdef01"));
  EXPECT_TRUE(f.has("Number of inbound streams: 11"));
  EXPECT_TRUE(f.has(".... ...1 = T-Bit: True"));  // ABORT and SHUTDOWN COMPLETE
  EXPECT_FALSE(f.has("[Malformed"));
}

TEST(Sctp, ChecksumIsCheckedAndABadOneStillDecodes) {
  for (Checksum checksum : {Checksum::good, Checksum::bad}) {
    bool good = checksum == Checksum::good;
    SCOPED_TRACE(good ? "good" : "bad");
    // Both rounds carry the same message, and only the checksum differs, so a difference in the
    // tree comes from the check itself.
    Bytes packet = over_ethernet(
        sctp_v5ua({data_chunk(1, 0, 0, PPI_V5UA, data_flag::complete, asp_up)}, checksum));
    auto capture = decode(link_type::ethernet, {packet});
    ASSERT_EQ(capture.frames.size(), 1u);
    const DecodedFrame &f = capture.frames[0];
    EXPECT_TRUE(f.has(good ? "Checksum Status: Good" : "Checksum Status: Bad")) << f.tree;
    // The two remarks exclude each other: a good checksum is marked correct, and a bad one is
    // marked incorrect together with the value it should have.
    EXPECT_EQ(f.has("[correct]"), good);
    EXPECT_EQ(f.has("[incorrect, should be 0x"), !good);
    EXPECT_EQ(f.info, asp_up_info);
  }
}

TEST(Sctp, DispatchByPpiThenLowerPortThenHigherPort) {
  struct Case {
    const char *name;
    uint32_t ppid;
    uint16_t src, dst;
    // Whether the plug-in gets the message. The first case has neither port, so only the
    // identifier can claim it. The other three have identifier 0, so the ports decide: 10001 is
    // the lower one beside 40000 and the higher one beside 2000.
    bool claimed;
  } cases[] = {
      {"PPI 6 on other ports", PPI_V5UA, 5000, 6000, true},
      {"port 10001 as the lower port", 0, PORT_V5UA, 40000, true},
      {"port 10001 as the higher port", 0, 2000, PORT_V5UA, true},
      {"neither", 0, 5000, 6000, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes packet = over_ethernet(sctp_v5ua(
        {data_chunk(1, 0, 0, c.ppid, data_flag::complete, asp_up)}, Checksum::good, c.src, c.dst));
    auto capture = decode(link_type::ethernet, {packet});
    ASSERT_EQ(capture.frames.size(), 1u);
    const DecodedFrame &f = capture.frames[0];
    EXPECT_EQ(f.v5ua_items.size(), c.claimed ? 1u : 0u);
    EXPECT_EQ(f.protocol, c.claimed ? "V5UA" : "SCTP");
    EXPECT_EQ(f.info, c.claimed ? asp_up_info : "DATA");
    // A message that no decoder claims is shown as plain data with its length, here the 8 bytes of
    // the ASP up.
    EXPECT_EQ(f.has("SCTP data (8 bytes)"), !c.claimed) << f.tree;
  }
}

TEST(Sctp, ChunkRunningPastThePacketIsMarkedMalformedAndEarlierChunksStay) {
  Bytes sctp = sctp_v5ua({data_chunk(1, 0, 0, PPI_V5UA, data_flag::complete, asp_up),
                          data_chunk(2, 0, 1, PPI_V5UA, data_flag::complete, data_request)});
  // The first chunk takes 16 bytes of header and 8 of message after the 12-byte SCTP header, so
  // the second starts at byte 36 and its length field at byte 38. The checksum was computed before
  // this change and no longer fits, which does not keep the chunks from being decoded.
  sctp[12 + 24 + 2] = 0x00;  // second chunk's length: 0x00ff, far past the end
  sctp[12 + 24 + 3] = 0xff;
  Bytes packet = over_ethernet(sctp);
  auto capture = decode(link_type::ethernet, {packet});
  ASSERT_EQ(capture.frames.size(), 1u);
  const DecodedFrame &f = capture.frames[0];
  // The first message was handed on before the damage was met, so it stays, and so does its info.
  EXPECT_EQ(f.v5ua_items.size(), 1u);
  EXPECT_TRUE(f.has("[Malformed Packet: SCTP]")) << f.tree;
  EXPECT_EQ(f.info, asp_up_info);
}

TEST(Sctp, OverUdpPort9899OnIpv4AndIpv6) {
  Bytes sctp = sctp_v5ua({data_chunk(1, 0, 0, PPI_V5UA, data_flag::complete, establish_request)});
  // In the first frame both ports are 9899, in the second only the destination is, so one matching
  // port is enough. The IPv6 variant needs the addresses because the UDP checksum covers them.
  const Bytes frames[] = {
      ethernet(mac_b, mac_a, ethertype::ipv4,
               ipv4(host_a, host_b, ip_protocol::udp, udp(9899, 9899, sctp))),
      ethernet(mac_b, mac_a, ethertype::ipv6,
               ipv6(host6_a, host6_b, ip_protocol::udp, udp_ipv6(host6_a, host6_b, 40000, 9899, sctp))),
  };
  for (const auto &frame : frames) {
    auto capture = decode(link_type::ethernet, {frame});
    ASSERT_EQ(capture.frames.size(), 1u);
    const DecodedFrame &f = capture.frames[0];
    EXPECT_TRUE(f.has("User Datagram Protocol, Src Port: ")) << f.tree;
    EXPECT_EQ(f.info, establish_info);
    EXPECT_TRUE(f.has("Checksum Status: Good"));
  }
  // Other UDP ports are not SCTP.
  auto other = decode(link_type::ethernet,
                      {ethernet(mac_b, mac_a, ethertype::ipv4,
                                ipv4(host_a, host_b, ip_protocol::udp, udp(5000, 5001, sctp)))});
  ASSERT_EQ(other.frames.size(), 1u);
  EXPECT_FALSE(other.frames[0].has("Stream Control Transmission Protocol"));
  EXPECT_EQ(other.frames[0].protocol, "UDP");
}

// ---- Reassembly of fragmented user messages ----------------------------------------

// The data request in three DATA chunks, TSN 10 to 12, one frame each.
std::vector<Bytes> data_fragments() {
  // Three cuts of 12 bytes each, 36 in all. The second cut falls at byte 24, between two
  // parameters, and the first at byte 12, inside one.
  Bytes parts[] = {Bytes(data_request.begin(), data_request.begin() + 12),
                   Bytes(data_request.begin() + 12, data_request.begin() + 24),
                   Bytes(data_request.begin() + 24, data_request.end())};
  // The begin bit marks the first piece and the end bit the last; a piece with neither is a middle
  // one. Since middle pieces carry no position, their order has to come from the consecutive TSNs.
  uint8_t flags[] = {data_flag::begin, 0, data_flag::end};
  std::vector<Bytes> frames;
  for (int i = 0; i < 3; ++i)
    frames.push_back(over_ethernet(
        sctp_v5ua({data_chunk(uint32_t(10 + i), 2, 7, PPI_V5UA, flags[i], parts[i])})));
  return frames;
}

TEST(SctpReassembly, FragmentedMessageInAnyOrderWithRetransmissionsAndDuplicates) {
  auto f = data_fragments();
  struct Case {
    const char *name;
    std::vector<Bytes> frames;
    std::size_t completing;  // index of the frame that completes the message
    // Counted from 1, unlike the index above. Where a piece came twice, the first copy is the one
    // named: with TSN 10 in frames 1 and 2 the list is 1, 3, 4.
    std::vector<int> piece_frames;  // frames of TSN 10, 11, 12
  } cases[] = {
      {"in order", {f[0], f[1], f[2]}, 2, {1, 2, 3}},
      {"reversed", {f[2], f[1], f[0]}, 2, {3, 2, 1}},
      {"middle last", {f[0], f[2], f[1]}, 2, {1, 3, 2}},
      {"duplicate before completion", {f[0], f[0], f[1], f[2]}, 3, {1, 3, 4}},
      {"retransmitted after completion", {f[0], f[1], f[2], f[1], f[0]}, 2, {1, 2, 3}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto capture = decode(link_type::ethernet, c.frames);
    ASSERT_EQ(capture.frames.size(), c.frames.size());
    // One hit over the whole capture: neither a duplicate before completion nor a retransmission
    // after it may bring the message out a second time.
    EXPECT_EQ(capture.messages(data_request_info), 1u);
    const DecodedFrame &done = capture.frames[c.completing];
    EXPECT_EQ(done.info, data_request_info);
    EXPECT_TRUE(done.has("[Reassembled SCTP message: 36 bytes in 3 fragments]")) << done.tree;
    // The fragment list is by TSN whatever the order of arrival. Reversed, TSN 10 came in frame 3,
    // so piece_frames[0] is 3.
    for (int tsn = 10; tsn <= 12; ++tsn)
      EXPECT_TRUE(done.has("Fragment: frame " + std::to_string(c.piece_frames[tsn - 10]) +
                           ", TSN " + std::to_string(tsn) + " (12 bytes)"))
          << done.tree;
    EXPECT_TRUE(done.has("Message length: 36")) << "the plug-in got the whole message";
    // The remaining frames must show no message and must say why: a piece still waiting, a
    // duplicate of a waiting piece, or a retransmission of something already decoded.
    for (std::size_t i = 0; i < capture.frames.size(); ++i) {
      if (i == c.completing) continue;
      const DecodedFrame &other = capture.frames[i];
      EXPECT_TRUE(other.v5ua_items.empty()) << "frame " << i + 1;
      EXPECT_TRUE(other.has("[Fragment of a user message") || other.has("[Duplicate fragment") ||
                  other.has("[Retransmission: TSN"))
          << other.tree;
    }
  }
}

TEST(SctpReassembly, RetransmittedUnfragmentedMessageIsShownNotDecodedTwice) {
  // The same TSN in both frames makes the second a retransmission. A message in a single chunk
  // never waits for pieces, so this shows that the TSNs of such messages are remembered too.
  auto capture = decode(link_type::ethernet, {one_message(asp_up, 5), one_message(asp_up, 5)});
  ASSERT_EQ(capture.frames.size(), 2u);
  EXPECT_EQ(capture.frames[0].info, asp_up_info);
  EXPECT_TRUE(capture.frames[1].v5ua_items.empty());
  EXPECT_TRUE(capture.frames[1].has("[Retransmission: TSN 5, its message was decoded in frame 1]"))
      << capture.frames[1].tree;
}

TEST(SctpReassembly, IdataByMessageIdAndFragmentSequenceNumber) {
  // The cut at byte 20 gives pieces of 20 and 16 bytes. An I-DATA chunk uses one header field for
  // the payload protocol identifier in the first piece and for the fragment sequence number in
  // later ones, so below the heads pass PPI_V5UA there and the tails pass 1.
  Bytes head(data_request.begin(), data_request.begin() + 20);
  Bytes tail(data_request.begin() + 20, data_request.end());
  // Two messages interleaved on one stream, the second one's pieces reversed;
  // a complete one in between.
  std::vector<Bytes> frames = {
      over_ethernet(sctp_v5ua({idata_chunk(1, 4, 100, PPI_V5UA, data_flag::begin, head)})),
      over_ethernet(sctp_v5ua({idata_chunk(2, 4, 101, 1, data_flag::end, tail)})),
      over_ethernet(sctp_v5ua({idata_chunk(3, 4, 102, PPI_V5UA, data_flag::complete, asp_up)})),
      over_ethernet(sctp_v5ua({idata_chunk(4, 4, 100, 1, data_flag::end, tail)})),
      over_ethernet(sctp_v5ua({idata_chunk(5, 4, 101, PPI_V5UA, data_flag::begin, head)})),
  };
  // Message 100 has its head in frame 1 and its tail in frame 4; message 101 has its tail in frame
  // 2 and its head in frame 5. Frames 4 and 5 therefore complete one each, and frame 3 is whole by
  // itself.
  auto capture = decode(link_type::ethernet, frames);
  ASSERT_EQ(capture.frames.size(), 5u);
  // Nothing is complete after the first frame, so the info is the chunk's name and not a
  // message's.
  EXPECT_EQ(capture.frames[0].info, "I-DATA");
  EXPECT_TRUE(capture.frames[0].has("I-DATA chunk (ordered, first segment, TSN: 1, SID: 4, MID: 100, "
                                    "PPID: 6, payload length: 20 bytes)"))
      << capture.frames[0].tree;
  EXPECT_TRUE(capture.frames[1].has("Fragment sequence number: 1"));
  EXPECT_EQ(capture.frames[2].info, asp_up_info);
  for (std::size_t i : {3u, 4u}) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(capture.frames[i].info, data_request_info);
    EXPECT_TRUE(capture.frames[i].has("[Reassembled SCTP message: 36 bytes in 2 fragments]"));
  }
  EXPECT_TRUE(capture.frames[3].has("Fragment: frame 1, FSN 0 (20 bytes)"));
  EXPECT_TRUE(capture.frames[3].has("Fragment: frame 4, FSN 1 (16 bytes)"));
  EXPECT_TRUE(capture.frames[4].has("Fragment: frame 2, FSN 1 (16 bytes)"));
}

TEST(SctpReassembly, DirectionsAndStreamsAreKeptApart) {
  // The same TSNs in the other direction and on another stream belong to
  // other messages: nothing completes until each has its own pieces.
  auto f = data_fragments();
  // TSN 11 is just the one missing between the 10 and 12 of the other direction, on the same
  // stream and with the same sequence number. If the directions shared their pieces, this one
  // would land in that gap.
  Bytes reverse_head = ethernet(
      mac_a, mac_b, ethertype::ipv4,
      ipv4(host_b, host_a, ip_protocol::sctp,
           sctp_packet(PORT_V5UA, 2905, 0x55667788,
                       {data_chunk(11, 2, 7, PPI_V5UA, data_flag::begin,
                                   Bytes(data_request.begin(), data_request.begin() + 12))})));
  auto capture = decode(link_type::ethernet, {f[0], reverse_head, f[2]});
  ASSERT_EQ(capture.frames.size(), 3u);
  EXPECT_EQ(capture.messages(data_request_info), 0u);
}

TEST(SctpReassembly, MemoryBoundDropsTheOldestAndSaysSo) {
  load_analyser_and_plugin();
  // Built by hand, as decode_file offers no limits. Each piece has 40 bytes: two make 80 and fit,
  // a third would make 120 and would also be a third message, so it goes over both bounds at once.
  pipeline::FrameDecoder decoder(
      {.tree = pipeline::Tree::texts, .reassembly = {/*max_bytes=*/100, /*max_messages=*/2}});
  Bytes piece(40, 0xab);
  std::vector<Bytes> frames;
  // Each piece opens a message on a stream of its own and none is ever completed, so the store can
  // only shrink by dropping.
  for (uint16_t stream = 0; stream < 4; ++stream)
    frames.push_back(over_ethernet(
        sctp_v5ua({data_chunk(uint32_t(100 + stream), stream, 0, PPI_V5UA, data_flag::begin, piece)})));
  std::vector<std::string> trees;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    decoder.decode({i + 1, int32_t(link_type::ethernet), 0, 0, uint32_t(frames[i].size()),
                    frames[i].data(), uint32_t(frames[i].size())});
    trees.push_back(testing_support::dump_texts(decoder.packet().root));
    // Checked after every frame, not just at the end: the store must be back within its bounds by
    // the time a frame has been decoded.
    EXPECT_LE(decoder.session().data_fragments.bytes(), 100u);
    EXPECT_LE(decoder.session().data_fragments.size(), 2u);
  }
  EXPECT_EQ(trees[1].find("[Reassembly memory limit"), std::string::npos);
  // The third frame pushes out stream 0, the oldest, and the fourth pushes out stream 1. The
  // notice stands in the frame that caused the drop and names the frame where the lost message
  // began.
  EXPECT_NE(trees[2].find("[Reassembly memory limit: dropped the incomplete SCTP message "
                          "10.0.0.1:2905 -> 10.0.0.2:10001 stream 0, 1 piece (40 bytes) from frame 1 on]"),
            std::string::npos)
      << trees[2];
  EXPECT_NE(trees[3].find("stream 1, 1 piece (40 bytes) from frame 2 on]"), std::string::npos);
}

// Tiny pieces cost far more than their bytes, and each arrival walks its
// message's pieces: counts are bounded as well as bytes.
TEST(SctpReassembly, PieceCountsAreBoundedPerMessageAndPerStore) {
  using Store = dissectors::PieceStore<int>;
  // Each piece holds a single byte, so in both stores below the byte limit stays far away and the
  // piece counts are what decides.
  auto piece = [](uint64_t frame) { return dissectors::Piece{frame, 0, 6, {0xab}}; };
  auto name = [](const int &key) { return "message " + std::to_string(key); };
  {
    // Only the limit of two pieces per message is within reach here. The message that goes over it
    // is dropped even though the store as a whole has plenty of room.
    Store store({/*max_bytes=*/1000, /*max_messages=*/10, /*max_pieces=*/100,
                 /*max_pieces_per_message=*/2});
    std::vector<dissectors::LostMessage> lost;
    auto &m = store.get(1);
    for (uint32_t i = 0; i < 2; ++i) {
      store.add(m, i, piece(i + 1));
      EXPECT_TRUE(store.enforce_limits(1, name, lost));
    }
    store.add(m, 2, piece(3));
    // False tells the caller that the message it has just added to is gone. In the second store
    // the call returns true although a message was dropped, because that was another one.
    EXPECT_FALSE(store.enforce_limits(1, name, lost));
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].what, "message 1");
    // The piece that broke the limit is counted among the lost ones, so the report says 3 and not
    // 2.
    EXPECT_EQ(lost[0].pieces, 3u);
    EXPECT_EQ(store.pieces(), 0u);
  }
  {
    // Here the limit is three pieces in the whole store. Message 1 holds two, and message 2 brings
    // the total to four, so the older message 1 goes and the two pieces of message 2 remain.
    Store store({1000, 10, /*max_pieces=*/3, 100});
    std::vector<dissectors::LostMessage> lost;
    for (int key : {1, 2}) {
      auto &m = store.get(key);
      store.add(m, 0, piece(1));
      store.add(m, 1, piece(2));
      EXPECT_TRUE(store.enforce_limits(key, name, lost));
    }
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].what, "message 1");
    EXPECT_EQ(store.pieces(), 2u);
  }
}

// 1200 one-byte middle fragments of one stream in two frames. Each arrival
// walked every earlier piece, so 400 such frames (3 MB gzipped) did not finish
// in five minutes; now the message goes at its 1025th piece, marked.
TEST(SctpReassembly, ThousandsOfTinyFragmentsDropTheirMessageAndDecodingGoesOn) {
  const std::string path = std::string(V5UA_TEST_SOURCE_DIR) +
                           "/tests/fixtures/fuzz/capture_fuzz/many_tiny_sctp_fragments.pcap.gz";
  DecodedCapture capture = decode_file(path);
  ASSERT_EQ(capture.error, "");
  ASSERT_EQ(capture.frames.size(), 2u);
  // The first frame alone stays within the limit. The drop comes during the second frame, while
  // the report still says "from frame 1 on", where the message began.
  EXPECT_FALSE(capture.frames[0].has("[Reassembly memory limit"));
  EXPECT_TRUE(capture.frames[1].has(
      "[Reassembly memory limit: dropped the incomplete SCTP message 10.0.0.1:2905 -> "
      "10.0.0.2:10001 stream 0, 1025 pieces (1025 bytes) from frame 1 on]"))
      << capture.frames[1].tree.substr(0, 2000);
}

// ---- IP fragments ------------------------------------------------------------------

TEST(IpReassembly, FragmentedSctpPacketOverIpv4AndIpv6InAnyOrder) {
  // The packet is 12 bytes of SCTP header, a chunk of 16 + 36 and one of 16 + 8, 88 bytes in all.
  // Pieces of 32 make three fragments of 32, 32 and 24 bytes. The piece size has to be a multiple
  // of 8, the unit in which IP counts fragment offsets.
  Bytes sctp = sctp_v5ua({data_chunk(1, 0, 0, PPI_V5UA, data_flag::complete, data_request),
                          data_chunk(2, 0, 1, PPI_V5UA, data_flag::complete, asp_up)});
  auto v4 = ipv4_fragments(host_a, host_b, ip_protocol::sctp, sctp, 0x4242, 32);
  auto v6 = ipv6_fragments(host6_a, host6_b, ip_protocol::sctp, sctp, 0x01020304, 32,
                           {{ip_protocol::hop_by_hop, {}}});
  ASSERT_EQ(v4.size(), 3u);
  ASSERT_EQ(v6.size(), 3u);
  struct Case {
    const char *name;
    std::vector<Bytes> packets;
    uint16_t ethertype;
    const char *reassembled;
  } cases[] = {
      {"IPv4 in order", v4, ethertype::ipv4, "[3 IPv4 fragments (88 bytes) reassembled]"},
      {"IPv4 reversed", {v4[2], v4[1], v4[0]}, ethertype::ipv4,
       "[3 IPv4 fragments (88 bytes) reassembled]"},
      {"IPv6 in order", v6, ethertype::ipv6, "[3 IPv6 fragments (88 bytes) reassembled]"},
      {"IPv6 shuffled", {v6[1], v6[2], v6[0]}, ethertype::ipv6,
       "[3 IPv6 fragments (88 bytes) reassembled]"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> frames;
    for (const auto &p : c.packets) frames.push_back(ethernet(mac_b, mac_a, c.ethertype, p));
    auto capture = decode(link_type::ethernet, frames);
    ASSERT_EQ(capture.frames.size(), 3u);
    // Whatever the order, the first two frames leave a gap and must hand nothing on to SCTP.
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(capture.frames[std::size_t(i)].v5ua_items.empty());
      EXPECT_TRUE(capture.frames[std::size_t(i)].has("datagram not complete yet"))
          << capture.frames[std::size_t(i)].tree;
    }
    // The last frame to arrive completes the datagram, whichever fragment it holds. A good SCTP
    // checksum over the joined bytes shows that the pieces were put together by offset and not by
    // arrival.
    const DecodedFrame &last = capture.frames[2];
    EXPECT_TRUE(last.has(c.reassembled)) << last.tree;
    EXPECT_TRUE(last.has("Checksum Status: Good"));
    EXPECT_EQ(last.info, std::string(data_request_info) + " | " + asp_up_info);
  }
}

TEST(IpReassembly, Ipv4OptionsAndFragmentFields) {
  // Only the options are set, and the remaining header fields keep their defaults, from which the
  // Don't fragment bit expected below comes. Four bytes of options make the header 24 bytes, 6
  // words of 4.
  Ipv4Header header;
  header.options = {0x94, 0x04, 0x00, 0x00};  // router alert
  Bytes frame = ethernet(mac_b, mac_a, ethertype::ipv4,
                         ipv4(host_a, host_b, ip_protocol::sctp,
                              sctp_v5ua({data_chunk(1, 0, 0, PPI_V5UA, data_flag::complete, asp_up)}),
                              header));
  auto capture = decode(link_type::ethernet, {frame});
  ASSERT_EQ(capture.frames.size(), 1u);
  const DecodedFrame &f = capture.frames[0];
  EXPECT_TRUE(f.has(".... 0110 = Header Length: 6 (24 bytes)")) << f.tree;
  EXPECT_TRUE(f.has("Options: 94040000"));
  EXPECT_TRUE(f.has(".1.. .... .... .... = Don't fragment: True"));
  EXPECT_TRUE(f.has("Protocol: SCTP (132)"));
  EXPECT_EQ(f.info, asp_up_info);
}

TEST(Frames, TruncatedHeadersAreMalformedNotFatal) {
  Bytes whole = one_message(asp_up);
  struct Case {
    // How many bytes of the frame are kept. Each cut ends inside one header: 10 of the 14 Ethernet
    // bytes, 12 of the 20 IPv4 bytes, 6 of the 12 SCTP bytes. The mark must name that layer.
    std::size_t keep;
    const char *mark;
  } cases[] = {
      {10, "[Malformed Packet: Ethernet]"},
      {14 + 12, "[Malformed Packet: IPv4]"},
      {14 + 20 + 6, "[Malformed Packet: SCTP]"},
  };
  std::vector<Bytes> frames;
  for (const auto &c : cases) frames.emplace_back(whole.begin(), whole.begin() + long(c.keep));
  // An undamaged frame comes last, to show that the three broken ones before it leave the decoder
  // working.
  frames.push_back(whole);
  auto capture = decode(link_type::ethernet, frames);
  ASSERT_EQ(capture.frames.size(), 4u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].mark);
    EXPECT_TRUE(capture.frames[i].has(cases[i].mark)) << capture.frames[i].tree;
  }
  EXPECT_EQ(capture.frames[3].info, asp_up_info);
}

// ---- Capture files and the command line ----------------------------------------------

Bytes xz(const Bytes &data) {
  // The bound is the largest size the output can take, so the encoder cannot run out of room. It
  // reports the bytes used through size, and the buffer is then cut down to that.
  Bytes out(lzma_stream_buffer_bound(data.size()));
  std::size_t size = 0;
  EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, data.data(), data.size(),
                                    out.data(), &size, out.size()),
            LZMA_OK);
  out.resize(size);
  return out;
}

Bytes zstd(const Bytes &data) {
  Bytes out(ZSTD_compressBound(data.size()));
  // Compresses into the full buffer first and then cuts it to the number of bytes returned. As
  // with xz, the buffer starts at the largest size the result can have.
  out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
  return out;
}

TEST(CaptureFiles, PcapPcapngNanosecondsCompressedAndStandardInput) {
  // The nanoseconds are chosen so that rounding would show: from 1700000000.123456789 to
  // 1700000001.000000500 is 0.876543711 seconds, the time expected for the second line.
  std::vector<Frame> frames = {{1700000000, 123456789, one_message(asp_up, 1)},
                               {1700000001, 500, one_message(establish_request, 2)}};
  Bytes nano = pcap_file(link_type::ethernet, frames, {true});
  struct Case {
    const char *name;
    Bytes file;
    const char *suffix;
    bool from_stdin;
  } cases[] = {
      {"pcap nanoseconds", nano, ".pcap", false},
      {"pcapng nanoseconds", pcapng_file(link_type::ethernet, frames, {true}), ".pcapng", false},
      {"gzip", gzip(nano), ".pcap.gz", false},
      {"standard input, gzip", gzip(nano), ".pcap.gz", true},
      {"gzip, two members", [&] { Bytes two = gzip(Bytes(nano.begin(), nano.begin() + 50));
                                  // Byte 50 falls inside the first frame: 24 bytes of file header,
                                  // 16 of record header, then 10 of the frame. The reader has to
                                  // carry on into the second gzip member in the middle of a
                                  // record.
                                  Bytes rest = gzip(Bytes(nano.begin() + 50, nano.end()));
                                  two.insert(two.end(), rest.begin(), rest.end());
                                  return two; }(), ".pcap.gz", false},
      {"xz", xz(nano), ".pcap.xz", false},
      {"standard input, xz", xz(nano), ".pcap.xz", true},
      {"zstd", zstd(nano), ".pcap.zst", false},
      {"standard input, zstd", zstd(nano), ".pcap.zst", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = temp_file(c.file, c.suffix);
    // On standard input there is no file name, so the compression can be told only from the bytes
    // themselves.
    AnalyserRun run = c.from_stdin ? run_analyser("-r -", path) : run_analyser("-r " + path);
    EXPECT_EQ(run.status, 0) << run.err;
    // All variants hold the same two frames and must print the same listing, down to the spaces.
    // The lengths are 62 bytes of headers plus the message: 62 + 8 = 70 and 62 + 24 = 86.
    EXPECT_EQ(run.out,
              "     1  0.000000000 10.0.0.1        10.0.0.2        V5UA             70 ASP up \n"
              "     2  0.876543711 10.0.0.1        10.0.0.2        V5UA             86 Establish request \n");
  }
  // Microsecond files keep their time too.
  AnalyserRun micro = run_analyser(temp_file(pcap_of(link_type::ethernet, {one_message(asp_up)})) + " -V");
  EXPECT_EQ(micro.status, 0);
  EXPECT_NE(micro.out.find("Epoch Time: 1000.000000000"), std::string::npos) << micro.out;
}

TEST(CaptureFiles, DamagedFileKeepsEveryFrameBeforeTheBreak) {
  std::vector<Bytes> messages = {one_message(asp_up, 1), one_message(establish_request, 2),
                                 one_message(data_request, 3)};
  const Bytes pcap = pcap_of(link_type::ethernet, messages);
  const Bytes pcapng = pcapng_file(link_type::ethernet,
                                   {{1, 0, messages[0]}, {2, 0, messages[1]}, {3, 0, messages[2]}});
  // Cut 20 bytes into the third frame's data; it starts where the first two end.
  const std::size_t pcap_third = 24 + 16 + messages[0].size() + 16 + messages[1].size();
  // pcapng pads packet data to a multiple of 4, so the 98 bytes of this frame take 100.
  const std::size_t padded = (messages[2].size() + 3) / 4 * 4;
  // Counted back from the end, since the third frame's block is the last: 28 bytes before the
  // data, the padded data, and 4 bytes repeating the block's length, 132 in all. The reader has
  // the first 8 when it asks for the rest, hence the 8 taken off in the expected text.
  const std::size_t pcapng_third = pcapng.size() - (28 + padded + 4);
  const struct {
    const char *name;
    Bytes file;
    std::string error;  // after "v5ua-decode: PATH"
  } cases[] = {
      {"pcap", pcap,
       ": damaged capture at frame 3, byte offset " + std::to_string(pcap_third) +
           ": truncated dump file; tried to read " + std::to_string(messages[2].size()) +
           " captured bytes, only got " + std::to_string(messages[2].size() - 20) + "\n"},
      {"pcapng", pcapng,
       ": damaged capture at frame 3, byte offset " + std::to_string(pcapng_third) +
           ": truncated pcapng dump file; tried to read " +
           std::to_string(pcapng.size() - pcapng_third - 8) + " bytes, only got " +
           std::to_string(pcapng.size() - pcapng_third - 8 - 20) + "\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Taking 20 bytes off the end breaks only the last frame. For pcap all 20 are frame data, so
    // 78 of 98 bytes are left; for pcapng they include the closing length and the padding.
    const std::string path = temp_file(Bytes(c.file.begin(), c.file.end() - 20));
    AnalyserRun run = run_analyser(path);
    // Status 1 stands for an input that was read in part: the first two messages are printed, the
    // third is not, and the error goes to standard error.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("ASP up"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Establish request"), std::string::npos);
    EXPECT_EQ(run.out.find("Data request"), std::string::npos);
    EXPECT_EQ(run.err, "v5ua-decode: " + path + c.error);
  }
}

// A length no capture has is refused where it stands, with the frame and
// byte offset named, never allocated; the frames before it are shown.
// A damaged compressed file names its format and what broke; its offsets
// count decompressed bytes, and the message says so.
TEST(CaptureFiles, DamagedCompressedFileNamesTheFormatAndCountsDecompressedBytes) {
  std::vector<Bytes> messages;
  // Enough frames for several zstd blocks of 128 KiB, so that half a file holds whole ones.
  for (uint32_t n = 1; n <= 4000; ++n) messages.push_back(one_message(data_request, n));
  // Each record takes 16 + 98 = 114 bytes, so the file has 24 + 4000 * 114 = 456024 bytes, more
  // than three blocks of 131072. The messages have different TSNs, so none is taken for a
  // retransmission.
  const Bytes pcap = pcap_of(link_type::ethernet, messages);
  auto cut = [](Bytes b) { return Bytes(b.begin(), b.begin() + long(b.size() / 2)); };
  // Turns over all bits of one byte, counted from the end. A gzip file ends in a 4-byte check
  // value and a 4-byte length, so 8 hits the check value and leaves the compressed data whole.
  // That is why all 4000 frames come out and the error names frame 4001.
  auto flip = [](Bytes b, std::size_t from_end) {
    b[b.size() - from_end] ^= 0xff;
    return b;
  };
  const struct {
    const char *name;
    Bytes file;
    // 1 when some frames were read before the damage, 3 when none could be.
    int status;
    // Only the end of the error line is compared. Where the cut falls in the decompressed data
    // depends on the compressor, so the frame and offset are left out for the files that were cut
    // short.
    std::string error;
  } cases[] = {
      {"gzip cut short", cut(gzip(pcap)), 1,
       " of the decompressed data: gzip data cut short (the file ends inside the compressed "
       "stream)\n"},
      {"gzip check value wrong", flip(gzip(pcap), 8), 1,
       ": damaged capture at frame 4001, byte offset " + std::to_string(pcap.size()) +
           " of the decompressed data: gzip data damaged: incorrect data check\n"},
      {"xz cut short", cut(xz(pcap)), 1,
       " of the decompressed data: xz data cut short (the file ends inside the compressed "
       "stream)\n"},
      {"zstd cut short", cut(zstd(pcap)), 1,
       " of the decompressed data: zstd data cut short (the file ends inside the compressed "
       "stream)\n"},
      // Damaged before the capture's header: nothing could be read.
      {"gzip damaged at once", Bytes{0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 0xff, 0xff, 0xff, 0xff}, 3,
       ": gzip data damaged: invalid block type\n"},
      {"gzip of no capture", gzip(Bytes(100, 'x')), 3,
       ": not a capture file (gzip data, decompressed: unknown file format)\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The same suffix for every format, so the name gives no hint and the format named in the
    // error has to come from the file's bytes.
    AnalyserRun run = run_analyser(temp_file(c.file, ".pcap.z"));
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err.find("\n"), run.err.size() - 1) << run.err;  // one line
    // Has to come before the next line: with a shorter error text the subtraction there would wrap
    // round.
    ASSERT_GE(run.err.size(), c.error.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - c.error.size()), c.error) << run.err;
    if (c.status == 1) {
      EXPECT_NE(run.out.find("Data request"), std::string::npos);
    }
  }
}

TEST(CaptureFiles, LengthsBeyondSenseAreRefusedAtTheirOffset) {
  // Appends a number with its lowest byte first, the byte order of the records being imitated.
  auto le32 = [](Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  const Bytes frame = one_message(asp_up, 1);
  Bytes pcap = pcap_of(link_type::ethernet, {frame});
  // A record header of four numbers: two for the time, then the captured and the original length.
  // The record starts at 24 + 16 + 70 = 110, the offset expected in the error.
  for (uint32_t v : {0u, 0u, 0x7fffffffu, 0x7fffffffu}) le32(pcap, v);  // caplen 2^31 - 1
  // Some bytes follow the header, so the file does not end right there and the refusal has to come
  // from the length.
  pcap.resize(pcap.size() + 64);
  Bytes pcapng = pcapng_file(link_type::ethernet, {{1, 0, frame}});
  // Taken before the bad block is appended, as this is the offset the error must name.
  const std::size_t pcapng_frame_end = pcapng.size();
  le32(pcapng, 6);  // an enhanced packet block of 2^31 - 16 bytes
  le32(pcapng, 0x7ffffff0u);
  pcapng.resize(pcapng.size() + 64);
  const struct {
    const char *name;
    Bytes file;
    std::string error;
  } cases[] = {
      {"pcap record", pcap,
       ": damaged capture at frame 2, byte offset " + std::to_string(24 + 16 + frame.size()) +
           ": invalid packet capture length 2147483647, bigger than snaplen of 262144\n"},
      {"pcapng block", pcapng,
       ": damaged capture at frame 2, byte offset " + std::to_string(pcapng_frame_end) +
           ": pcapng block size 2147483632 > maximum 16777216\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = temp_file(c.file);
    AnalyserRun run = run_analyser(path);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("ASP up"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "v5ua-decode: " + path + c.error);
  }
}

// --max-reassembly-bytes: the oldest incomplete message goes and the frame
// that pushed it out says so; every frame is still decoded. The bound holds
// for SCTP messages and for IP datagrams alike.
TEST(CaptureFiles, ReassemblyMemoryOptionDropsTheOldestAndDecodingGoesOn) {
  const Bytes piece(40, 0xab);
  std::vector<Bytes> sctp_frames, ip_frames;
  // Three messages that never complete, of each kind. By the third, the SCTP pieces add up to 120
  // bytes and the IPv4 ones to 144, over the limit of 100, while two of either fit with 80 and 96.
  for (uint16_t n = 0; n < 3; ++n) {
    sctp_frames.push_back(over_ethernet(sctp_v5ua(
        {data_chunk(uint32_t(100 + n), n, 0, PPI_V5UA, data_flag::begin, piece)})));
    // The first 48 bytes of an IPv4 datagram that never completes.
    Bytes sctp =
        sctp_v5ua({data_chunk(uint32_t(200 + n), 0, n, PPI_V5UA, data_flag::complete, piece)});
    // Only the first fragment is used. The datagram has 12 + 16 + 40 = 68 bytes, so 48 of them
    // leave it open. The ids start at 0x4200, which is the 16896 in the expected text.
    ip_frames.push_back(ethernet(mac_b, mac_a, ethertype::ipv4,
                                 ipv4_fragments(host_a, host_b, ip_protocol::sctp, sctp,
                                                uint16_t(0x4200 + n), 48)[0]));
  }
  // A whole message after the drop, to show that decoding goes on. Its TSN is not used by the
  // pieces before it.
  sctp_frames.push_back(one_message(asp_up, 200));
  ip_frames.push_back(one_message(asp_up, 300));
  const struct {
    const char *name;
    std::vector<Bytes> frames;
    std::string dropped;  // the mark in frame 3
  } cases[] = {
      {"SCTP", sctp_frames,
       "[Reassembly memory limit: dropped the incomplete SCTP message 10.0.0.1:2905 -> "
       "10.0.0.2:10001 stream 0, 1 piece (40 bytes) from frame 1 on]"},
      {"IPv4", ip_frames,
       "[Reassembly memory limit: dropped the incomplete IPv4 datagram 10.0.0.1 -> 10.0.0.2 "
       "id 16896, 1 piece (48 bytes) from frame 1 on]"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = temp_file(pcap_of(link_type::ethernet, c.frames));
    AnalyserRun limited = run_analyser("-V --max-reassembly-bytes 100 " + path);
    ASSERT_EQ(limited.status, 0) << limited.err;
    // The summary line of frame 3 begins here. The first notice in the output has to come after
    // it, so frames 1 and 2 have none.
    const std::size_t third = limited.out.find("\n     3 ");
    ASSERT_NE(third, std::string::npos) << limited.out;
    const std::size_t mark = limited.out.find("[Reassembly memory limit: ");
    EXPECT_GT(mark, third) << limited.out;
    // Compares positions, so the first notice of the run is the expected one and no other message
    // was dropped before it.
    EXPECT_EQ(limited.out.find(c.dropped), mark) << limited.out;
    EXPECT_NE(limited.out.find("ASP up"), std::string::npos);
    // Without the option the same capture stays far below the default limit, so the notices above
    // come from the option alone.
    AnalyserRun unlimited = run_analyser("-V " + path);
    EXPECT_EQ(unlimited.out.find("[Reassembly memory limit"), std::string::npos) << unlimited.out;
  }
  const std::string any = temp_file(pcap_of(link_type::ethernet, sctp_frames));
  // A limit of zero is refused as a usage error; it does not mean "no limit".
  EXPECT_EQ(run_analyser("--max-reassembly-bytes 0 " + any).status, 2);
}

TEST(CaptureFiles, InputAndUsageErrors) {
  std::string not_capture = temp_file(Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}, ".txt");
  // A folder stands for its files; one without any is an input that cannot be read.
  const std::string empty_folder = testing::TempDir() + "capture_test_empty_" + std::to_string(getpid());
  std::filesystem::create_directories(empty_folder);
  struct Case {
    std::string arguments;
    // 3 when no input could be read, 2 when the command line or the output cannot be accepted, 1
    // when work began and was left incomplete. Usage is checked before inputs are opened: "-r
    // a.pcap -i lo" gives 2 although there is no a.pcap.
    int status;
    // Looked for anywhere in the error output, so it may be a part of a line or run across two.
    std::string message;
  } cases[] = {
      {not_capture, 3, "v5ua-decode: " + not_capture + ": not a capture file (unknown file format)\n"},
      {"-r /nonexistent/trace.pcap", 3, "/nonexistent/trace.pcap: No such file or directory"},
      {"-r " + empty_folder, 3, "v5ua-decode: " + empty_folder + ": is a folder, not a file\n"},
      // Several files are one stream: each missing one is reported, in order.
      {"-r a.pcap b.pcap", 3, "a.pcap: No such file or directory\nv5ua-decode: b.pcap: No such"},
      {"-r a.pcap " + not_capture, 3, "a.pcap: No such file or directory\n"},
      // One of two read: partly unreadable.
      {"-r a.pcap " + temp_file(pcap_of(link_type::ethernet, {one_message(asp_up)})), 1,
       "a.pcap: No such file or directory\n"},
      {"-r a.pcap -r b.pcap -w out.pcap", 2, "-w copies one input"},
      {"- -r -", 2, "standard input ('-') can be read once"},
      {"-r a.pcap -i lo", 2, "not both"},
      {"-c 3", 2, "need a capture file or -i"},
      {"--hex 0100 -r a.pcap", 2, "do not mix"},
      {"-r " + not_capture + " -c -1", 2, "Try 'v5ua-decode --help'."},
      // Recording and live capture.
      {"-r a.pcap -b filesize:1", 2, "-F and -b need -w"},
      {"-r a.pcap -F pcapng", 2, "-F and -b need -w"},
      {"-r a.pcap -F pcapx -w b", 2, "pcapx"},
      {"-r a.pcap -w b -b filesize:0", 2, "-b filesize:0: expected filesize:MB, duration:SECONDS or files:N"},
      {"-r a.pcap -w b -b files:x", 2, "-b files:x: expected"},
      {"-r a.pcap -w b -b size:3", 2, "-b size:3: expected"},
      {"-r a.pcap -w - -b files:3", 2, "-b needs a file name"},
      {"-r a.pcap -w -", 2, "-w - writes the capture to standard output: add -q"},
      {"-r a.pcap -a packets:0", 2, "-a packets:0: expected duration:SECONDS, filesize:MB or packets:N"},
      {"-r a.pcap -a duration:5", 2, "need -i"},
      {"-r a.pcap -a filesize:5", 2, "-a filesize needs -w"},
      {"-r a.pcap --stats-interval 5", 2, "need -i"},
      {"-q", 2, "need a capture file or -i"},
      {"-i lo -B 0", 2, "Try 'v5ua-decode --help'."},
      {"-r " + temp_file(pcap_of(link_type::ethernet, {one_message(asp_up)})) + " -w /dev/full", 1,
       "recording failed: /dev/full: No space left on device"},
      {"-r " + temp_file(pcap_of(link_type::ethernet, {one_message(asp_up)})) + " -w /nonexistent/out.pcapng", 2,
       "cannot record: /nonexistent/out.pcapng: No such file or directory"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments);
    AnalyserRun run = run_analyser(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST(CaptureFiles, JsonOffsetsCountFromTheFrameAndFieldsAreListed) {
  std::string path = temp_file(pcap_of(link_type::ethernet, {one_message(asp_up)}));
  AnalyserRun json = run_analyser(path + " -T json");
  ASSERT_EQ(json.status, 0) << json.err;
  // 14 Ethernet + 20 IPv4 + 12 SCTP + 16 DATA chunk header.
  EXPECT_NE(json.out.find("{\"field\":\"v5ua\",\"text\":\"V5.2-User Adaptation Layer\",\"offset\":62,"
                          "\"length\":8"),
            std::string::npos)
      << json.out;
  // The offset counts from the start of the frame, not of the IPv4 header: 14 bytes of Ethernet
  // and 12 bytes into the header, so 26.
  EXPECT_NE(json.out.find("{\"field\":\"ip.src\",\"text\":\"Source Address: 10.0.0.1\",\"offset\":26,"
                          "\"length\":4,\"value\":\"10.0.0.1\""),
            std::string::npos);
  EXPECT_NE(json.out.find("\"field\":\"sctp.data_tsn\""), std::string::npos);
  AnalyserRun fields = run_analyser("--list-fields");
  for (const char *name : {"frame.number", "ip.src", "ip.dst", "ipv6.src", "sctp.srcport",
                           "sctp.dstport", "sctp.verification_tag", "sctp.chunk_type",
                           "sctp.data_tsn", "sctp.data_sid", "sctp.data_ssn",
                           "sctp.data_payload_proto_id", "sctp.data_mid", "sctp.data_fsn"}) {
    SCOPED_TRACE(name);
    // The tabs on both sides make the whole name match, so a longer name that merely contains this
    // one does not count.
    EXPECT_NE(fields.out.find(std::string("\t") + name + "\t"), std::string::npos);
  }
}

TEST(CaptureFiles, CountStopsAndWriteCopiesTheFramesRead) {
  std::string path = temp_file(pcap_of(link_type::ethernet, {one_message(asp_up, 1),
                                                             one_message(establish_request, 2),
                                                             one_message(data_request, 3)}));
  // The name's extension decides the format, -F overrides it, "-a packets" counts like -c.
  struct Case {
    // The magic is the first four bytes of the written file, by which pcap and pcapng can be told
    // apart. The length 4 is given so that the string is taken by count and not by a closing zero.
    std::string name, options, magic;
  } cases[] = {
      {".pcap", "-c 2", std::string("\x4d\x3c\xb2\xa1", 4)},
      {".pcapng", "-c 2", std::string("\x0a\x0d\x0d\x0a", 4)},
      {".pcapng", "-c 2 -F pcap", std::string("\x4d\x3c\xb2\xa1", 4)},
      {".pcap", "-a packets:2 -F pcapng", std::string("\x0a\x0d\x0d\x0a", 4)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name + " " + c.options);
    // Makes an empty file only to get a fresh name with the wanted extension; the analyser then
    // writes over it.
    std::string copy = temp_file({}, c.name);
    AnalyserRun run = run_analyser(path + " " + c.options + " -w " + copy + " -f sctp");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("Data request"), std::string::npos);
    EXPECT_EQ(read_all(copy).substr(0, 4), c.magic);
    // Reads the copy back through the decoder, so the frames must be whole and in order and not
    // just the header right.
    auto again = decode_file(copy);
    ASSERT_EQ(again.frames.size(), 2u) << again.error;
    EXPECT_EQ(again.frames[1].info, establish_info);
  }
}

// The link type a written file declares: the pcap header's, or the first
// interface description block's after the section header.
uint32_t written_link_type(const std::string &file) {
  // Reads four bytes, lowest first. The inner casts matter: char may be signed, and a byte of 0x80
  // or more would otherwise fill the upper bits with ones.
  auto le32 = [&](std::size_t at) {
    return uint32_t(uint8_t(file[at])) | uint32_t(uint8_t(file[at + 1])) << 8 |
           uint32_t(uint8_t(file[at + 2])) << 16 | uint32_t(uint8_t(file[at + 3])) << 24;
  };
  // 24 bytes is a whole pcap file header. A shorter file gives a value that is no link type, so
  // the comparison fails and nothing is read past the end.
  if (file.size() < 24) return UINT32_MAX;
  // Anything that does not start with a pcapng section header is read as pcap, whose link type
  // stands at byte 20.
  if (file.compare(0, 4, "\x0a\x0d\x0d\x0a") != 0) return le32(20);
  // The section header's own length, at byte 4, leads to the next block. With a length of 28 the
  // interface block starts at byte 28 and its link type at byte 36.
  const std::size_t idb = le32(4);
  // The link type takes 16 bits here and the two bytes after it are reserved, so the upper half is
  // masked off.
  return file.size() < idb + 12 ? UINT32_MAX : le32(idb + 8) & 0xFFFF;
}

// frame.link_type and the files -w writes carry the file formats' numbers
// (raw IP is 101 there; libpcap calls it 12 on Linux).
TEST(CaptureFiles, LinkTypesAreTheFileFormatsNumbersInFieldsAndWrittenFiles) {
  Bytes sctp = sctp_v5ua({data_chunk(1, 0, 0, PPI_V5UA, data_flag::complete, asp_up)});
  Bytes ip4 = ipv4(host_a, host_b, ip_protocol::sctp, sctp);
  Bytes ip6 = ipv6(host6_a, host6_b, ip_protocol::sctp, sctp);
  const struct {
    uint32_t link_type;
    Bytes frame;
  } cases[] = {
      {link_type::null, bsd_null(2, ip4)},
      {link_type::ethernet, ethernet(mac_b, mac_a, ethertype::ipv4, ip4)},
      {link_type::raw, ip4},
      {link_type::linux_sll, sll(0, 1, {2, 0, 0, 0, 0, 1}, ethertype::ipv4, ip4)},
      {link_type::ipv4, ip4},
      {link_type::ipv6, ip6},
      {link_type::linux_sll2, sll2(ethertype::ipv6, 3, 1, 4, {2, 0, 0, 0, 0, 1}, ip6)},
  };
  for (const auto &c : cases) {
    // Both input formats go into both output formats, since each states the link type in its own
    // way and a copy between them has to translate it.
    for (const bool ng : {false, true}) {
      const std::string n = std::to_string(c.link_type);
      SCOPED_TRACE("link type " + n + (ng ? " in pcapng" : " in pcap"));
      const std::vector<Frame> frames{{1000, 0, c.frame}};
      const std::string path =
          temp_file(ng ? pcapng_file(c.link_type, frames) : pcap_file(c.link_type, frames),
                    ng ? ".pcapng" : ".pcap");
      AnalyserRun fields = run_analyser("-r " + path + " -T fields -e frame.link_type -e col.protocol");
      EXPECT_EQ(fields.out, n + "\tV5UA\n") << fields.err;
      // The same number has to work in a display filter, not just in the printed field.
      AnalyserRun matched = run_analyser("-r " + path + " -Y 'frame.link_type == " + n + "'");
      EXPECT_NE(matched.out.find("ASP up"), std::string::npos) << matched.err;
      for (const char *suffix : {".pcap", ".pcapng"}) {
        const std::string copy = temp_file({}, suffix);
        AnalyserRun written = run_analyser("-r " + path + " -q -w " + copy);
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(written_link_type(read_all(copy)), c.link_type) << suffix;
        // The number has to survive a second reading, so that a copy of a copy keeps it as well.
        EXPECT_EQ(run_analyser("-r " + copy + " -T fields -e frame.link_type").out, n + "\n") << suffix;
      }
    }
  }
}

// With -Y, -w records the frames shown, and -c counts those; a live capture
// records every frame it captures (checked in live_capture_test).
TEST(CaptureFiles, WriteWithADisplayFilterRecordsTheFramesShown) {
  // Different TSNs for all five, so that the repeated messages are not taken for retransmissions,
  // which would leave their infos out.
  const std::string path = temp_file(pcap_of(
      link_type::ethernet, {one_message(asp_up, 1), one_message(establish_request, 2),
                            one_message(data_request, 3), one_message(establish_request, 4),
                            one_message(data_request, 5)}));
  // With a filter, -c counts what passed it: "-c 1" for data requests records frame 3 and does not
  // stop after frame 1. The other options change how the run prints or works, and the recorded
  // frames must stay the same.
  const struct {
    const char *options;
    std::vector<std::string> infos;  // of the frames recorded, in order
  } cases[] = {
      {"", {asp_up_info, establish_info, data_request_info, establish_info, data_request_info}},
      {"-c 2", {asp_up_info, establish_info}},
      {"-Y 'v5ua.msg_type_id == \"Data request\"'", {data_request_info, data_request_info}},
      {"-Y 'v5ua.msg_type_id == \"Data request\"' -q", {data_request_info, data_request_info}},
      {"-Y 'v5ua.msg_type_id == \"Data request\"' -c 1", {data_request_info}},
      {"-Y 'v5ua.msg_type_id == \"Data request\"' -j 4", {data_request_info, data_request_info}},
      {"-Y 'v5ua.msg_type_id == \"Data request\"' -z v5ua,msgs", {data_request_info, data_request_info}},
      {"-Y 'v5ua.msg_type_id != \"Data request\"' --expert -V", {asp_up_info, establish_info, establish_info}},
      {"-Y 'frame.number > 9'", {}},
  };
  for (const auto &c : cases) {
    for (const char *suffix : {".pcap", ".pcapng"}) {
      SCOPED_TRACE(std::string(c.options) + " -w " + suffix);
      const std::string copy = temp_file({}, suffix);
      AnalyserRun run = run_analyser("-r " + path + " " + c.options + " -w " + copy);
      ASSERT_EQ(run.status, 0) << run.err;
      const DecodedCapture again = decode_file(copy);
      // Holds for the filter that lets nothing through as well: the file written then has no
      // frames but must still open and read to its end without an error.
      ASSERT_EQ(again.error, "");
      std::vector<std::string> infos;
      for (const DecodedFrame &f : again.frames) infos.push_back(f.info);
      EXPECT_EQ(infos, c.infos);
    }
  }
}

// ---- Live capture --------------------------------------------------------------------

TEST(LiveCapture, FramesInjectedOnLoopbackAreReadBack) {
  if (geteuid() != 0) GTEST_SKIP() << "live capture needs root (pcap on lo); not running as root";
  load_analyser_and_plugin();
  std::string error;
  // Capturing starts before the frame is injected below; otherwise the frame could pass before
  // anyone listens.
  auto source = input::CaptureSource::open_live("lo", {}, error);
  if (!source) GTEST_SKIP() << "cannot capture on lo: " << error;
  // Keeps other loopback traffic out, so that the limited number of reads below is not used up by
  // it.
  ASSERT_TRUE(source->set_filter("sctp and port 10001", error)) << error;
  char errbuf[PCAP_ERRBUF_SIZE];
  pcap_t *injector = pcap_open_live("lo", 65535, 0, 100, errbuf);
  ASSERT_NE(injector, nullptr) << errbuf;
  // lo carries Ethernet headers with zero addresses.
  Bytes frame = ethernet({}, {}, ethertype::ipv4,
                         ipv4({127, 0, 0, 1}, {127, 0, 0, 1}, ip_protocol::sctp,
                              sctp_v5ua({data_chunk(77, 0, 0, PPI_V5UA, data_flag::complete, asp_up)})));
  ASSERT_EQ(pcap_inject(injector, frame.data(), frame.size()), int(frame.size())) << pcap_geterr(injector);
  pcap_close(injector);
  pipeline::FrameDecoder decoder({.tree = pipeline::Tree::texts});
  input::CaptureFrame captured;
  bool found = false;
  // A read may come back without a frame, so one try is not enough. The bound makes the test fail,
  // and not hang, when the frame never appears.
  for (int attempt = 0; attempt < 25 && !found; ++attempt) {
    if (source->next(captured) != input::CaptureSource::Next::frame) continue;
    decoder.decode({1, source->link_type(), captured.seconds, captured.nanoseconds,
                    captured.wire_length, captured.data, captured.captured});
    found = decoder.packet().columns.text[COLUMN_INFO] == asp_up_info;
  }
  EXPECT_TRUE(found) << "the injected V5UA frame was not read back from lo";
}

// ---- The bundled demo capture ----------------------------------------------------------

TEST(DemoCaptureDecoded, EveryV5uaMessageInOrderWithItsInfo) {
  const std::string data = std::string(V5UA_TEST_SOURCE_DIR) + "/data/";
  std::vector<std::string> expected;
  // Each line of the file holds a frame number, a tab and one message's info. Empty lines and
  // lines starting with # are skipped.
  std::istringstream lines(read_all(data + "demo.expected"));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') expected.push_back(line);
  ASSERT_FALSE(expected.empty());

  auto capture = decode_file(data + "demo.pcapng");
  ASSERT_TRUE(capture.error.empty()) << capture.error;
  std::vector<std::string> found;
  for (std::size_t i = 0; i < capture.frames.size(); ++i) {
    const DecodedFrame &f = capture.frames[i];
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    EXPECT_FALSE(f.has("[Malformed")) << f.tree;
    EXPECT_FALSE(f.has("Checksum Status: Bad"));
    EXPECT_FALSE(f.has("SCTP data (")) << "a message no decoder claimed";
    // A frame without a message has chunk names in its info, and those are not in the list of
    // expected messages.
    if (f.v5ua_items.empty()) continue;
    // Each message's info, in the order of the frame's messages.
    std::size_t start = 0, parts = 0;
    // Cuts the info at each " | ". The step clause moves past the three characters of the bar and
    // counts the piece, so parts ends as the number of bars.
    for (std::size_t bar; (bar = f.info.find(" | ", start)) != std::string::npos; start = bar + 3, ++parts)
      found.push_back(std::to_string(i + 1) + "\t" + f.info.substr(start, bar - start));
    found.push_back(std::to_string(i + 1) + "\t" + f.info.substr(start));
    // One bar fewer than messages. This ties the infos to the items: a message that gave no info,
    // or an info with a bar inside it, would break the count.
    EXPECT_EQ(parts + 1, f.v5ua_items.size());
  }
  EXPECT_EQ(found, expected);
  // The fragmented message is decoded once, in the frame that completes it.
  std::size_t reassembled = 0;
  for (const auto &f : capture.frames) reassembled += f.count("[Reassembled SCTP message: ");
  EXPECT_GE(reassembled, 1u);
}

TEST(DemoCaptureDecoded, DamagedFramesNeverStopTheDecoder) {
  // Every demo frame cut at every length and with bytes overwritten: each one
  // still gets its frame item, and the frames after it decode as before.
  load_analyser_and_plugin();
  std::string error;
  auto source = input::CaptureSource::open_file(std::string(V5UA_TEST_SOURCE_DIR) + "/data/demo.pcapng", error);
  ASSERT_TRUE(source) << error;
  std::vector<Bytes> frames;
  input::CaptureFrame frame;
  // The bytes are copied, because the next read uses the same frame variable again.
  while (source->next(frame) == input::CaptureSource::Next::frame)
    frames.emplace_back(frame.data, frame.data + frame.captured);
  // One decoder takes all the damaged frames, so whatever they leave behind carries over to the
  // next one. Low limits keep at most 4096 bytes in 16 unfinished messages meanwhile.
  pipeline::FrameDecoder decoder({.tree = pipeline::Tree::texts, .reassembly = {4096, 16}});
  uint64_t number = 0;
  // A fixed start value gives the same damage in every run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto decode_one = [&](const Bytes &bytes) {
    // The wire length is 7 more than the captured bytes, so each frame also looks as if the
    // capture had cut it short.
    decoder.decode({++number, int32_t(link_type::ethernet), 0, 0, uint32_t(bytes.size()) + 7,
                    bytes.data(), uint32_t(bytes.size())});
    // Inside the lambda this leaves only the lambda; the test itself goes on to the next frame.
    ASSERT_NE(decoder.packet().root->first_child, nullptr);
    EXPECT_EQ(testing_support::field_name_of(decoder.packet().root->first_child), "frame");
  };
  for (const Bytes &original : frames) {
    // The lengths go 0, 3, 6 and so on below the full size, so an empty frame is among them.
    for (std::size_t keep = 0; keep < original.size(); keep += 3)
      decode_one(Bytes(original.begin(), original.begin() + long(keep)));
    for (int round = 0; round < 40; ++round) {
      Bytes mutated = original;
      for (int k = 0; k < 3; ++k) {
        // The multiplication is meant to wrap; for an unsigned number that is well defined.
        seed = seed * 1103515245u + 12345u;
        // The middle bits choose the place and the top eight the new value. The same place may
        // come up twice, or a byte may get the value it had, so a round changes at most three
        // bytes.
        mutated[(seed >> 8) % mutated.size()] = uint8_t(seed >> 24);
      }
      decode_one(mutated);
    }
  }
  decode_one(one_message(asp_up, 999));  // after all that, a sound frame decodes as ever
  EXPECT_EQ(decoder.packet().columns.text[COLUMN_INFO], asp_up_info);
}

}  // namespace
