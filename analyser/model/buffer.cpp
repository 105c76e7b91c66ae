/*
 * Creates and narrows views of a packet's bytes. A slice copies no data: it points into its
 * parent's bytes, and its descriptor comes from the packet's arena, so it must not be used after
 * that arena is reset. The functions keep captured at or below reported, and bad offsets or
 * lengths leave through throw_bounds().
 */
#include "buffer.h"

#include <algorithm>

#include "errors.h"
#include "packet.h"

namespace model {

void throw_bounds(const host_buffer *b, int64_t offset, int64_t length) {
  // Values outside 32 bits are pinned to the nearest limit, so the error does not show a wrapped
  // number.
  auto clamp = [](int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  throw BoundsError{clamp(offset), clamp(length), b->captured, b->reported};
}

host_buffer *make_buffer(Packet *packet, const uint8_t *data, int32_t length, int32_t source) {
  auto *b = packet->arena.make<host_buffer>();
  *b = host_buffer{data, length, length, 0, source, packet};
  // A negative source marks a buffer that is not listed in the packet's sources.
  if (source >= 0) {
    if (std::size_t(source) >= packet->sources.size()) packet->sources.resize(std::size_t(source) + 1);
    packet->sources[std::size_t(source)] = {data, length};
  }
  return b;
}

void set_reported_length(host_buffer *b, int64_t reported) {
  b->reported = int32_t(std::clamp<int64_t>(reported, b->captured, INT32_MAX));
}

host_buffer *buffer_slice(host_buffer *b, int32_t offset, int32_t length, int32_t reported_length) {
  // An offset equal to captured is allowed and gives an empty slice.
  if (offset < 0 || offset > b->captured) throw_bounds(b, offset, length);
  int32_t available = b->captured - offset;
  if (length == -1) length = available;
  if (length < 0) throw_bounds(b, offset, length);
  int32_t reported;
  if (reported_length == -1)
    reported = int32_t(std::max<int64_t>(int64_t(b->reported) - offset, 0));
  else if (reported_length < 0)
    throw_bounds(b, offset, reported_length);
  else
    reported = reported_length;
  auto *s = b->packet->arena.make<host_buffer>();
  // Asking for more than is there shortens the slice and does not throw. From a parent with 100
  // captured and 150 reported, offset 20 with both lengths -1 gives 80 captured and 130 reported.
  int32_t captured = std::min(length, available);
  *s = host_buffer{b->data + offset, captured, std::max(reported, captured), b->origin + offset,
                   b->source, b->packet};
  return s;
}

const uint8_t *buffer_bytes(const host_buffer *b, int32_t offset, int32_t length) {
  if (offset < 0 || offset > b->captured) throw_bounds(b, offset, length);
  if (length == -1) length = b->captured - offset;
  if (length < 0) throw_bounds(b, offset, length);
  check_read(b, offset, length);
  return b->data + offset;
}

}  // namespace model
