// The capture writer where a fault would hide in every capture built with it:
// checksums, length fields, padding, fragment offsets, and files that libpcap
// itself must read back frame for frame.
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <zlib.h>

#include <cstdio>
#include <memory>

#include "capture_writer.h"
#include "crc32c.h"

using namespace capture_writer;

namespace {

// Reads a big-endian field: bytes 0x12, 0x34 give 0x1234. Nothing checks the range, so both bytes
// must lie inside b.
uint16_t be16(const Bytes &b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }
uint32_t be32(const Bytes &b, size_t at) { return uint32_t(be16(b, at)) << 16 | be16(b, at + 2); }

// Ones' complement sum of the big-endian 16-bit words, left uninverted. A correct checksum field
// holds the complement of the other words' sum, so data summed together with its own checksum
// gives 0xFFFF, the value the tests expect.
uint16_t internet_checksum_residue(const uint8_t *data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < length; i += 2) sum += uint32_t(data[i] << 8 | data[i + 1]);
  // A lone last byte is the high half of a word whose low half is zero. The UDP test needs this:
  // 40 pseudo-header bytes and a 13-byte datagram make 53.
  if (length % 2) sum += uint32_t(data[length - 1]) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return uint16_t(sum);
}

const Ipv4Address host_a{10, 0, 0, 1}, host_b{10, 0, 0, 2};
const Ipv6Address host6_a{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const Ipv6Address host6_b{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};

// ---- SCTP ------------------------------------------------------------------------

TEST(SctpWriter, ChunkLengthCountsTheValueAndPaddingRoundsToFour) {
  for (size_t value_length = 0; value_length < 9; ++value_length) {
    SCOPED_TRACE("value length " + std::to_string(value_length));
    Bytes chunk = sctp_chunk(0x42, 0x05, Bytes(value_length, 0xAA));
    EXPECT_EQ(chunk[0], 0x42);
    EXPECT_EQ(chunk[1], 0x05);
    // The length field counts the 4-byte chunk header and the value but not the padding: a 5-byte
    // value gives 9 here, while the chunk takes (9 + 3) / 4 * 4 = 12 bytes.
    EXPECT_EQ(be16(chunk, 2), 4 + value_length);
    EXPECT_EQ(chunk.size(), (4 + value_length + 3) / 4 * 4);
    for (size_t i = 4 + value_length; i < chunk.size(); ++i) EXPECT_EQ(chunk[i], 0);
  }
}

TEST(SctpWriter, DataAndIdataChunkLayouts) {
  Bytes data = data_chunk(0x01020304, 7, 9, 6, data_flag::begin | data_flag::unordered, {1, 2, 3});
  EXPECT_EQ(data[0], chunk_type::data);
  EXPECT_EQ(data[1], 0x06);
  EXPECT_EQ(be16(data, 2), 16 + 3);
  EXPECT_EQ(be32(data, 4), 0x01020304u);
  EXPECT_EQ(be16(data, 8), 7);
  EXPECT_EQ(be16(data, 10), 9);
  EXPECT_EQ(be32(data, 12), 6u);
  EXPECT_EQ(data.size(), 20u);

  // In an I-DATA chunk, bytes 16 to 19 hold the payload protocol identifier if the begin flag is
  // set and the fragment sequence number if not. With end alone, the 2 is a fragment number.
  Bytes idata = idata_chunk(100, 3, 0xAABBCCDD, 2, data_flag::end, {9});
  EXPECT_EQ(idata[0], chunk_type::idata);
  EXPECT_EQ(be16(idata, 2), 20 + 1);
  EXPECT_EQ(be16(idata, 8), 3);
  EXPECT_EQ(be16(idata, 10), 0);
  EXPECT_EQ(be32(idata, 12), 0xAABBCCDDu);
  EXPECT_EQ(be32(idata, 16), 2u);
  EXPECT_EQ(idata[20], 9);
}

TEST(SctpWriter, SackCountsItsGapBlocksAndDuplicates) {
  // 16 fixed bytes, two 4-byte gap blocks, then one 4-byte duplicate TSN: the second block starts
  // at byte 20 and the duplicate at 24. Gap bounds are offsets from the cumulative TSN, so {2, 3}
  // stands for 52 and 53.
  Bytes sack = sack_chunk(50, 65536, {{2, 3}, {5, 5}}, {48});
  EXPECT_EQ(be16(sack, 2), 16 + 2 * 4 + 4);
  EXPECT_EQ(be16(sack, 12), 2);
  EXPECT_EQ(be16(sack, 14), 1);
  EXPECT_EQ(be16(sack, 20), 5);
  EXPECT_EQ(be32(sack, 24), 48u);
}

TEST(SctpWriter, GoodChecksumIsCrc32cLeastSignificantByteFirstAndBadOneDiffers) {
  Bytes good = sctp_packet(10001, 10001, 0xCAFEBABE, {data_chunk(1, 0, 0, 6, data_flag::complete, {1, 2, 3, 4, 5})});
  Bytes zeroed = good;
  // The CRC is defined over the packet with its checksum field, bytes 8 to 11, set to zero, so the
  // field is cleared before recomputing.
  std::fill(zeroed.begin() + 8, zeroed.begin() + 12, 0);
  const uint32_t crc = model::crc32c(zeroed.data(), zeroed.size());
  EXPECT_EQ(good[8], uint8_t(crc));
  EXPECT_EQ(good[11], uint8_t(crc >> 24));
  EXPECT_EQ(be16(good, 0), 10001);
  EXPECT_EQ(be32(good, 4), 0xCAFEBABEu);

  Bytes bad = sctp_packet(10001, 10001, 0xCAFEBABE, {data_chunk(1, 0, 0, 6, data_flag::complete, {1, 2, 3, 4, 5})},
                          Checksum::bad);
  EXPECT_NE(bad, good);
  EXPECT_TRUE(std::equal(bad.begin() + 12, bad.end(), good.begin() + 12));
}

// ---- Network -----------------------------------------------------------------------

TEST(NetworkWriter, Ipv4HeaderChecksumVerifiesWithAndWithoutOptions) {
  // No options, one whole 4-byte word, and 5 bytes that must be padded to 8, which makes a header
  // of 28 bytes.
  const Bytes option_sets[] = {{}, {0x94, 0x04, 0, 0}, {0x01, 0x07, 0x03, 0x00, 0x00}};
  for (const auto &options : option_sets) {
    SCOPED_TRACE("options " + std::to_string(options.size()));
    Ipv4Header header;
    header.identification = 0x1234;
    header.options = options;
    Bytes packet = ipv4(host_a, host_b, ip_protocol::sctp, Bytes(11, 0x55), header);
    const size_t header_length = size_t(packet[0] & 0x0F) * 4;
    EXPECT_EQ(header_length, 20 + (options.size() + 3) / 4 * 4);
    EXPECT_EQ(be16(packet, 2), packet.size());
    EXPECT_EQ(packet[9], ip_protocol::sctp);
    EXPECT_EQ(internet_checksum_residue(packet.data(), header_length), 0xFFFF);
  }
}

TEST(NetworkWriter, Ipv4FragmentsCarryTheWholePayloadAtTheirOffsets) {
  Bytes payload(45);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i);
  // Offsets are stored in units of 8 bytes, so a limit of 20 leaves 16 payload bytes for a
  // fragment that is not the last, and the three start at 0, 16 and 32.
  auto fragments = ipv4_fragments(host_a, host_b, ip_protocol::sctp, payload, 77, 20);
  ASSERT_EQ(fragments.size(), 3u);  // 16 + 16 + 13
  Bytes rebuilt(payload.size());
  for (size_t i = 0; i < fragments.size(); ++i) {
    SCOPED_TRACE("fragment " + std::to_string(i));
    const Bytes &f = fragments[i];
    EXPECT_EQ(be16(f, 4), 77);
    // 0x2000 is the more-fragments bit; the low 13 bits are the offset, 4 for the third fragment,
    // which is byte 32.
    const bool more = be16(f, 6) & 0x2000;
    EXPECT_EQ(more, i + 1 < fragments.size());
    const size_t offset = size_t(be16(f, 6) & 0x1FFF) * 8;
    EXPECT_EQ(internet_checksum_residue(f.data(), 20), 0xFFFF);
    std::copy(f.begin() + 20, f.end(), rebuilt.begin() + ptrdiff_t(offset));
  }
  EXPECT_EQ(rebuilt, payload);
}

TEST(NetworkWriter, Ipv6ExtensionHeadersChainAndPadToEightBytes) {
  Bytes packet = ipv6(host6_a, host6_b, ip_protocol::sctp, {1, 2, 3},
                      {{ip_protocol::hop_by_hop, {}}, {ip_protocol::destination_options, Bytes(7, 0)}});
  EXPECT_EQ(packet[0] >> 4, 6);
  EXPECT_EQ(packet[6], ip_protocol::hop_by_hop);
  EXPECT_EQ(be16(packet, 4), packet.size() - 40);
  // hop-by-hop: 8 bytes, then destination options: 6 + 7 padded to 16 bytes.
  EXPECT_EQ(packet[40], ip_protocol::destination_options);
  // The extension length counts 8-byte units after the first 8 bytes: 0 here means 8 bytes, and
  // the 1 at byte 49 means 16.
  EXPECT_EQ(packet[41], 0);
  EXPECT_EQ(packet[48], ip_protocol::sctp);
  EXPECT_EQ(packet[49], 1);
  EXPECT_EQ(packet.size(), 40u + 8 + 16 + 3);
}

TEST(NetworkWriter, Ipv6FragmentsRepeatTheUnfragmentablePartAndMarkTheLast) {
  Bytes payload(30, 0x77);
  // Each fragment has 40 bytes of IPv6 header, 8 of hop-by-hop options and 8 of fragment header,
  // so its data starts at byte 56. At 16 bytes apiece, the 30 split into 16 and 14.
  auto fragments = ipv6_fragments(host6_a, host6_b, ip_protocol::sctp, payload, 0xDEADBEEF, 16,
                                  {{ip_protocol::hop_by_hop, {}}});
  ASSERT_EQ(fragments.size(), 2u);
  size_t carried = 0;
  for (size_t i = 0; i < fragments.size(); ++i) {
    SCOPED_TRACE("fragment " + std::to_string(i));
    const Bytes &f = fragments[i];
    EXPECT_EQ(f[6], ip_protocol::hop_by_hop);
    EXPECT_EQ(f[40], ip_protocol::fragment);
    EXPECT_EQ(f[48], ip_protocol::sctp);
    // The upper 13 bits are the offset in 8-byte units and bit 0 says that more follow: the last
    // fragment's field is 2 << 3, byte offset 16.
    EXPECT_EQ(size_t(be16(f, 50) >> 3) * 8, carried);
    EXPECT_EQ(be16(f, 50) & 1, i + 1 < fragments.size() ? 1 : 0);
    EXPECT_EQ(be32(f, 52), 0xDEADBEEFu);
    EXPECT_EQ(be16(f, 4), f.size() - 40);
    carried += f.size() - 56;
  }
  EXPECT_EQ(carried, payload.size());
}

TEST(NetworkWriter, UdpOverIpv6ChecksumVerifiesOverThePseudoHeader) {
  Bytes datagram = udp_ipv6(host6_a, host6_b, 9899, 9899, {1, 2, 3, 4, 5});
  Bytes pseudo(host6_a.begin(), host6_a.end());
  pseudo.insert(pseudo.end(), host6_b.begin(), host6_b.end());
  // A 32-bit length, three zero bytes and the next header complete the 40-byte pseudo-header. The
  // datagram is 8 + 5 = 13 bytes, so its size fits the lowest length byte.
  const uint8_t length_and_protocol[] = {0, 0, 0, uint8_t(datagram.size()), 0, 0, 0, ip_protocol::udp};
  pseudo.insert(pseudo.end(), std::begin(length_and_protocol), std::end(length_and_protocol));
  pseudo.insert(pseudo.end(), datagram.begin(), datagram.end());
  EXPECT_EQ(be16(datagram, 4), datagram.size());
  EXPECT_EQ(internet_checksum_residue(pseudo.data(), pseudo.size()), 0xFFFF);
}

TEST(LinkWriter, HeaderLengthsAndTypeFields) {
  Bytes payload{0xEE};
  // 12 address bytes, two 4-byte tags, the 2-byte type and one payload byte make 23. The tags push
  // the payload's type from byte 12 to byte 20.
  Bytes tagged = ethernet({1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, ethertype::ipv4, payload,
                          {{ethertype::qinq, 100}, {ethertype::vlan, 0x2005}});
  EXPECT_EQ(be16(tagged, 12), ethertype::qinq);
  EXPECT_EQ(be16(tagged, 14), 100);
  EXPECT_EQ(be16(tagged, 16), ethertype::vlan);
  EXPECT_EQ(be16(tagged, 20), ethertype::ipv4);
  EXPECT_EQ(tagged.size(), 23u);

  Bytes cooked = sll(0, 772, {0, 0, 0, 0, 0, 0}, ethertype::ipv6, payload);
  EXPECT_EQ(be16(cooked, 4), 6);
  EXPECT_EQ(be16(cooked, 14), ethertype::ipv6);
  EXPECT_EQ(cooked.size(), 17u);

  Bytes cooked2 = sll2(ethertype::ipv4, 3, 1, 4, {1, 2, 3, 4, 5, 6}, payload);
  EXPECT_EQ(be16(cooked2, 0), ethertype::ipv4);
  EXPECT_EQ(be32(cooked2, 4), 3u);
  EXPECT_EQ(cooked2[10], 4);
  EXPECT_EQ(cooked2[11], 6);
  EXPECT_EQ(cooked2.size(), 21u);

  // This link type stores the address family in the capturing machine's byte order, so both orders
  // are tested; with no order given it is little-endian.
  EXPECT_EQ(bsd_null(2, payload), (Bytes{2, 0, 0, 0, 0xEE}));
  EXPECT_EQ(bsd_null(30, payload, ByteOrder::big), (Bytes{0, 0, 0, 30, 0xEE}));
}

// ---- Capture files, read back by libpcap ------------------------------------------------

struct ReadBack {
  int link_type = -1;
  // headers[i] belongs to frames[i]. Both are copies, because libpcap may reuse its header and
  // data buffers on the next read.
  std::vector<pcap_pkthdr> headers;
  std::vector<Bytes> frames;
};

ReadBack read_with_libpcap(const Bytes &file, bool nanosecond) {
  ReadBack result;
  FILE *stream = fmemopen(const_cast<uint8_t *>(file.data()), file.size(), "rb");
  if (!stream) return result;
  char error[PCAP_ERRBUF_SIZE];
  // libpcap scales timestamps to the precision asked for; with nanoseconds, tv_usec holds
  // nanoseconds.
  pcap_t *handle = pcap_fopen_offline_with_tstamp_precision(
      stream, nanosecond ? PCAP_TSTAMP_PRECISION_NANO : PCAP_TSTAMP_PRECISION_MICRO, error);
  if (!handle) {
    ADD_FAILURE() << "libpcap refused the file: " << error;
    // A failed open leaves the stream with the caller, so it is closed here; after a successful
    // one, pcap_close does it.
    fclose(stream);
    return result;
  }
  result.link_type = pcap_datalink(handle);
  pcap_pkthdr *header;
  const u_char *data;
  // A read error ends the loop just as the end of the file does, so a damaged file shows as too
  // few frames. The caller must check the count.
  while (pcap_next_ex(handle, &header, &data) == 1) {
    result.headers.push_back(*header);
    result.frames.emplace_back(data, data + header->caplen);
  }
  pcap_close(handle);  // closes the stream too
  return result;
}

struct FileCase {
  const char *name;
  Bytes (*write)(uint32_t, const std::vector<Frame> &, const CaptureOptions &);
  bool nanosecond;
};

TEST(CaptureFiles, LibpcapReadsBackFramesTimestampsAndTruncation) {
  const FileCase cases[] = {
      {"pcap microseconds", pcap_file, false},
      {"pcap nanoseconds", pcap_file, true},
      {"pcapng microseconds", pcapng_file, false},
      {"pcapng nanoseconds", pcapng_file, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t fraction = c.nanosecond ? 123456789u : 123456u;
    // Against the snap length of 64: a frame that fits, one cut from 101 bytes to 64, and a short
    // one of odd length.
    std::vector<Frame> frames = {{1700000000, fraction, Bytes(60, 0x11)},
                                 {1700000001, 5, Bytes(101, 0x22)},
                                 {1700000002, 0, Bytes(3, 0x33)}};
    CaptureOptions options;
    options.nanosecond = c.nanosecond;
    options.snaplen = 64;
    ReadBack back = read_with_libpcap(c.write(link_type::ethernet, frames, options), c.nanosecond);
    EXPECT_EQ(back.link_type, DLT_EN10MB);
    ASSERT_EQ(back.frames.size(), frames.size());
    EXPECT_EQ(back.headers[0].ts.tv_sec, 1700000000);
    EXPECT_EQ(uint32_t(back.headers[0].ts.tv_usec), fraction);
    EXPECT_EQ(back.headers[1].caplen, 64u);
    EXPECT_EQ(back.headers[1].len, 101u);
    EXPECT_EQ(back.frames[1], Bytes(64, 0x22));
    EXPECT_EQ(back.frames[2], Bytes(3, 0x33));  // an odd length, padded inside the block
    EXPECT_EQ(back.headers[2].len, 3u);
  }
}

TEST(CaptureFiles, GzipInflatesToTheInput) {
  Bytes data = pcap_file(link_type::raw, {{1, 0, Bytes(500, 0x5A)}});
  Bytes packed = gzip(data);
  ASSERT_GE(packed.size(), 18u);
  EXPECT_EQ(packed[0], 0x1F);
  EXPECT_EQ(packed[1], 0x8B);
  EXPECT_EQ(packed, gzip(data));  // deterministic

  z_stream stream{};
  // 15 is the largest window; the added 16 makes zlib accept only a gzip wrapper, whose CRC and
  // length it checks before it reports the stream's end.
  ASSERT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  // The 16 spare bytes let output that is too long show in total_out instead of stopping at the
  // expected size.
  Bytes out(data.size() + 16);
  stream.next_in = packed.data();
  stream.avail_in = uInt(packed.size());
  stream.next_out = out.data();
  stream.avail_out = uInt(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  EXPECT_EQ(out, data);
}

}  // namespace
