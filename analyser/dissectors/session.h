// State that outlives a frame: incomplete IP datagrams and SCTP messages,
// the SCTP data already delivered (to tell retransmissions), and the time of
// the first frame.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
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
// A key's hash from its direction's, which a packet's chunks share. Eight
// consecutive TSNs of a direction share a hash but for their low three bits,
// so their home slots in a RecentKeys table are neighbours, in one cache
// line: a sender's TSNs run up one by one, and a hash that scattered them
// cost a cache miss on nearly every DATA chunk.
inline uint64_t hash_with_direction(uint64_t direction_hash, const TsnKey &k) {
  return (hash_mix(direction_hash, k.tsn >> 3) & ~uint64_t(7)) | (k.tsn & 7u);
}
inline uint64_t hash_with_direction(uint64_t direction_hash, const IDataKey &k) {
  return hash_mix(direction_hash,
                  (uint64_t(k.stream) << 33) | (uint64_t(k.unordered) << 32) | k.message_id);
}
inline uint64_t hash_key(const TsnKey &k) {
  return hash_with_direction(hash_direction(k.direction), k);
}
inline uint64_t hash_key(const IDataKey &k) {
  return hash_with_direction(hash_direction(k.direction), k);
}

// What one frame's decoders learnt from the session, in the order they
// asked: the sequential stage records it, a worker decoding the same frame
// replays it, so the stores themselves are only ever touched in frame order.
struct ReassemblyOutcome {
  enum class Kind : uint8_t { incomplete, duplicate, dropped, complete };
  struct PieceRef {
    uint32_t position = 0;  // byte offset, TSN or FSN
    uint64_t frame = 0;
    std::size_t size = 0;
  };
  Kind kind = Kind::incomplete;
  uint64_t earlier_frame = 0;  // duplicate: where the piece was first seen
  uint32_t ppid = 0;           // SCTP, complete
  uint32_t total = 0;          // IP, complete: the datagram's length
  std::vector<PieceRef> pieces;  // complete
  std::vector<uint8_t> bytes;    // complete: the whole message
};

// The delivered stores' answers for one frame: the first few held in place,
// beside the rest of the frame's log, so that recording them writes no line
// of its own (a frame has a probe per DATA chunk: four in the bench capture).
class ProbeAnswers {
 public:
  void push_back(uint64_t answer) {
    if (size_ < INLINE)
      first_[size_] = answer;
    else
      more_.push_back(answer);
    ++size_;
  }
  std::size_t size() const { return size_; }
  uint64_t operator[](std::size_t i) const { return i < INLINE ? first_[i] : more_[i - INLINE]; }
  void clear() {
    size_ = 0;
    more_.clear();
  }

 private:
  static constexpr std::size_t INLINE = 6;
  uint64_t first_[INLINE]{};
  std::size_t size_ = 0;
  std::vector<uint64_t> more_;
};

struct SessionLog {
  int64_t first_seconds = 0;
  uint32_t first_nanoseconds = 0;
  int64_t previous_seconds = 0;  // the time of the frame before, in the stream
  uint32_t previous_nanoseconds = 0;
  ProbeAnswers probes;  // answers of the delivered stores
  std::vector<ReassemblyOutcome> steps;
  std::size_t steps_used = 0;    // steps holds reused outcomes beyond this
  std::vector<LostMessage> lost;
  // (A replay's cursors are the decoder's, FrameContext::next_probe and
  // next_step: a worker only reads the log.)

  void clear() {
    probes.clear();
    steps_used = 0;
    lost.clear();
  }
};

class Session {
 public:
  // delivered_capacity: how many delivered TSNs and I-DATA messages are
  // remembered (a worker replaying the stages' answers keeps none).
  static constexpr std::size_t DELIVERED_CAPACITY = 16384;
  explicit Session(ReassemblyLimits limits = {},
                   std::size_t delivered_capacity = DELIVERED_CAPACITY)
      : ipv4_fragments(limits), ipv6_fragments(limits), data_fragments(limits),
        idata_fragments(limits), delivered_tsns(delivered_capacity),
        delivered_messages(delivered_capacity) {}

  PieceStore<IpFragmentKey> ipv4_fragments;
  PieceStore<IpFragmentKey> ipv6_fragments;
  PieceStore<DataStreamKey> data_fragments;   // by TSN
  PieceStore<IDataKey> idata_fragments;       // by fragment sequence number
  RecentKeys<TsnKey> delivered_tsns;          // DATA chunks whose message was decoded
  RecentKeys<IDataKey> delivered_messages;    // I-DATA messages decoded
  // Messages dropped to stay within the bound while this frame was decoded.
  std::vector<LostMessage> lost;
  // Used directly (not recorded): the outcome of the latest reassembly step.
  ReassemblyOutcome latest_step;
  // The direction whose hash was worked out last: the chunks of a packet,
  // and the packets of an association, come one after another.
  struct {
    SctpDirection direction;
    uint64_t hash = hash_direction(SctpDirection{});
  } hashed;
  uint64_t direction_hash(const SctpDirection &direction) {
    if (!(hashed.direction == direction)) hashed = {direction, hash_direction(direction)};
    return hashed.hash;
  }

  bool started = false;
  int64_t first_seconds = 0;
  uint32_t first_nanoseconds = 0;
};

// Raised when a replay asks for more than was recorded: the stages went out
// of step, a fault of this program, never of the capture.
struct ReplayOutOfStep : std::logic_error {
  ReplayOutOfStep() : std::logic_error("session replay out of step with its recording") {}
};

// The answer of a delivered-store probe: asked of the session (and recorded)
// or replayed.
template <typename Ask>
uint64_t session_probe(FrameContext &ctx, Ask ask) {
  if (ctx.session_use == SessionUse::replay) {
    const SessionLog &log = *ctx.log;
    if (ctx.next_probe >= log.probes.size()) throw ReplayOutOfStep();
    return log.probes[ctx.next_probe++];
  }
  const uint64_t answer = ask();
  if (ctx.session_use == SessionUse::record) ctx.log->probes.push_back(answer);
  return answer;
}

// The outcome of a reassembly step: `step` fills a cleared outcome against
// the session (kept in the log when recording), or the recorded one.
template <typename Step>
const ReassemblyOutcome &session_step(FrameContext &ctx, Step step) {
  if (ctx.session_use == SessionUse::replay) {
    const SessionLog &log = *ctx.log;
    if (ctx.next_step >= log.steps_used) throw ReplayOutOfStep();
    return log.steps[ctx.next_step++];
  }
  ReassemblyOutcome *out = &ctx.session->latest_step;
  if (ctx.session_use == SessionUse::record) {
    SessionLog &log = *ctx.log;
    if (log.steps_used == log.steps.size()) log.steps.emplace_back();
    out = &log.steps[log.steps_used++];
  }
  out->kind = ReassemblyOutcome::Kind::incomplete;
  out->earlier_frame = 0;
  out->ppid = out->total = 0;
  out->pieces.clear();
  out->bytes.clear();
  step(*out);
  return *out;
}

}  // namespace dissectors
