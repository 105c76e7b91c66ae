/*
 * Builds packets from the inside out: a caller makes chunks, wraps them in an SCTP packet, then in
 * network and link headers, and finally puts the frames in a capture file. Each layer takes the
 * finished bytes of the layer above and returns a new buffer, so there is no shared state. Lengths
 * are derived from the actual sizes, and those that do not fit their field throw
 * std::length_error. Checksums are computed with their own field still zero and then written in
 * place. File encoding is left to the record functions, and gzip can compress any result.
 */
#include "capture_writer.h"

#include <zlib.h>

#include "file_format.h"

#include <algorithm>
#include <stdexcept>

#include "crc32c.h"

namespace capture_writer {
namespace {

// The put functions append to the end and keep just the low bits of v, so callers must check
// ranges first where a value may be too large.
void put_u8(Bytes &out, uint64_t v) { out.push_back(uint8_t(v)); }
void put_u16(Bytes &out, uint64_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
void put_u32(Bytes &out, uint64_t v) {
  put_u16(out, v >> 16);
  put_u16(out, v & 0xFFFFu);
}
// Capture file headers are written little-endian (the magic tells readers).
void put_le16(Bytes &out, uint64_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put_le32(Bytes &out, uint64_t v) {
  put_le16(out, v & 0xFFFFu);
  put_le16(out, v >> 16);
}
void append(Bytes &out, const Bytes &more) { out.insert(out.end(), more.begin(), more.end()); }
// Pads by the size of the whole buffer, not of the last item, so the buffer must begin where the
// aligned unit begins. A size of 9 with multiple 4 grows to 12; 12 stays 12.
void pad_to(Bytes &out, size_t multiple) {
  while (out.size() % multiple) out.push_back(0);
}
// Overwrites two bytes that must already exist; it does not grow the buffer.
void set_u16(Bytes &out, size_t at, uint64_t v) {
  out[at] = uint8_t(v >> 8);
  out[at + 1] = uint8_t(v);
}

uint16_t checked_u16(size_t length, const char *what) {
  if (length > 0xFFFF) throw std::length_error(std::string(what) + " longer than 65535 bytes");
  return uint16_t(length);
}

// Ones' complement sum (RFC 1071) folded to 16 bits, not yet inverted.
uint32_t ones_complement_add(uint32_t sum, const uint8_t *data, size_t length) {
  // Adds big-endian 16-bit words. A sum can be carried from one call to the next as long as the
  // earlier piece has even length, otherwise the words would be split differently.
  for (size_t i = 0; i + 1 < length; i += 2) sum += uint32_t(data[i]) << 8 | data[i + 1];
  // An odd last byte counts as the high half of a word whose low half is zero.
  if (length % 2) sum += uint32_t(data[length - 1]) << 8;
  while (sum >> 16) sum = (sum & 0xFFFFu) + (sum >> 16);
  // Folding repeats because adding the carry can carry again: 0x2FFFF becomes 0x10001, then 2.
  return sum;
}

}  // namespace

Bytes concat(const std::vector<Bytes> &pieces) {
  Bytes out;
  for (const auto &p : pieces) append(out, p);
  return out;
}

// ---- SCTP ----------------------------------------------------------------------

Bytes sctp_chunk(uint8_t type, uint8_t flags, const Bytes &value) {
  Bytes out;
  put_u8(out, type);
  put_u8(out, flags);
  // The length covers the 4-byte header and the value but not the padding, so it is taken before
  // pad_to. A 5-byte value gives length 9 and 12 bytes of output.
  put_u16(out, checked_u16(4 + value.size(), "chunk"));
  append(out, value);
  pad_to(out, 4);
  return out;
}

Bytes data_chunk(uint32_t tsn, uint16_t stream_id, uint16_t stream_sequence, uint32_t ppi,
                 uint8_t flags, const Bytes &payload) {
  // The fixed fields take 12 bytes, so with the chunk header the payload starts at offset 16. A
  // 3-byte payload gives chunk length 19 and 20 bytes in all.
  Bytes value;
  put_u32(value, tsn);
  put_u16(value, stream_id);
  put_u16(value, stream_sequence);
  put_u32(value, ppi);
  append(value, payload);
  return sctp_chunk(chunk_type::data, flags, value);
}

Bytes idata_chunk(uint32_t tsn, uint16_t stream_id, uint32_t message_id, uint32_t fsn_or_ppi,
                  uint8_t flags, const Bytes &payload) {
  // The fixed fields take 16 bytes here, so the payload starts at offset 20 of the chunk.
  Bytes value;
  put_u32(value, tsn);
  put_u16(value, stream_id);
  put_u16(value, 0);  // reserved
  put_u32(value, message_id);
  put_u32(value, fsn_or_ppi);
  append(value, payload);
  return sctp_chunk(chunk_type::idata, flags, value);
}

Bytes sctp_parameter(uint16_t type, const Bytes &value) {
  Bytes out;
  put_u16(out, type);
  // As in a chunk, padding is left out of the parameter's own length. Once the parameter is nested
  // in a chunk, its padding is part of that chunk's value and is counted there.
  put_u16(out, checked_u16(4 + value.size(), "parameter"));
  append(out, value);
  pad_to(out, 4);
  return out;
}

Bytes init_chunk(uint8_t type, uint32_t initiate_tag, uint32_t a_rwnd, uint16_t outbound_streams,
                 uint16_t inbound_streams, uint32_t initial_tsn, const Bytes &parameters) {
  Bytes value;
  put_u32(value, initiate_tag);
  put_u32(value, a_rwnd);
  put_u16(value, outbound_streams);
  put_u16(value, inbound_streams);
  put_u32(value, initial_tsn);
  append(value, parameters);
  return sctp_chunk(type, 0, value);
}

Bytes sack_chunk(uint32_t cumulative_tsn, uint32_t a_rwnd, const std::vector<GapBlock> &gaps,
                 const std::vector<uint32_t> &duplicate_tsns) {
  Bytes value;
  put_u32(value, cumulative_tsn);
  put_u32(value, a_rwnd);
  // Both counts come before both lists, because a reader needs them to find where the gaps end and
  // the duplicates begin. Two gaps and one duplicate make a 24-byte value and a chunk length of
  // 28. The entries are written in the order given, without sorting or merging.
  put_u16(value, checked_u16(gaps.size(), "gap list"));
  put_u16(value, checked_u16(duplicate_tsns.size(), "duplicate list"));
  for (const auto &g : gaps) {
    put_u16(value, g.start);
    put_u16(value, g.end);
  }
  for (uint32_t tsn : duplicate_tsns) put_u32(value, tsn);
  return sctp_chunk(chunk_type::sack, 0, value);
}

Bytes heartbeat_chunk(uint8_t type, const Bytes &info) {
  constexpr uint16_t heartbeat_info = 1;
  // A 5-byte info becomes a parameter of length 9 padded to 12 bytes, so the chunk length is 16.
  return sctp_chunk(type, 0, sctp_parameter(heartbeat_info, info));
}

Bytes shutdown_chunk(uint32_t cumulative_tsn) {
  Bytes value;
  put_u32(value, cumulative_tsn);
  return sctp_chunk(chunk_type::shutdown, 0, value);
}

Bytes sctp_packet(uint16_t src_port, uint16_t dst_port, uint32_t verification_tag,
                  const std::vector<Bytes> &chunks, Checksum checksum) {
  Bytes out;
  put_u16(out, src_port);
  put_u16(out, dst_port);
  put_u32(out, verification_tag);
  // The CRC is defined over the packet with a zero checksum field, so the placeholder must be
  // there before the CRC is computed. It sits at offset 8 and is filled in at the end.
  put_u32(out, 0);
  for (const auto &c : chunks) append(out, c);
  uint32_t crc = model::crc32c(out.data(), out.size());
  if (checksum == Checksum::bad) crc ^= 1u;
  // The CRC32c result goes on the wire least significant byte first.
  for (size_t i = 0; i < 4; ++i) out[8 + i] = uint8_t(crc >> (8 * i));
  return out;
}

// ---- Transport and network ----------------------------------------------------

Bytes udp(uint16_t src_port, uint16_t dst_port, const Bytes &payload) {
  Bytes out;
  put_u16(out, src_port);
  put_u16(out, dst_port);
  // The length includes the 8-byte header, so the largest payload is 65527 bytes.
  put_u16(out, checked_u16(8 + payload.size(), "UDP datagram"));
  put_u16(out, 0);
  append(out, payload);
  return out;
}

Bytes udp_ipv6(const Ipv6Address &src, const Ipv6Address &dst, uint16_t src_port,
               uint16_t dst_port, const Bytes &payload) {
  // The datagram comes back with a zero checksum field, as the sum below needs.
  Bytes out = udp(src_port, dst_port, payload);
  Bytes pseudo;
  append(pseudo, Bytes(src.begin(), src.end()));
  append(pseudo, Bytes(dst.begin(), dst.end()));
  // The pseudo-header holds the UDP length and the protocol as 32-bit fields, the latter being
  // three zero bytes and 17. It is summed but not sent. Its 40 bytes are an even count, so the sum
  // can continue over the datagram.
  put_u32(pseudo, out.size());
  put_u32(pseudo, ip_protocol::udp);
  uint32_t sum = ones_complement_add(0, pseudo.data(), pseudo.size());
  sum = ones_complement_add(sum, out.data(), out.size());
  uint16_t value = uint16_t(~sum & 0xFFFFu);
  // In ones' complement 0xFFFF and 0 are the same value, so a receiver's check still succeeds
  // after the replacement.
  set_u16(out, 6, value == 0 ? 0xFFFF : value);  // 0 means "no checksum"
  return out;
}

Bytes ipv4(const Ipv4Address &src, const Ipv4Address &dst, uint8_t protocol, const Bytes &payload,
           const Ipv4Header &header) {
  Bytes options = header.options;
  pad_to(options, 4);
  // The header length field has 4 bits and counts 4-byte words, so a header ends at 60 bytes, 20
  // of them fixed. The test comes after padding because padding counts too.
  if (options.size() > 40) throw std::length_error("IPv4 options longer than 40 bytes");
  const size_t header_length = 20 + options.size();
  Bytes out;
  // Version 4 is in the high half and the header length in words in the low half. Five option
  // bytes are padded to 8, the header is 28 bytes and this byte is 0x47.
  put_u8(out, 0x40 | header_length / 4);
  put_u8(out, 0);  // DSCP/ECN
  put_u16(out, checked_u16(header_length + payload.size(), "IPv4 packet"));
  put_u16(out, header.identification);
  // The flags share 16 bits with a 13-bit offset, and the mask keeps the offset from reaching
  // them. Offset 185 with more fragments set gives 0x20B9.
  put_u16(out, (header.dont_fragment ? 0x4000u : 0u) | (header.more_fragments ? 0x2000u : 0u) |
                   (header.fragment_offset_units & 0x1FFFu));
  put_u8(out, header.ttl);
  put_u8(out, protocol);
  put_u16(out, 0);
  append(out, Bytes(src.begin(), src.end()));
  append(out, Bytes(dst.begin(), dst.end()));
  append(out, options);
  // Must run after the options are in and while the field at offset 10 is still zero. It covers
  // the header and not the payload.
  set_u16(out, 10, ~ones_complement_add(0, out.data(), header_length) & 0xFFFFu);
  append(out, payload);
  return out;
}

std::vector<Bytes> ipv4_fragments(const Ipv4Address &src, const Ipv4Address &dst, uint8_t protocol,
                                  const Bytes &payload, uint16_t identification,
                                  size_t max_fragment_payload) {
  // Offsets are stored in 8-byte units, so each fragment but the last must hold a multiple of 8
  // bytes. A limit of 1500 gives steps of 1496.
  const size_t step = max_fragment_payload / 8 * 8;
  if (step == 0) throw std::invalid_argument("fragment payload below 8 bytes");
  std::vector<Bytes> fragments;
  // The test for an empty list lets an empty payload still produce one packet. With 20 bytes and a
  // limit of 10 the fragments hold 8, 8 and 4 bytes at offset units 0, 1 and 2, and the last has
  // more_fragments false.
  for (size_t at = 0; at < payload.size() || fragments.empty(); at += step) {
    const size_t length = std::min(step, payload.size() - at);
    Ipv4Header header;
    header.identification = identification;
    // Ipv4Header sets this flag by default, which would contradict a fragment.
    header.dont_fragment = false;
    header.more_fragments = at + length < payload.size();
    header.fragment_offset_units = uint16_t(at / 8);
    auto first = payload.begin() + ptrdiff_t(at);
    fragments.push_back(ipv4(src, dst, protocol, Bytes(first, first + ptrdiff_t(length)), header));
  }
  return fragments;
}

namespace {

// The chain of extension headers, each naming the next, then the payload.
Bytes ipv6_chain(const std::vector<Ipv6Extension> &extensions, uint8_t last_next_header,
                 uint8_t &first_next_header) {
  Bytes out;
  // The type of an extension is stored in the header before it, so the first one is handed back
  // for the fixed header. Without extensions that is the payload's own protocol.
  first_next_header = extensions.empty() ? last_next_header : extensions.front().type;
  for (size_t i = 0; i < extensions.size(); ++i) {
    Bytes body = extensions[i].body;
    while ((body.size() + 2) % 8) body.push_back(0);  // Pad1/PadN-compatible zeros
    put_u8(out, i + 1 < extensions.size() ? extensions[i + 1].type : last_next_header);
    // Counts 8-byte units beyond the first. A 6-byte body gives 0; a 7-byte body is padded to 14
    // and gives 1.
    put_u8(out, (body.size() + 2) / 8 - 1);
    append(out, body);
  }
  return out;
}

Bytes ipv6_fixed_header(const Ipv6Address &src, const Ipv6Address &dst, uint8_t next_header,
                        size_t payload_length, uint8_t hop_limit) {
  Bytes out;
  // Version 6, with traffic class and flow label zero.
  put_u32(out, 0x60000000u);
  put_u16(out, checked_u16(payload_length, "IPv6 payload"));
  put_u8(out, next_header);
  put_u8(out, hop_limit);
  append(out, Bytes(src.begin(), src.end()));
  append(out, Bytes(dst.begin(), dst.end()));
  return out;
}

}  // namespace

Bytes ipv6(const Ipv6Address &src, const Ipv6Address &dst, uint8_t next_header, const Bytes &payload,
           const std::vector<Ipv6Extension> &extensions, uint8_t hop_limit) {
  uint8_t first = 0;
  // Must come before the fixed header is built, since it sets first. The payload length there
  // includes the extensions but not the fixed 40 bytes.
  Bytes rest = ipv6_chain(extensions, next_header, first);
  append(rest, payload);
  Bytes out = ipv6_fixed_header(src, dst, first, rest.size(), hop_limit);
  append(out, rest);
  return out;
}

std::vector<Bytes> ipv6_fragments(const Ipv6Address &src, const Ipv6Address &dst, uint8_t next_header,
                                  const Bytes &payload, uint32_t identification,
                                  size_t max_fragment_payload,
                                  const std::vector<Ipv6Extension> &extensions) {
  // The limit applies to the payload piece alone; the extensions and the 8-byte fragment header
  // come on top of it.
  const size_t step = max_fragment_payload / 8 * 8;
  if (step == 0) throw std::invalid_argument("fragment payload below 8 bytes");
  std::vector<Bytes> fragments;
  for (size_t at = 0; at < payload.size() || fragments.empty(); at += step) {
    const size_t length = std::min(step, payload.size() - at);
    const bool more = at + length < payload.size();
    uint8_t first = 0;
    // The chain ends by naming the fragment header, and that header in turn names the payload's
    // protocol.
    Bytes rest = ipv6_chain(extensions, ip_protocol::fragment, first);
    put_u8(rest, next_header);
    put_u8(rest, 0);
    // The offset in units sits above three low bits, of which the lowest says that more fragments
    // follow. The second 8-byte piece of a longer payload gives 1 << 3 | 1 = 9.
    put_u16(rest, (at / 8) << 3 | (more ? 1u : 0u));
    put_u32(rest, identification);
    auto begin = payload.begin() + ptrdiff_t(at);
    append(rest, Bytes(begin, begin + ptrdiff_t(length)));
    Bytes packet = ipv6_fixed_header(src, dst, first, rest.size(), 64);
    append(packet, rest);
    fragments.push_back(std::move(packet));
  }
  return fragments;
}

// ---- Link layers ------------------------------------------------------------------

Bytes ethernet(const MacAddress &dst, const MacAddress &src, uint16_t type, const Bytes &payload,
               const std::vector<VlanTag> &vlan_tags) {
  Bytes out(dst.begin(), dst.end());
  append(out, Bytes(src.begin(), src.end()));
  // Each tag adds 4 bytes, and its TPID stands where a reader expects the type, so the real type
  // must come after the last tag. Short frames are not padded and no frame check sequence is
  // added.
  for (const auto &tag : vlan_tags) {
    put_u16(out, tag.tpid);
    put_u16(out, tag.tci);
  }
  put_u16(out, type);
  append(out, payload);
  return out;
}

namespace {
// The field has a fixed width of 8 bytes, filled with zeros. Callers write the unpadded length
// separately, so a 6-byte MAC address is announced as 6 and followed by two zeros.
Bytes link_address_field(const Bytes &address) {
  if (address.size() > 8) throw std::length_error("link address longer than 8 bytes");
  Bytes field = address;
  field.resize(8, 0);
  return field;
}
}  // namespace

Bytes sll(uint16_t packet_type, uint16_t arphrd_type, const Bytes &link_address, uint16_t protocol,
          const Bytes &payload) {
  Bytes out;
  put_u16(out, packet_type);
  put_u16(out, arphrd_type);
  // Checks the size before the length is written. The header comes to 16 bytes with the protocol
  // last.
  const Bytes address = link_address_field(link_address);
  put_u16(out, link_address.size());
  append(out, address);
  put_u16(out, protocol);
  append(out, payload);
  return out;
}

Bytes sll2(uint16_t protocol, uint32_t interface_index, uint16_t arphrd_type, uint8_t packet_type,
           const Bytes &link_address, const Bytes &payload) {
  Bytes out;
  // Unlike in sll, the protocol comes first and the header is 20 bytes long.
  put_u16(out, protocol);
  put_u16(out, 0);  // reserved
  put_u32(out, interface_index);
  put_u16(out, arphrd_type);
  put_u8(out, packet_type);
  const Bytes address = link_address_field(link_address);
  put_u8(out, link_address.size());
  append(out, address);
  append(out, payload);
  return out;
}

Bytes bsd_null(uint32_t family, const Bytes &payload, ByteOrder order) {
  Bytes out;
  // Family 2 is written as 02 00 00 00 in little-endian order and as 00 00 00 02 in big-endian
  // order.
  if (order == ByteOrder::little)
    put_le32(out, family);
  else
    put_u32(out, family);
  append(out, payload);
  return out;
}

// ---- Capture files ------------------------------------------------------------------

namespace {
// The analyser's recorder encoding, so that test files and recorded files
// are made the same way.
Bytes capture_file(record::Format format, uint32_t link, const std::vector<Frame> &frames,
                   const CaptureOptions &options) {
  // One layout serves the file header and all packets, so the timestamp unit and the snap length
  // announced match the records.
  const record::FileLayout layout{format, link, options.snaplen, options.nanosecond};
  Bytes out;
  record::append_file_header(out, layout);
  for (const auto &frame : frames) {
    // The minimum is taken as size_t before narrowing. A 300-byte frame with snaplen 96 is stored
    // as 96 bytes with original length 300.
    const uint32_t length = uint32_t(std::min<size_t>(frame.bytes.size(), options.snaplen));
    record::append_packet(out, layout,
                          {int64_t(frame.seconds), frame.fraction, frame.bytes.data(), length,
                           uint32_t(frame.bytes.size())});
  }
  return out;
}
}  // namespace

Bytes pcap_file(uint32_t link, const std::vector<Frame> &frames, const CaptureOptions &options) {
  return capture_file(record::Format::pcap, link, frames, options);
}

Bytes pcapng_file(uint32_t link, const std::vector<Frame> &frames, const CaptureOptions &options) {
  return capture_file(record::Format::pcapng, link, frames, options);
}

Bytes gzip(const Bytes &data) {
  // Zeroed members leave the allocator callbacks null, which makes zlib use its own.
  z_stream stream{};
  // 15 selects the largest window, 32 KB, and adding 16 asks zlib for a gzip header and trailer
  // instead of the zlib ones.
  constexpr int gzip_window_bits = 15 + 16;
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzip_window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // deflateBound needs the initialised stream. With room for the worst case, a single deflate call
  // with Z_FINISH can complete the stream, so no output loop is needed.
  Bytes out(deflateBound(&stream, uLong(data.size())) + 32);
  stream.next_in = const_cast<Bytef *>(data.data());
  stream.avail_in = uInt(data.size());
  stream.next_out = out.data();
  stream.avail_out = uInt(out.size());
  const int result = deflate(&stream, Z_FINISH);
  // The count is read and the stream released before the result is tested, so the zlib state is
  // freed on the throwing path too.
  const size_t produced = stream.total_out;
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  out.resize(produced);
  return out;
}

}  // namespace capture_writer
