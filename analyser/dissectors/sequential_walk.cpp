// The sequential stage's walk over the frames nearly every capture is made
// of, straight from their bytes: no packet, no buffers, no texts. Everything
// a worker can work out itself (addresses, columns, checksums, the decoders
// above SCTP) is left to the worker; only the session's questions remain,
// asked in the order decode_frame asks them. A frame it does not take goes
// through decode_frame whole, so its answers never depend on which walk ran.
#include <cstring>

#include "layers.h"
#include "link_types.h"
#include "sctp.h"
#include "session.h"

namespace dissectors {
namespace {

uint16_t be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

constexpr int32_t ETHERNET_HEADER = 14, SCTP_HEADER = 12, CHUNK_HEADER = 4;
constexpr uint8_t CHUNK_DATA = 0, CHUNK_IDATA = 64, IP_PROTOCOL_SCTP = 132;

// Chunks start on four-byte boundaries (lengths here are at least 4).
int32_t padded(int32_t length) { return (length + 3) & ~3; }

// Whether every chunk lies within the packet, as far as decode_sctp's walk
// goes (a chunk length below the header ends it): one that claims more than
// there is is malformed, which decode_frame handles.
bool chunks_within(const uint8_t *sctp, int32_t size) {
  for (int32_t at = SCTP_HEADER; size - at >= CHUNK_HEADER; at += padded(be16(sctp + at + 2))) {
    const int32_t length = be16(sctp + at + 2);
    if (length < CHUNK_HEADER) return true;
    if (length > size - at) return false;
  }
  return true;
}

}  // namespace

bool record_session_directly(FrameContext &ctx) {
  const FrameRecord &f = *ctx.frame;
  if (uint32_t(f.link_type) != record::link_type::ethernet || f.wire_length != f.captured)
    return false;
  const int32_t captured = int32_t(f.captured);
  if (captured < ETHERNET_HEADER + 20 || be16(f.data + 12) != 0x0800) return false;
  const uint8_t *ip = f.data + ETHERNET_HEADER;
  const int32_t header_length = (ip[0] & 0x0f) * 4;
  const int32_t total_length = be16(ip + 2);
  const bool fragment = (be16(ip + 6) & 0x3fff) != 0;  // more fragments, or an offset
  if ((ip[0] >> 4) != 4 || header_length < 20 || total_length < header_length ||
      total_length > captured - ETHERNET_HEADER || fragment || ip[9] != IP_PROTOCOL_SCTP)
    return false;
  const uint8_t *sctp = ip + header_length;
  const int32_t size = total_length - header_length;
  if (size < SCTP_HEADER || !chunks_within(sctp, size)) return false;

  begin_session_frame(ctx);
  SctpDirection direction;
  direction.source.length = direction.destination.length = 4;
  std::memcpy(direction.source.bytes, ip + 12, 4);
  std::memcpy(direction.destination.bytes, ip + 16, 4);
  direction.source_port = be16(sctp);
  direction.destination_port = be16(sctp + 2);
  direction.verification_tag = be32(sctp + 4);
  // Once a packet, not once a chunk (a compare of the direction each time).
  const uint64_t direction_hash = ctx.session->direction_hash(direction);
  for (int32_t at = SCTP_HEADER; size - at >= CHUNK_HEADER;) {
    const uint8_t type = sctp[at];
    const int32_t length = be16(sctp + at + 2);
    if (length < CHUNK_HEADER) break;
    if (type == CHUNK_DATA || type == CHUNK_IDATA)
      record_user_data(ctx, direction, direction_hash, sctp + at, length,
                       type == CHUNK_IDATA ? UserDataKind::idata : UserDataKind::data);
    at += padded(length);
  }
  if (!ctx.session->lost.empty()) ctx.log->lost = ctx.session->lost;
  return true;
}

}  // namespace dissectors
