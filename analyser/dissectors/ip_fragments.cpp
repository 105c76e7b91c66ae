/*
 * Joins IP fragments into whole datagrams, with the pieces kept in a store that outlives the
 * frame. add_ip_fragment reads the payload first, then has session_step run or replay the store's
 * part, which leaves its result in a ReassemblyOutcome. The tree items are built from that outcome
 * alone, so a replay shows the same as a direct run. The caller gets a buffer to decode further
 * when this fragment completed the datagram, and null otherwise.
 */
#include "ip_fragments.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "field_helpers.h"
#include "tree.h"

namespace dissectors {

// An address of any length but 4 or 16 gives an empty text. 46 bytes hold the longest IPv6 text
// with its terminator.
std::string address_text(const NetworkAddress &address) {
  char text[46] = "";
  if (address.length == 4)
    format_ipv4(address.bytes, text);
  else if (address.length == 16)
    format_ipv6(address.bytes, text);
  return text;
}

namespace {

using Kind = ReassemblyOutcome::Kind;

// The end of the bytes present from offset 0 without a gap.
uint32_t contiguous_end(const PieceStore<IpFragmentKey>::Message &m) {
  // This relies on the pieces coming in ascending order of offset. With 0-1479 and 2960-3459
  // present, the loop stops at the gap and returns 1480. The maximum keeps a short piece inside a
  // longer one from moving the end back.
  uint32_t end = 0;
  for (const auto &[offset, piece] : m.pieces) {
    if (offset > end) break;
    end = std::max<uint32_t>(end, offset + uint32_t(piece.bytes.size()));
  }
  return end;
}

// What the store makes of the fragment: the session's part, which reads no
// packet bytes (those are read before, so a bounds error strikes in the same
// place whether the step runs or is replayed).
void fragment_step(FrameContext &ctx, PieceStore<IpFragmentKey> &store, const IpFragmentKey &key,
                   const IpFragment &fragment, const uint8_t *bytes, int32_t length,
                   const char *version, ReassemblyOutcome &out) {
  auto &m = store.get(key);
  Piece piece;
  piece.frame = ctx.frame->number;
  piece.flags = fragment.more;
  piece.bytes.assign(bytes, bytes + length);
  // A duplicate leaves here, before it can change the total, and reports the frame that brought
  // the piece first.
  if (const Piece *earlier = store.add(m, fragment.offset, std::move(piece))) {
    out.kind = Kind::duplicate;
    out.earlier_frame = earlier->frame;
    return;
  }
  // The fragment with no more to follow fixes the size: offset 2960 with 500 bytes makes a total
  // of 3460. It may arrive before the others.
  if (!fragment.more) {
    m.total_known = true;
    m.total = fragment.offset + uint32_t(length);
  }
  bool kept = store.enforce_limits(
      key,
      [version](const IpFragmentKey &k) {
        return std::string(version) + " datagram " + address_text(k.source) + " -> " +
               address_text(k.destination) + " id " + std::to_string(k.id);
      },
      ctx.session->lost);
  // When this datagram itself was dropped, m must not be used any more, so the return has to come
  // before the next read of it.
  if (!kept) {
    out.kind = Kind::dropped;
    return;
  }
  // Fragments arrive in any order, so both are needed: a known total and no gap before it.
  if (!m.total_known || contiguous_end(m) < m.total) return;
  out.kind = Kind::complete;
  out.total = m.total;
  out.bytes.assign(m.total, 0);
  // Pieces are copied by ascending offset, so where two overlap the later one's bytes stay. A
  // piece is cut at the total: with a total of 1000, 300 bytes at offset 800 copy 200. One that
  // starts at or beyond the total is listed but not copied.
  for (const auto &[offset, p] : m.pieces) {
    out.pieces.push_back({offset, p.frame, p.bytes.size()});
    if (offset >= m.total) continue;
    std::size_t n = std::min<std::size_t>(p.bytes.size(), m.total - offset);
    std::memcpy(out.bytes.data() + offset, p.bytes.data(), n);
  }
  // This comes last because m and its pieces live in the store. A later datagram with the same key
  // then starts afresh.
  store.erase(key);
}

host_buffer *show_datagram(FrameContext &ctx, const ReassemblyOutcome &o, host_node *tree,
                           const char *version, int32_t fragment_field) {
  // new_source copies the bytes into the packet's arena, so the returned buffer doesn't depend on
  // the outcome staying alive.
  host_buffer *datagram = ctx.new_source(o.bytes.data(), o.bytes.size());
  host_node *item = model::tree_add_labelf(tree, nullptr, 0, 0,
                                           "[%zu %s fragments (%u bytes) reassembled]",
                                           o.pieces.size(), version, o.total);
  // The range shown includes its last byte: position 1480 with 1480 bytes reads "bytes 1480-2959".
  for (const auto &piece : o.pieces)
    model::tree_add_field_value_text(item, fragment_field, nullptr, 0, 0, uint32_t(piece.frame),
                                     "Fragment: frame %llu, bytes %u-%zu (%zu bytes)",
                                     static_cast<unsigned long long>(piece.frame), piece.position,
                                     piece.position + piece.size - 1, piece.size);
  return datagram;
}

}  // namespace

host_buffer *add_ip_fragment(FrameContext &ctx, PieceStore<IpFragmentKey> &store,
                             const IpFragmentKey &key, const IpFragment &fragment,
                             host_buffer *payload, host_node *tree, const char *version,
                             int32_t fragment_field) {
  int32_t length = model::buffer_length(payload);
  const uint8_t *bytes = model::buffer_bytes(payload, 0, -1);
  const ReassemblyOutcome &o = session_step(ctx, [&](ReassemblyOutcome &out) {
    fragment_step(ctx, store, key, fragment, bytes, length, version, out);
  });
  switch (o.kind) {
    case Kind::duplicate:
      model::tree_add_labelf(tree, nullptr, 0, 0,
                             "[Duplicate %s fragment at offset %u, first in frame %llu]", version,
                             fragment.offset, static_cast<unsigned long long>(o.earlier_frame));
      return nullptr;
    // No label is needed here, since the drop is in the session's lost list, which the frame
    // decoder reports at the end.
    case Kind::dropped:
      return nullptr;
    case Kind::complete:
      return show_datagram(ctx, o, tree, version, fragment_field);
    case Kind::incomplete:
      break;
  }
  model::tree_add_labelf(tree, nullptr, 0, 0,
                         "[%s fragment at offset %u, %d bytes; datagram not complete yet]",
                         version, fragment.offset, length);
  return nullptr;
}

}  // namespace dissectors
