#include "field_helpers.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "frame_context.h"
#include "packet.h"
#include "registry.h"

namespace dissectors {

host_buffer *FrameContext::new_source(const uint8_t *data, std::size_t length) {
  auto *copy = static_cast<uint8_t *>(packet->arena.allocate(length ? length : 1, 1));
  if (length) std::memcpy(copy, data, length);
  sources.emplace_back(copy, length);
  return model::make_buffer(packet, copy, int32_t(length), next_source++);
}

host_node *add_protocol_item(host_node *tree, int32_t protocol, host_buffer *b, int32_t offset,
                             int32_t length, int32_t subtree, std::string_view text) {
  // A tree that keeps only some fields (for a filter) gets none of a protocol
  // it reads nothing of: the decoder goes on as without a tree.
  if (tree && !tree->packet->keeps_protocol(protocol)) return nullptr;
  host_node *n = model::tree_add_field(tree, protocol, b, offset, length);
  if (!n) return nullptr;
  n->has_text = true;
  model::text_append(n->packet, n->text, text);
  return model::item_open_subtree(n, subtree);
}

// Written out by hand: every frame formats its addresses for the summary
// columns, and printf cost more than the rest of the link layer.
void format_mac(const uint8_t *p, char out[18]) {
  static const char hex[] = "0123456789abcdef";
  for (int i = 0; i < 6; ++i) {
    out[3 * i] = hex[p[i] >> 4];
    out[3 * i + 1] = hex[p[i] & 15];
    out[3 * i + 2] = i == 5 ? '\0' : ':';
  }
}

void format_ipv4(const uint8_t *p, char out[16]) {
  char *d = out;
  for (int i = 0; i < 4; ++i) {
    unsigned v = p[i];
    if (v >= 100) *d++ = char('0' + v / 100);
    if (v >= 10) *d++ = char('0' + v / 10 % 10);
    *d++ = char('0' + v % 10);
    *d++ = i == 3 ? '\0' : '.';
  }
}

void format_ipv6(const uint8_t *p, char out[46]) {
  if (!inet_ntop(AF_INET6, p, out, 46)) std::snprintf(out, 46, "?");
}

int32_t new_subtree_id() {
  int32_t id = -1;
  int32_t *ids[] = {&id};
  model::registry().register_subtrees(ids, 1);
  return id;
}

}  // namespace dissectors
