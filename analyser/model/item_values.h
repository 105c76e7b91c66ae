// What the model's ways of adding an item share, the tree's and a
// recording's (tree.cpp, recording.cpp): the contract's checks, a field's
// value from its octets or as a decoder gives it, the kept marks. For
// analyser/model/ only.
#pragma once

#include <cstdint>
#include <cstring>

#include "buffer.h"
#include "packet.h"
#include "registry.h"

namespace model {

// An item of `field` under `tree`, at [offset, offset + length) of data
// source `source`, with nothing in it yet. Every member written once:
// value-initialising the node first cleared it with a string store that cost
// more than the rest of the item.
inline host_node fresh_node(Packet *packet, host_node *tree, int32_t field, int32_t offset,
                            int32_t length, int32_t source) {
  return host_node{.packet = packet,
                   .parent = tree,
                   .first_child = nullptr,
                   .last_child = nullptr,
                   .next = nullptr,
                   .field = field,
                   .subtree = -1,
                   .offset = offset,
                   .length = length,
                   .source = source,
                   .depth = tree->depth + 1,
                   .value_type = ValueType::none,
                   .has_text = false,
                   .value = 0,
                   .bytes = nullptr,
                   .bytes_length = 0,
                   .text = {},
                   .appended = {}};
}

// The checks of the contract for an item at [offset, offset + length) of b;
// returns the length with -1 resolved.
inline int32_t checked_item_length(const host_buffer *b, int32_t offset, int32_t length) {
  if (!b) return 0;  // an item of the analyser's own that covers no bytes
  if (offset < 0 || length < -1) throw_bounds(b, offset, length);
  if (length == -1) {
    if (offset > b->captured) throw_bounds(b, offset, length);
    return b->captured - offset;
  }
  if (int64_t(offset) + length > b->captured) throw_bounds(b, offset, length);
  return length;
}

inline bool keeps(const Packet *packet, int32_t field) {
  const std::vector<uint8_t> &kept = *packet->kept_fields;
  // (A negative id lies past the table as an unsigned number.)
  return std::size_t(field) < kept.size() && kept[std::size_t(field)];
}

// The first (at most four) octets, big-endian; by length, as a loop cost a
// branch an octet on every value.
inline uint32_t read_raw(const uint8_t *p, int32_t length) {
  switch (length) {
    case 0:
      return 0;
    case 1:
      return p[0];
    case 2:
      return uint32_t(p[0]) << 8 | p[1];
    case 3:
      return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    default:
      if (length < 0) return 0;
      return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  }
}

// n: an item or a recorded value.
template <class Value>
void set_value_from_bytes(Value *n, const FieldInfo &f, const uint8_t *p, int32_t length) {
  switch (f.kind) {
    case FIELD_FLAG: {
      uint32_t raw = read_raw(p, length);
      n->value_type = ValueType::boolean;
      n->value = (f.mask ? (raw & f.mask) : raw) != 0;
      break;
    }
    case FIELD_UINT8:
    case FIELD_UINT16:
    case FIELD_UINT32: {
      uint32_t raw = read_raw(p, length);
      n->value_type = ValueType::uinteger;
      n->value = f.mask ? (raw & f.mask) >> f.shift : raw;
      break;
    }
    case FIELD_STRING: {
      const void *nul = std::memchr(p, 0, std::size_t(length));
      n->value_type = ValueType::string;
      n->bytes = p;
      n->bytes_length = nul ? int32_t(static_cast<const uint8_t *>(nul) - p) : length;
      break;
    }
    case FIELD_BYTES:
      n->value_type = ValueType::bytes;
      n->bytes = p;
      n->bytes_length = length;
      break;
    default:
      break;
  }
}

// n: an item or a recorded value.
template <class Value>
void set_given_value(Value &n, int32_t field, const host_buffer *b, int32_t offset,
                     int32_t length, uint32_t value) {
  const Registry &reg = registry();
  const bool flag = reg.valid(field) && reg.field(field).kind == FIELD_FLAG;
  n.value_type = flag ? ValueType::boolean : ValueType::uinteger;
  n.value = flag ? value != 0 : value;
  // Where the value came from, for readers that need the raw octets behind a
  // value the decoder gave (an address under its lookup key).
  if (b && length > 0) {
    n.bytes = b->data + offset;
    n.bytes_length = length;
  }
}

}  // namespace model
