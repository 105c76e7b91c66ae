#include "ip_fragments.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "field_helpers.h"
#include "tree.h"

namespace dissectors {

std::string address_text(const NetworkAddress &address) {
  char text[46] = "";
  if (address.length == 4)
    format_ipv4(address.bytes, text);
  else if (address.length == 16)
    format_ipv6(address.bytes, text);
  return text;
}

namespace {

// The end of the bytes present from offset 0 without a gap.
uint32_t contiguous_end(const PieceStore<IpFragmentKey>::Message &m) {
  uint32_t end = 0;
  for (const auto &[offset, piece] : m.pieces) {
    if (offset > end) break;
    end = std::max<uint32_t>(end, offset + uint32_t(piece.bytes.size()));
  }
  return end;
}

host_buffer *assemble(FrameContext &ctx, const PieceStore<IpFragmentKey>::Message &m,
                      host_node *tree, const char *version, int32_t fragment_field) {
  std::vector<uint8_t> whole(m.total);
  for (const auto &[offset, piece] : m.pieces) {
    if (offset >= m.total) continue;
    std::size_t n = std::min<std::size_t>(piece.bytes.size(), m.total - offset);
    std::memcpy(whole.data() + offset, piece.bytes.data(), n);
  }
  host_buffer *datagram = ctx.new_source(whole.data(), whole.size());
  host_node *item = model::tree_add_labelf(tree, nullptr, 0, 0,
                                           "[%zu %s fragments (%u bytes) reassembled]",
                                           m.pieces.size(), version, m.total);
  for (const auto &[offset, piece] : m.pieces)
    model::tree_add_field_value_text(item, fragment_field, nullptr, 0, 0, uint32_t(piece.frame),
                                     "Fragment: frame %llu, bytes %u-%zu (%zu bytes)",
                                     static_cast<unsigned long long>(piece.frame), offset,
                                     offset + piece.bytes.size() - 1, piece.bytes.size());
  return datagram;
}

}  // namespace

host_buffer *add_ip_fragment(FrameContext &ctx, PieceStore<IpFragmentKey> &store,
                             const IpFragmentKey &key, const IpFragment &fragment,
                             host_buffer *payload, host_node *tree, const char *version,
                             int32_t fragment_field) {
  int32_t length = model::buffer_length(payload);
  auto &m = store.get(key);
  Piece piece;
  piece.frame = ctx.frame->number;
  piece.flags = fragment.more;
  const uint8_t *bytes = model::buffer_bytes(payload, 0, -1);
  piece.bytes.assign(bytes, bytes + length);
  if (const Piece *earlier = store.add(m, fragment.offset, std::move(piece))) {
    model::tree_add_labelf(tree, nullptr, 0, 0,
                           "[Duplicate %s fragment at offset %u, first in frame %llu]", version,
                           fragment.offset, static_cast<unsigned long long>(earlier->frame));
    return nullptr;
  }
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
  if (!kept) return nullptr;
  if (m.total_known && contiguous_end(m) >= m.total) {
    host_buffer *datagram = assemble(ctx, m, tree, version, fragment_field);
    store.erase(key);
    return datagram;
  }
  model::tree_add_labelf(tree, nullptr, 0, 0,
                         "[%s fragment at offset %u, %d bytes; datagram not complete yet]",
                         version, fragment.offset, length);
  return nullptr;
}

}  // namespace dissectors
