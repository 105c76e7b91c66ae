// State that outlives a frame: incomplete IP datagrams and SCTP messages,
// the SCTP data already delivered (to tell retransmissions), and the time of
// the first frame.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "frame_context.h"
#include "reassembly.h"

namespace dissectors {

struct IpFragmentKey {
  NetworkAddress source;
  NetworkAddress destination;
  uint32_t id = 0;
  uint8_t protocol = 0;  // IPv4 only; IPv6 keys by addresses and id
  auto operator<=>(const IpFragmentKey &) const = default;
};

// One direction of one SCTP association.
struct SctpDirection {
  NetworkAddress source;
  NetworkAddress destination;
  uint16_t source_port = 0;
  uint16_t destination_port = 0;
  uint32_t verification_tag = 0;
  auto operator<=>(const SctpDirection &) const = default;
};

struct DataStreamKey {
  SctpDirection direction;
  uint16_t stream = 0;
  auto operator<=>(const DataStreamKey &) const = default;
};

struct IDataKey {
  SctpDirection direction;
  uint16_t stream = 0;
  bool unordered = false;
  uint32_t message_id = 0;
  auto operator<=>(const IDataKey &) const = default;
};

struct TsnKey {
  SctpDirection direction;
  uint32_t tsn = 0;
  auto operator<=>(const TsnKey &) const = default;
};

// Hashes for RecentKeys: every byte that takes part in the comparison.
inline uint64_t hash_mix(uint64_t h, uint64_t v) {
  h = (h ^ v) * 0x9e3779b97f4a7c15u;
  return h ^ (h >> 29);
}
inline uint64_t hash_address(uint64_t h, const NetworkAddress &a) {
  uint64_t low = 0, high = 0;
  std::memcpy(&low, a.bytes, 8);
  std::memcpy(&high, a.bytes + 8, 8);
  return hash_mix(hash_mix(hash_mix(h, low), high), a.length);
}
inline uint64_t hash_direction(const SctpDirection &d) {
  uint64_t h = hash_address(hash_address(0, d.source), d.destination);
  return hash_mix(h, (uint64_t(d.source_port) << 48) | (uint64_t(d.destination_port) << 32) |
                         d.verification_tag);
}
inline uint64_t hash_key(const TsnKey &k) { return hash_mix(hash_direction(k.direction), k.tsn); }
inline uint64_t hash_key(const IDataKey &k) {
  return hash_mix(hash_direction(k.direction),
                  (uint64_t(k.stream) << 33) | (uint64_t(k.unordered) << 32) | k.message_id);
}

class Session {
 public:
  explicit Session(ReassemblyLimits limits = {})
      : ipv4_fragments(limits), ipv6_fragments(limits), data_fragments(limits),
        idata_fragments(limits) {}

  PieceStore<IpFragmentKey> ipv4_fragments;
  PieceStore<IpFragmentKey> ipv6_fragments;
  PieceStore<DataStreamKey> data_fragments;   // by TSN
  PieceStore<IDataKey> idata_fragments;       // by fragment sequence number
  RecentKeys<TsnKey> delivered_tsns;          // DATA chunks whose message was decoded
  RecentKeys<IDataKey> delivered_messages;    // I-DATA messages decoded
  // Messages dropped to stay within the bound while this frame was decoded.
  std::vector<LostMessage> lost;

  bool started = false;
  int64_t first_seconds = 0;
  uint32_t first_nanoseconds = 0;
};

}  // namespace dissectors
