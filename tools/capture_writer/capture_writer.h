// Builders for capture files made from bytes: SCTP chunks and packets, the
// network and link layers under them, and pcap/pcapng files around them.
// Every builder returns the finished bytes in network order; lengths,
// padding and checksums are filled in unless a parameter says otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace capture_writer {

using Bytes = std::vector<uint8_t>;
using Ipv4Address = std::array<uint8_t, 4>;
using Ipv6Address = std::array<uint8_t, 16>;
using MacAddress = std::array<uint8_t, 6>;

// ---- SCTP (RFC 9260, RFC 8260) ----------------------------------------------

namespace chunk_type {
constexpr uint8_t data = 0, init = 1, init_ack = 2, sack = 3, heartbeat = 4, heartbeat_ack = 5,
                  abort = 6, shutdown = 7, shutdown_ack = 8, error = 9, cookie_echo = 10,
                  cookie_ack = 11, ecne = 12, cwr = 13, shutdown_complete = 14, auth = 15,
                  idata = 64, asconf_ack = 128, reconfig = 130, pad = 132, forward_tsn = 192,
                  asconf = 193, iforward_tsn = 194;
}

// DATA and I-DATA chunk flags.
namespace data_flag {
constexpr uint8_t end = 0x01, begin = 0x02, unordered = 0x04, immediate = 0x08;
constexpr uint8_t complete = begin | end;
}

// Any chunk: type, flags, length over the value, zero padding to 4 bytes.
Bytes sctp_chunk(uint8_t type, uint8_t flags, const Bytes &value);
Bytes data_chunk(uint32_t tsn, uint16_t stream_id, uint16_t stream_sequence, uint32_t ppi,
                 uint8_t flags, const Bytes &payload);
// `fsn_or_ppi` is the payload protocol identifier in the first fragment
// (B flag set) and the fragment sequence number in the others.
Bytes idata_chunk(uint32_t tsn, uint16_t stream_id, uint32_t message_id, uint32_t fsn_or_ppi,
                  uint8_t flags, const Bytes &payload);
// A TLV parameter of INIT, INIT ACK, HEARTBEAT, ABORT or ERROR, padded.
Bytes sctp_parameter(uint16_t type, const Bytes &value);
// INIT or INIT ACK (by `type`); `parameters` are appended as given.
Bytes init_chunk(uint8_t type, uint32_t initiate_tag, uint32_t a_rwnd, uint16_t outbound_streams,
                 uint16_t inbound_streams, uint32_t initial_tsn, const Bytes &parameters = {});
struct GapBlock {
  uint16_t start, end;  // offsets from the cumulative TSN ack
};
Bytes sack_chunk(uint32_t cumulative_tsn, uint32_t a_rwnd, const std::vector<GapBlock> &gaps = {},
                 const std::vector<uint32_t> &duplicate_tsns = {});
// HEARTBEAT or HEARTBEAT ACK carrying one Heartbeat Info parameter.
Bytes heartbeat_chunk(uint8_t type, const Bytes &info);
Bytes shutdown_chunk(uint32_t cumulative_tsn);

enum class Checksum { good, bad };
// Common header over the chunks (already built, concatenated in order). A bad
// checksum is the good one with its low bit flipped.
Bytes sctp_packet(uint16_t src_port, uint16_t dst_port, uint32_t verification_tag,
                  const std::vector<Bytes> &chunks, Checksum checksum = Checksum::good);

// ---- Transport and network ----------------------------------------------------

// UDP with checksum 0 (none), valid over IPv4.
Bytes udp(uint16_t src_port, uint16_t dst_port, const Bytes &payload);
// UDP with its checksum over the IPv6 pseudo-header, as IPv6 requires.
Bytes udp_ipv6(const Ipv6Address &src, const Ipv6Address &dst, uint16_t src_port,
               uint16_t dst_port, const Bytes &payload);

namespace ip_protocol {
constexpr uint8_t hop_by_hop = 0, udp = 17, routing = 43, fragment = 44, destination_options = 60,
                  sctp = 132;
}

struct Ipv4Header {
  uint16_t identification = 0;
  uint8_t ttl = 64;
  bool dont_fragment = true;
  bool more_fragments = false;
  uint16_t fragment_offset_units = 0;  // in 8-byte units
  Bytes options;                       // padded with zero (end of options) to 4 bytes
};
// IPv4 header with a correct header checksum, then the payload.
Bytes ipv4(const Ipv4Address &src, const Ipv4Address &dst, uint8_t protocol, const Bytes &payload,
           const Ipv4Header &header = {});
// The payload cut into fragments of at most `max_fragment_payload` bytes
// (rounded down to a multiple of 8), each a complete IPv4 packet.
std::vector<Bytes> ipv4_fragments(const Ipv4Address &src, const Ipv4Address &dst, uint8_t protocol,
                                  const Bytes &payload, uint16_t identification,
                                  size_t max_fragment_payload);

struct Ipv6Extension {
  uint8_t type;  // hop_by_hop, routing, destination_options
  Bytes body;    // after next header and length; zero-padded to 6 + 8n bytes
};
Bytes ipv6(const Ipv6Address &src, const Ipv6Address &dst, uint8_t next_header, const Bytes &payload,
           const std::vector<Ipv6Extension> &extensions = {}, uint8_t hop_limit = 64);
// Fragments with a fragment header after `extensions` (the unfragmentable
// part, repeated in every fragment).
std::vector<Bytes> ipv6_fragments(const Ipv6Address &src, const Ipv6Address &dst, uint8_t next_header,
                                  const Bytes &payload, uint32_t identification,
                                  size_t max_fragment_payload,
                                  const std::vector<Ipv6Extension> &extensions = {});

// ---- Link layers ------------------------------------------------------------------

namespace ethertype {
constexpr uint16_t ipv4 = 0x0800, ipv6 = 0x86DD, vlan = 0x8100, qinq = 0x88A8;
}
struct VlanTag {
  uint16_t tpid = ethertype::vlan;
  uint16_t tci = 0;  // priority, DEI, VLAN id
};
// Tags go outermost first.
Bytes ethernet(const MacAddress &dst, const MacAddress &src, uint16_t ethertype, const Bytes &payload,
               const std::vector<VlanTag> &vlan_tags = {});
// Linux cooked capture v1: packet type, ARPHRD type, link address (up to 8
// bytes), protocol.
Bytes sll(uint16_t packet_type, uint16_t arphrd_type, const Bytes &link_address, uint16_t protocol,
          const Bytes &payload);
// Linux cooked capture v2.
Bytes sll2(uint16_t protocol, uint32_t interface_index, uint16_t arphrd_type, uint8_t packet_type,
           const Bytes &link_address, const Bytes &payload);
// BSD loopback: the address family in the byte order of the capturing host.
enum class ByteOrder { little, big };
Bytes bsd_null(uint32_t family, const Bytes &payload, ByteOrder order = ByteOrder::little);

// ---- Capture files ------------------------------------------------------------------

namespace link_type {
constexpr uint32_t null = 0, ethernet = 1, raw = 101, linux_sll = 113, ipv4 = 228, ipv6 = 229,
                   linux_sll2 = 276;
}

struct Frame {
  uint64_t seconds = 0;
  uint32_t fraction = 0;  // microseconds, or nanoseconds in a nanosecond file
  Bytes bytes;
};
struct CaptureOptions {
  bool nanosecond = false;
  uint32_t snaplen = 262144;  // longer frames are cut, their original length kept
};

Bytes pcap_file(uint32_t link_type, const std::vector<Frame> &frames, const CaptureOptions &options = {});
// One section, one interface, an Enhanced Packet Block per frame.
Bytes pcapng_file(uint32_t link_type, const std::vector<Frame> &frames,
                  const CaptureOptions &options = {});

// A gzip stream (deterministic: no name, zero modification time).
Bytes gzip(const Bytes &data);

// Concatenation, for building payloads piecewise.
Bytes concat(const std::vector<Bytes> &pieces);

}  // namespace capture_writer
