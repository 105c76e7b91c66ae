/*
 * Walks a packet's tree and returns a description of the first broken rule it meets, or an empty
 * string. find_tree_fault checks the links between nodes as it follows them and hands each node
 * below the root to node_fault, which checks the node's position, texts and value bytes. The walk
 * counts nodes against packet.items, which both ends it on a cycle and shows items that were
 * counted but not linked.
 */
#include "tree_check.h"

#include <cstdint>

#include "registry.h"

namespace model {
namespace {

std::string fault(const host_node *n, const std::string &what) {
  return "item at depth " + std::to_string(n->depth) + " [" + std::to_string(n->offset) + "+" +
         std::to_string(n->length) + "]: " + what;
}

// A size of 5 needs a capacity of at least 6 and a NUL at data[5], as text_append leaves it. An
// empty text passes with null data, since nothing may have been appended yet.
bool text_sound(const Text &t) {
  if (t.size == 0) return true;
  return t.data && t.size < t.capacity && t.data[t.size] == '\0';
}

// n must not be the root: its parent is read without a null check. The walk has compared the
// parent link before it calls this.
std::string node_fault(const Packet &packet, const host_node *n, const uint8_t *frame,
                       int32_t frame_length) {
  const Registry &reg = registry();
  if (n->packet != &packet) return fault(n, "belongs to another packet");
  if (n->field != -1 && !reg.valid(n->field)) return fault(n, "unknown field id");
  if (n->depth != n->parent->depth + 1) return fault(n, "depth not one below its parent");
  // A mark item may sit one below the deepest item the limit allows.
  if (n->depth > packet.limits.max_depth + 1) return fault(n, "deeper than the depth limit");
  if (n->offset < 0 || n->length < 0) return fault(n, "negative position");
  // Added in 64 bits, so that a large offset plus length cannot wrap to a small sum. Offsets in
  // other data sources do not count from the frame and are not compared with it.
  if (n->source == 0 && int64_t(n->offset) + n->length > frame_length)
    return fault(n, "runs past the end of the frame");
  if (!text_sound(n->text) || !text_sound(n->appended)) return fault(n, "broken text");
  if (n->value_type == ValueType::string || n->value_type == ValueType::bytes) {
    if (n->bytes_length < 0 || (n->bytes_length > 0 && !n->bytes))
      return fault(n, "value bytes missing");
    // A value is the frame's bytes or a text the analyser made in the arena.
    const auto at = reinterpret_cast<std::uintptr_t>(n->bytes);
    const auto begin = reinterpret_cast<std::uintptr_t>(frame);
    // The first test keeps the subtraction from wrapping. In a frame of 100 bytes, 10 bytes at 90
    // pass and 11 do not.
    const bool in_frame = at >= begin && at - begin + uint64_t(n->bytes_length) <= uint64_t(frame_length);
    if (n->source == 0 && n->bytes_length > 0 && !in_frame &&
        !packet.arena.contains(n->bytes, std::size_t(n->bytes_length)))
      return fault(n, "value bytes outside the frame and the packet's arena");
  }
  return {};
}

}  // namespace

std::string find_tree_fault(const Packet &packet, const uint8_t *frame, int32_t frame_length) {
  const host_node *root = packet.root;
  if (!root) return {};
  if (root->parent || root->depth != 0) return "root is not a root";
  int64_t seen = 0;
  // Pre-order walk by parent links; every node is visited once.
  const host_node *n = root;
  while (n) {
    if (n->first_child) {
      if (n->first_child->parent != n) return fault(n->first_child, "wrong parent");
      n = n->first_child;
    } else {
      // Climbs from a last sibling to the nearest ancestor that has a next one; reaching the root
      // ends the walk.
      while (n != root && !n->next) {
        if (n->parent->last_child != n) return fault(n, "parent's last child is another item");
        n = n->parent;
      }
      if (n == root) break;
      if (n->next->parent != n->parent) return fault(n->next, "sibling with another parent");
      n = n->next;
    }
    // Tested before the node itself, so that a looping chain of links stops after packet.items
    // nodes.
    if (++seen > packet.items) return "more items than the packet counted (a cycle?)";
    if (std::string f = node_fault(packet, n, frame, frame_length); !f.empty()) return f;
  }
  // Equality is only to be expected of a tree kept whole: new_item also counts the items it drops
  // under kept_fields, and those are never linked.
  if (seen != packet.items)
    return "tree has " + std::to_string(seen) + " items, packet counted " +
           std::to_string(packet.items);
  return {};
}

}  // namespace model
