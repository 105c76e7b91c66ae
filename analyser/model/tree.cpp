/*
 * Builds a packet's tree of items in the packet's arena and fills in their values and texts. An
 * add call has its length checked, then a recording packet goes to the functions of recording.h,
 * while for others new_item applies the field filter and the limits and returns a linked node, the
 * shared scratch node or null. Texts grow through text_append, which does nothing while
 * render_texts is off.
 */
#include "tree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "errors.h"
#include "packet.h"
#include "registry.h"
#include "recording.h"
#include "simple_format.h"

namespace model {

void text_append(Packet *packet, Text &text, std::string_view more) {
  if (more.empty() || !packet->render_texts) return;
  uint32_t need = text.size + uint32_t(more.size());
  // Capacity counts the closing NUL, and growth at least doubles it: an empty text given 5 bytes
  // gets 32, and 40 more (need 45) move it to 64. The outgrown block is left to the arena.
  if (need + 1 > text.capacity) {
    uint32_t cap = std::max<uint32_t>(need + 1, text.capacity * 2);
    cap = std::max<uint32_t>(cap, 32);
    char *fresh = static_cast<char *>(packet->arena.allocate(cap, 1));
    if (text.size) std::memcpy(fresh, text.data, text.size);
    text.data = fresh;
    text.capacity = cap;
  }
  std::memcpy(text.data + text.size, more.data(), more.size());
  text.size = need;
  text.data[text.size] = '\0';
}

void text_vformat(Packet *packet, Text &text, const char *format, va_list args) {
  if (!packet->render_texts) return;
  // Each formatting pass uses up its va_list, and append_simple_format may have read arguments
  // before it returns false, so it gets a copy and vsnprintf starts afresh from args.
  va_list simple;
  va_copy(simple, args);
  const bool done = append_simple_format(packet, text, format, simple);
  va_end(simple);
  if (done) return;
  char small[256];
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  // n leaves out the NUL, so 255 bytes still fit; from 256 on, a second pass writes into a block
  // of the exact size.
  if (std::size_t(n) < sizeof small) {
    text_append(packet, text, std::string_view(small, std::size_t(n)));
  } else {
    char *big = static_cast<char *>(packet->arena.allocate(std::size_t(n) + 1, 1));
    std::vsnprintf(big, std::size_t(n) + 1, format, again);
    text_append(packet, text, std::string_view(big, std::size_t(n)));
  }
  va_end(again);
}

namespace {

// Counts and links a node without asking any limit; that is the caller's part. Linking behind
// last_child keeps children in the order they were added.
host_node *append_node(host_node *tree, int32_t field, const host_buffer *b, int32_t offset,
                       int32_t length) {
  Packet *packet = tree->packet;
  ++packet->items;
  void *place = packet->arena.allocate(sizeof(host_node), alignof(host_node));
  auto *n = new (place) host_node(
      fresh_node(packet, tree, field, b ? b->origin + offset : 0, length, b ? b->source : 0));
  if (tree->last_child)
    tree->last_child->next = n;
  else
    tree->first_child = n;
  tree->last_child = n;
  return n;
}

// Once per packet and limit, at the top of the tree where a reader sees it;
// the mark itself is exempt from the limits.
void add_limit_mark(Packet *packet, const char *which, int32_t limit) {
  if (!packet->root) return;
  // Must not go through new_item: the hit flag is set only after this call, so at the item limit
  // new_item would come back here without end. The mark still counts in packet->items.
  host_node *n = append_node(packet->root, -1, nullptr, 0, 0);
  n->has_text = true;
  char text[96];
  std::snprintf(text, sizeof text, "[Tree cut short: %s limit of %d reached]", which, limit);
  text_append(packet, n->text, text);
}

// An item the packet does not keep: the packet's one scratch node, outside
// the tree, standing under the kept node it was added to. Whatever a decoder
// sets on it is dropped; items added under it go to that kept node.
host_node *scratch_item(Packet *packet, host_node *tree) {
  // Not cleared as a whole: a full clear per dropped item cost more than the
  // item did. Nothing is ever linked under it, and what decoders set on it
  // nobody reads.
  host_node &s = packet->scratch;
  s.packet = packet;
  // As the node is shared, its parent is that of the latest dropped item, and the next drop may
  // move it.
  s.parent = tree;
  s.depth = tree->depth + 1;
  return &s;
}

host_node *new_item(host_node *tree, int32_t field, const host_buffer *b, int32_t offset,
                    int32_t length) {
  Packet *packet = tree->packet;
  if (packet->recording) return recorded_item(packet, tree, field);
  // Resolved first, so that scratch_item is not handed the scratch node as its own parent and the
  // depth test sees the kept node's depth.
  if (tree == &packet->scratch) tree = tree->parent;
  // The filter comes before the limits: a dropped item at the item limit returns null without a
  // mark, and one under a parent at max_depth still gets the scratch node.
  if (packet->kept_fields && !keeps(packet, field)) {
    // Counted, so that the item limit cuts where it cuts the whole tree.
    if (packet->items >= packet->limits.max_items) return nullptr;
    ++packet->items;
    return scratch_item(packet, tree);
  }
  // Not an equality test: the mark itself takes items to max_items + 1, and later adds must still
  // be refused.
  if (packet->items >= packet->limits.max_items) {
    if (!packet->item_limit_hit) add_limit_mark(packet, "item", packet->limits.max_items);
    packet->item_limit_hit = true;
    return nullptr;
  }
  if (tree->depth >= packet->limits.max_depth) {
    if (!packet->depth_limit_hit) add_limit_mark(packet, "depth", packet->limits.max_depth);
    packet->depth_limit_hit = true;
    return nullptr;
  }
  return append_node(tree, field, b, offset, length);
}

[[gnu::noinline]] host_node *add_tree_field(host_node *tree, int32_t field, host_buffer *b,
                                            int32_t offset, int32_t length) {
  length = checked_item_length(b, offset, length);
  host_node *n = new_item(tree, field, b, offset, length);
  if (!n || n == &n->packet->scratch) return n;
  Registry &reg = registry();
  // An item with an unregistered id stays in the tree, without a value.
  if (!reg.valid(field)) return n;
  // A field with a value needs a buffer: b must not be null in this branch.
  if (!reg.field(field).is_protocol) {
    set_value_from_bytes(n, reg.field(field), b->data + offset, length);
  } else {
    // A protocol item has no value, but keeps its bytes for queries that
    // read under it (a protocol's byte slice, a field's raw octets).
    n->bytes = b ? b->data + offset : nullptr;  // the analyser's own items may cover no buffer
    n->bytes_length = length;
  }
  return n;
}

}  // namespace

host_node *add_field_item(host_node *tree, int32_t field, host_buffer *b, int32_t offset,
                          int32_t length) {
  Packet *packet = tree->packet;
  if (packet->recording) {
    // (The table is made by begin(): slots set after it take the other way.)
    if (packet->record_slots && !packet->record_fields.empty())
      return add_slot_field(packet, tree, field, b, offset, length);
    // Also serves record_slots with an empty record_fields: record_field then looks the slot up
    // itself.
    return add_recorded_field(packet, tree, field, b, offset, length);
  }
  return add_tree_field(tree, field, b, offset, length);
}

void add_octet_fields_to(host_node *tree, host_buffer *b, int32_t offset,
                         std::initializer_list<int32_t> fields) {
  if (Packet *packet = tree->packet; packet->recording) {
    // The first item's check; the others' are the same.
    checked_item_length(b, offset, 1);
    // All or none: on false nothing has been counted, so the loop can start at the first field.
    // With two items left and three fields, the loop uses up both and the third add returns null.
    if (drops_recorded_run(packet, tree, fields)) return;
  }
  for (const int32_t field : fields) add_field_item(tree, field, b, offset, 1);
}

host_node *tree_add_field_bytes(host_node *tree, int32_t field, host_buffer *b, int32_t offset,
                                int32_t length) {
  return tree_add_field(tree, field, b, offset, length);
}

// The item is first made with value 0, then turned into a string that holds a copy in the arena,
// so the caller's text need not outlive the call.
host_node *add_text_field(host_node *tree, int32_t field, host_buffer *b, int32_t offset,
                          int32_t length, std::string_view text) {
  host_node *n = tree_add_field_value(tree, field, b, offset, length, 0);
  if (!n || n == &n->packet->scratch) return n;  // a dropped item keeps nothing
  auto *copy = static_cast<uint8_t *>(n->packet->arena.allocate(text.size() + 1, 1));
  std::memcpy(copy, text.data(), text.size());
  n->value_type = ValueType::string;
  n->bytes = copy;
  n->bytes_length = int32_t(text.size());
  return n;
}

host_node *add_field_value_item(host_node *tree, int32_t field, host_buffer *b, int32_t offset,
                                int32_t length, uint32_t value) {
  if (Packet *packet = tree->packet; packet->recording)
    return add_recorded_value(packet, tree, field, b, offset, checked_item_length(b, offset, length),
                              value);
  length = checked_item_length(b, offset, length);
  host_node *n = new_item(tree, field, b, offset, length);
  if (!n || n == &n->packet->scratch) return n;
  set_given_value(*n, field, b, offset, length, value);
  return n;
}

host_node *tree_add_field_value_vtext(host_node *tree, int32_t field, host_buffer *b,
                                      int32_t offset, int32_t length, uint32_t value,
                                      const char *format, va_list args) {
  host_node *n = tree_add_field_value(tree, field, b, offset, length, value);
  if (!n || n->packet->recording) return n;
  n->has_text = true;
  text_vformat(n->packet, n->text, format, args);
  return n;
}

host_node *tree_add_field_value_text(host_node *tree, int32_t field, host_buffer *b,
                                     int32_t offset, int32_t length, uint32_t value,
                                     const char *format, ...) {
  va_list args;
  va_start(args, format);
  host_node *n = tree_add_field_value_vtext(tree, field, b, offset, length, value, format, args);
  va_end(args);
  return n;
}

host_node *tree_add_label(host_node *tree, host_buffer *b, int32_t offset, int32_t length,
                          std::string_view text) {
  if (!tree) return nullptr;
  length = checked_item_length(b, offset, length);
  // A label has no value to record and only takes its place in the item count; null comes back
  // when drops_recorded will not drop it, as at the item limit.
  if (Packet *packet = tree->packet; packet->recording)
    return drops_recorded(packet, tree, -1) ? &packet->scratch : nullptr;
  host_node *n = new_item(tree, -1, b, offset, length);
  if (!n) return nullptr;
  n->has_text = true;
  text_append(n->packet, n->text, text);
  return n;
}

host_node *tree_add_labelf(host_node *tree, host_buffer *b, int32_t offset, int32_t length,
                           const char *format, ...) {
  host_node *n = tree_add_label(tree, b, offset, length, {});
  if (!n) return nullptr;
  va_list args;
  va_start(args, format);
  text_vformat(n->packet, n->text, format, args);
  va_end(args);
  return n;
}

void item_append_vformat(host_node *item, const char *format, va_list args) {
  // An item without a parent takes no appended text. Additions go to `appended`, so has_text and
  // the item's own text stay as they were.
  if (!item || !item->parent) return;
  text_vformat(item->packet, item->appended, format, args);
}

void item_append_format(host_node *item, const char *format, ...) {
  va_list args;
  va_start(args, format);
  item_append_vformat(item, format, args);
  va_end(args);
}

void item_append_text(host_node *item, std::string_view text) {
  if (!item || !item->parent) return;
  text_append(item->packet, item->appended, text);
}

// Returns the item itself, to be used as the tree for its children; null from a refused add passes
// through.
host_node *item_open_subtree(host_node *item, int32_t subtree_id) {
  if (!item) return nullptr;
  item->subtree = subtree_id;
  return item;
}

// Answers for the filter alone: true does not promise an item, as a limit may still refuse it.
bool keeps_item(const host_node *tree, int32_t field) {
  return tree && (!tree->packet->kept_fields || keeps(tree->packet, field));
}

int count_children(const host_node *node) {
  int n = 0;
  // Walks the direct children only; under the root, a limit mark counts as one.
  for (const host_node *c = node ? node->first_child : nullptr; c; c = c->next) ++n;
  return n;
}

}  // namespace model
