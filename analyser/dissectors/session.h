// State that outlives a frame: incomplete IP datagrams and SCTP messages,
// the SCTP data already delivered (to tell retransmissions), and the time of
// the first frame.
#pragma once

#include <cstdint>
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
