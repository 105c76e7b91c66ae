/*
 * Encodes capture file headers and packet records as little-endian bytes at the end of a caller's
 * buffer, and does no file access itself. A pcapng block is written between begin_block and
 * end_block, which fills in the length once the body is known; pcap output is flat and needs
 * neither. The header and the packets after it must use the same layout, since readers take the
 * timestamp unit and link type from the header.
 */
#include "file_format.h"

namespace record {
namespace {

constexpr uint32_t PCAP_MAGIC_MICRO = 0xA1B2C3D4u, PCAP_MAGIC_NANO = 0xA1B23C4Du;
constexpr uint32_t SECTION_HEADER = 0x0A0D0D0A, INTERFACE_DESCRIPTION = 1, ENHANCED_PACKET = 6;
constexpr uint32_t BYTE_ORDER_MAGIC = 0x1A2B3C4D;
constexpr uint16_t END_OF_OPTIONS = 0, IF_TSRESOL = 9;
constexpr std::size_t PCAP_RECORD_HEADER = 16, PCAPNG_PACKET_OVERHEAD = 32;

void put_le16(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put_le32(std::vector<uint8_t> &out, uint32_t v) {
  put_le16(out, v & 0xFFFF);
  put_le16(out, v >> 16);
}
std::size_t padded4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

// Writes the block's type and a length placeholder; end_block fills it in.
std::size_t begin_block(std::vector<uint8_t> &out, uint32_t type) {
  std::size_t start = out.size();
  put_le32(out, type);
  put_le32(out, 0);
  return start;
}
// The length counts the type, both length fields and the padding, and is repeated at the end so
// that readers can walk backwards. Padding is measured from the start of out, so a block must
// begin at a multiple of 4. For 61 captured bytes at start 0, 89 bytes become 92 and total is 96.
void end_block(std::vector<uint8_t> &out, std::size_t start) {
  out.resize(padded4(out.size()), 0);
  uint32_t total = uint32_t(out.size() - start + 4);
  for (int i = 0; i < 4; ++i) out[start + 4 + std::size_t(i)] = uint8_t(total >> (8 * i));
  put_le32(out, total);
}

}  // namespace

void append_file_header(std::vector<uint8_t> &out, const FileLayout &layout) {
  if (layout.format == Format::pcap) {
    put_le32(out, layout.nanosecond ? PCAP_MAGIC_NANO : PCAP_MAGIC_MICRO);
    put_le16(out, 2);
    put_le16(out, 4);
    put_le32(out, 0);  // this zone
    put_le32(out, 0);  // sigfigs
    put_le32(out, layout.snaplen);
    put_le32(out, layout.link_type);
    return;
  }
  std::size_t section = begin_block(out, SECTION_HEADER);
  put_le32(out, BYTE_ORDER_MAGIC);
  put_le16(out, 1);
  put_le16(out, 0);
  put_le32(out, 0xFFFFFFFFu);  // section length not given
  put_le32(out, 0xFFFFFFFFu);
  end_block(out, section);

  std::size_t interface = begin_block(out, INTERFACE_DESCRIPTION);
  put_le16(out, layout.link_type);
  put_le16(out, 0);
  put_le32(out, layout.snaplen);
  // Without this option pcapng readers assume microseconds. The 9 means units of 10^-9 s; the
  // option length stays 1 although three padding bytes follow.
  if (layout.nanosecond) {
    put_le16(out, IF_TSRESOL);
    put_le16(out, 1);
    out.push_back(9);
    out.resize(padded4(out.size()), 0);
    put_le32(out, END_OF_OPTIONS);
  }
  end_block(out, interface);
}

void append_packet(std::vector<uint8_t> &out, const FileLayout &layout, const PacketRecord &packet) {
  if (layout.format == Format::pcap) {
    put_le32(out, uint32_t(packet.seconds));
    put_le32(out, packet.fraction);
    put_le32(out, packet.captured);
    put_le32(out, packet.wire_length);
    out.insert(out.end(), packet.data, packet.data + packet.captured);
    return;
  }
  const uint64_t units = layout.nanosecond ? 1000000000u : 1000000u;
  // One 64-bit count of units since the epoch, stored high half first: 5 s and 5 ns make
  // 5000000005, written as 1 and 705032709.
  const uint64_t stamp = uint64_t(packet.seconds) * units + packet.fraction;
  std::size_t block = begin_block(out, ENHANCED_PACKET);
  put_le32(out, 0);  // interface id
  put_le32(out, uint32_t(stamp >> 32));
  put_le32(out, uint32_t(stamp));
  put_le32(out, packet.captured);
  put_le32(out, packet.wire_length);
  out.insert(out.end(), packet.data, packet.data + packet.captured);
  end_block(out, block);
}

// Must agree with append_packet, as rotation relies on it before encoding: 61 bytes take 77 in
// pcap and 96 in pcapng.
std::size_t packet_record_size(const FileLayout &layout, uint32_t captured) {
  return layout.format == Format::pcap ? PCAP_RECORD_HEADER + captured
                                       : PCAPNG_PACKET_OVERHEAD + padded4(captured);
}

}  // namespace record
