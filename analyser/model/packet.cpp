#include "packet.h"

#include "errors.h"
#include "registry.h"

namespace model {

Packet::Packet() {
  for (bool &w : columns.writable) w = true;
}

void Packet::begin(uint64_t number, bool want_tree) {
  arena.reset();
  for (auto &t : columns.text) t.clear();
  items = 0;
  item_limit_hit = false;
  depth_limit_hit = false;
  cut_short = false;
  pinfo = packet_info{&columns, number, this};
  root = nullptr;
  if (want_tree) {
    root = arena.make<host_node>();
    root->packet = this;
    root->field = -1;
    root->subtree = -1;
  }
}

int32_t malformed_field() {
  static int32_t id = registry().register_protocol("Malformed Packet", "Malformed", "malformed");
  return id;
}

namespace {

host_node *protocol_item_added_since(host_node *tree, host_node *before, int32_t protocol) {
  host_node *n = before ? before->next : tree->first_child;
  for (; n; n = n->next)
    if (n->field == protocol) return n;
  return nullptr;
}

void add_malformed_item(host_node *tree, host_node *before, const host_dissector *handle,
                        const BoundsError &error) {
  Registry &reg = registry();
  host_node *parent = protocol_item_added_since(tree, before, handle->protocol);
  if (!parent) parent = tree;
  std::string name = reg.valid(handle->protocol) ? reg.field(handle->protocol).short_name
                                                 : handle->name;
  add_malformed_item(parent, name, error);
}

}  // namespace

void add_malformed_item(host_node *parent, std::string_view protocol_name,
                        const BoundsError &error) {
  if (!parent) return;
  Packet *packet = parent->packet;
  // The mark must show even where a limit stopped the tree.
  int32_t saved = packet->limits.max_items;
  packet->limits.max_items = INT32_MAX;
  host_node *n = tree_add_label(parent, nullptr, 0, 0, {});
  packet->limits.max_items = saved;
  if (!n) return;
  n->field = malformed_field();
  text_append(packet, n->text, "[Malformed Packet: ");
  text_append(packet, n->text, protocol_name);
  if (error.cut_short_at_capture() && packet->cut_short)
    text_append(packet, n->text, ": packet cut short at capture]");
  else
    text_append(packet, n->text, "]");
}

bool call_dissector(host_dissector *handle, host_buffer *b, packet_info *pinfo, host_node *tree) {
  if (!handle) return true;
  host_node *before = tree ? tree->last_child : nullptr;
  try {
    handle->entry(b, pinfo, tree);
    return true;
  } catch (const BoundsError &error) {
    if (tree) add_malformed_item(tree, before, handle, error);
    return false;
  }
}

}  // namespace model
