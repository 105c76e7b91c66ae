// What the analyser's own decoders share while one frame is decoded: the
// frame's record, the packet being built, the addresses for the summary line,
// the info of each user message, and the state that outlives the frame.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "packet.h"

namespace dissectors {

class Session;
struct SessionLog;

// How a frame's decoders reach the state that outlives the frame: straight,
// recording each answer (the sequential stage: no tree, no user-message
// decoders), or replaying a recording (a worker).
enum class SessionUse : uint8_t { direct, record, replay };

// The link type of a record that is a V5UA payload on its own (--hex): no
// frame and no lower layers; it goes straight to the decoder that "sctp.ppi"
// names for payload protocol identifier 6, and has no time.
inline constexpr int32_t PAYLOAD_LINK_TYPE = -1;

struct FrameRecord {
  uint64_t number = 0;
  int32_t link_type = 0;     // a LINKTYPE_ value (record/link_types.h), or PAYLOAD_LINK_TYPE
  int64_t seconds = 0;       // capture time
  uint32_t nanoseconds = 0;
  uint32_t wire_length = 0;  // length on the wire
  const uint8_t *data = nullptr;
  uint32_t captured = 0;     // bytes present
  uint32_t file = 0;         // which input of the run it came from (its statistics index)
  // Where it came from, for the parts that name the file or follow the
  // reading: the input's name for it (valid for the whole run; null: none),
  // the byte position in that file after the frame and the file's size (-1:
  // not a regular file).
  const std::string *file_name = nullptr;
  int64_t file_position = -1;
  int64_t file_size = -1;
};

// An IPv4 or IPv6 address as its bytes; the key of every conversation.
struct NetworkAddress {
  uint8_t bytes[16]{};
  uint8_t length = 0;  // 4 or 16; 0 when there is none
  auto operator<=>(const NetworkAddress &) const = default;
  // In one comparison of the bytes, not sixteen: every delivered-store probe
  // compares two of them.
  bool operator==(const NetworkAddress &other) const {
    return length == other.length && std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
  }
};

struct FrameContext {
  model::Packet *packet = nullptr;
  Session *session = nullptr;
  const FrameRecord *frame = nullptr;
  SessionUse session_use = SessionUse::direct;
  SessionLog *log = nullptr;  // record, replay
  // Replaying: the next probe and step of `log` to hand out.
  std::size_t next_probe = 0;
  std::size_t next_step = 0;
  // Summary columns, overwritten by each layer so the innermost wins.
  std::string source;
  std::string destination;
  // The ports of the innermost SCTP or UDP header; -1 when there is none.
  int32_t source_port = -1;
  int32_t destination_port = -1;
  // The addresses of the innermost IP header, for transport keys.
  NetworkAddress net_source;
  NetworkAddress net_destination;
  // The info of each user message handed to a decoder, in order, joined
  // with " | " as they come (a string per message cost an allocation each).
  std::string message_infos;
  int32_t messages = 0;
  // Chunk names, the info when no user message was decoded.
  std::string transport_info;
  // Data sources beyond the frame (reassembled bytes) are numbered from 1;
  // sources[k - 1] holds source k's bytes (in the packet's arena).
  int32_t next_source = 1;
  std::vector<std::pair<const uint8_t *, std::size_t>> sources;

  void reset(model::Packet *p, Session *s, const FrameRecord *f) {
    packet = p;
    session = s;
    frame = f;
    source.clear();
    destination.clear();
    source_port = -1;
    destination_port = -1;
    net_source = {};
    net_destination = {};
    message_infos.clear();
    messages = 0;
    transport_info.clear();
    next_source = 1;
    sources.clear();
    next_probe = next_step = 0;
  }
  // Whether the columns and texts will be shown: not in the sequential
  // stage, which only keeps the session (the bytes are still read, so that a
  // bounds error strikes where it would).
  bool shown() const { return session_use != SessionUse::record; }
  void set_protocol(std::string_view name) {
    packet->columns.text[COLUMN_PROTOCOL].assign(name);
  }
  // Bytes that must live as long as the packet's tree, as a new data source.
  host_buffer *new_source(const uint8_t *data, std::size_t length);
};

}  // namespace dissectors
