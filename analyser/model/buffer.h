// Bounds-checked views of packet bytes. Every read checks against the
// captured length; a failed check throws BoundsError.
#pragma once

#include <cstdint>

#include "plugin_abi.h"

namespace model {
struct Packet;
}

struct host_buffer {
  const uint8_t *data;
  int32_t captured;      // bytes present
  int32_t reported;      // bytes the protocol claims; >= captured
  int32_t origin;        // offset of data[0] within its data source
  int32_t source;        // 0: the frame (or payload); others: reassembled data
  model::Packet *packet;
};

namespace model {

[[noreturn]] void throw_bounds(const host_buffer *b, int64_t offset, int64_t length);

// A top-level buffer over bytes that live at least as long as the packet.
host_buffer *make_buffer(Packet *packet, const uint8_t *data, int32_t length, int32_t source = 0);

// Sets the length the protocol claims for b, which a capture file may give as
// anything: kept within [captured, INT32_MAX] so that every view holds
// reported >= captured and arithmetic on it cannot overflow.
void set_reported_length(host_buffer *b, int64_t reported);

host_buffer *buffer_slice(host_buffer *b, int32_t offset, int32_t length, int32_t reported_length);

inline int32_t buffer_length(const host_buffer *b) { return b->captured; }

inline int32_t buffer_remaining(const host_buffer *b, int32_t offset) {
  if (offset < 0) throw_bounds(b, offset, 0);
  return offset >= b->captured ? 0 : b->captured - offset;
}

inline void check_read(const host_buffer *b, int32_t offset, int32_t width) {
  if (offset < 0 || int64_t(offset) + width > b->captured) throw_bounds(b, offset, width);
}

inline uint8_t buffer_u8(const host_buffer *b, int32_t offset) {
  check_read(b, offset, 1);
  return b->data[offset];
}

inline uint16_t buffer_u16be(const host_buffer *b, int32_t offset) {
  check_read(b, offset, 2);
  const uint8_t *p = b->data + offset;
  return uint16_t((p[0] << 8) | p[1]);
}

inline uint32_t buffer_u32be(const host_buffer *b, int32_t offset) {
  check_read(b, offset, 4);
  const uint8_t *p = b->data + offset;
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// length -1: to the end.
const uint8_t *buffer_bytes(const host_buffer *b, int32_t offset, int32_t length);

}  // namespace model
