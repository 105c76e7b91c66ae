/*
 * Resets a reused packet for the next frame, and runs decoders so that a bounds or service error
 * in one leaves a mark instead of ending the whole decode. begin() comes before decoding: it
 * rewinds the arena and puts the Packet into pinfo, where call_dissector() finds the instance to
 * run. An error caught there becomes, given a tree, a label under the protocol item the decoder
 * had added, or under the tree itself. Adding that label lifts the packet's limits for one item
 * and then restores them.
 */
#include "packet.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "errors.h"
#include "registry.h"

namespace model {

// Returned by reference so that it can be changed in place; a Packet copies it when constructed,
// so later changes do not reach existing packets.
Limits &default_limits() {
  static Limits limits;
  return limits;
}

Packet::Packet() {
  for (bool &w : columns.writable) w = true;
}

void Packet::begin(uint64_t number, ItemTree tree) {
  // root, user_messages and recorded may point to what this frees, so they are cleared below
  // before a decoder runs.
  arena.reset();
  for (auto &t : columns.text) t.clear();
  items = 0;
  item_limit_hit = false;
  depth_limit_hit = false;
  cut_short = false;
  sources.clear();
  user_messages.clear();
  malformed = 0;
  pinfo = packet_info{&columns, number, this};
  root = nullptr;
  if (tree == ItemTree::built) {
    root = arena.make<host_node>();
    root->packet = this;
    root->field = -1;
    root->subtree = -1;
  }
  recorded.clear();
  message_values_used = 0;
  open_message = nullptr;
  if (recording && root) {
    next_block = 0;
    // Without a block both pointers stay null and equal, which makes the first
    // next_recorded_handle() open one.
    next_handle = handles_end = nullptr;
    if (!recorded_handle_blocks.empty()) open_handle_block();
    const uint8_t *kept = kept_fields ? kept_fields->data() : nullptr;
    const int32_t kept_count = kept_fields ? int32_t(kept_fields->size()) : 0;
    // Compares only the table's address and size: marks changed in place go unnoticed here, so
    // whoever changes them must call forget_kept_fields().
    if (values_only.kept != kept || values_only.field_count != kept_count) forget_kept_fields();
    values_only.kept = kept;
    values_only.field_count = kept_count;
    values_only.items_left = limits.max_items;
    scratch.packet = this;
    scratch.parent = root;
    scratch.depth = 1;
  }
  // After the terms above, which forget the table when the kept marks change.
  if (recording && record_slots &&
      (record_fields.empty() || record_fields_slots != record_slots ||
       record_fields_kept != kept_fields))
    make_record_fields();
}

void Packet::make_record_fields() {
  const Registry &reg = registry();
  // Sized to the registry as it is now; fields registered later have no entry until the table is
  // made again.
  record_fields.assign(reg.size(), RecordField{});
  for (std::size_t id = 0; id < record_fields.size(); ++id) {
    RecordField &f = record_fields[id];
    // Without kept_fields every field counts as kept; with it, an id past its end does not.
    f.kept = !kept_fields || (id < kept_fields->size() && (*kept_fields)[id]);
    if (id < record_slots->size()) f.slot = (*record_slots)[id];
    if (!reg.valid(int32_t(id))) continue;
    const FieldInfo &info = reg.field(int32_t(id));
    f.is_protocol = info.is_protocol;
    if (f.is_protocol) continue;
    f.kind = uint8_t(info.kind);
    f.mask = info.mask;
    f.shift = uint8_t(info.shift);
  }
  record_fields_kept = kept_fields;
  record_fields_slots = record_slots;
}

void Packet::open_handle_block() {
  if (next_block == recorded_handle_blocks.size())
    recorded_handle_blocks.push_back(std::make_unique<host_node[]>(HANDLES_PER_BLOCK));
  next_handle = recorded_handle_blocks[next_block++].get();
  handles_end = next_handle + HANDLES_PER_BLOCK;
}

int32_t malformed_field() {
  static const int32_t id =
      registry().register_protocol("Malformed Packet", "Malformed", "malformed");
  return id;
}

void register_host_fields() { malformed_field(); }

namespace {

// Looks only at the children added after `before`, so an item of the same protocol from an earlier
// message is not taken for this decoder's. A null `before` means the tree had no children, and the
// search starts at the first.
host_node *protocol_item_added_since(host_node *tree, host_node *before, int32_t protocol) {
  host_node *n = before ? before->next : tree->first_child;
  for (; n; n = n->next)
    if (n->field == protocol) return n;
  return nullptr;
}

std::string decoder_name(const host_dissector *handle) {
  Registry &reg = registry();
  return reg.valid(handle->protocol) ? reg.field(handle->protocol).short_name : handle->name;
}

// A mark as the last child of parent: it must show even where a limit
// stopped the tree.
host_node *add_mark_under(host_node *parent) {
  Packet *packet = parent->packet;
  int32_t saved_items = packet->limits.max_items;
  int32_t saved_depth = packet->limits.max_depth;
  const std::vector<uint8_t> *saved_kept = packet->kept_fields;
  // Saved to charge the mark afterwards: with 100 left, a label that takes one leaves INT32_MAX -
  // 1 in the raised counter, the difference is 1, and 99 remain.
  const int32_t saved_items_left = packet->values_only.items_left;
  packet->limits.max_items = INT32_MAX;
  packet->limits.max_depth = INT32_MAX;
  packet->values_only.items_left = INT32_MAX;
  packet->kept_fields = nullptr;  // marks are kept whatever the tree keeps
  host_node *n = tree_add_label(parent, nullptr, 0, 0, {});
  packet->limits.max_items = saved_items;
  packet->limits.max_depth = saved_depth;
  // The mark counts, as it does in `items`.
  packet->values_only.items_left = saved_items_left - (INT32_MAX - packet->values_only.items_left);
  packet->kept_fields = saved_kept;
  return n;
}

// The last child of the decoder's protocol item (or of the tree).
host_node *add_mark(host_node *tree, host_node *before, const host_dissector *handle) {
  host_node *parent = protocol_item_added_since(tree, before, handle->protocol);
  return add_mark_under(parent ? parent : tree);
}

// Turns a plain label into the malformed field. With 60 bytes captured of 100 reported, a read of
// 4 at offset 58 ends at 62, within the reported length, so it is blamed on the capture if the
// packet is cut_short; at offset 98 it ends at 102 and gets the plain text.
void set_malformed_text(host_node *n, std::string_view protocol_name, const BoundsError &error) {
  Packet *packet = n->packet;
  n->field = malformed_field();
  text_append(packet, n->text, "[Malformed Packet: ");
  text_append(packet, n->text, protocol_name);
  if (error.cut_short_at_capture() && packet->cut_short)
    text_append(packet, n->text, ": packet cut short at capture]");
  else
    text_append(packet, n->text, "]");
}

void add_malformed_item(host_node *tree, host_node *before, const host_dissector *handle,
                        const BoundsError &error) {
  if (host_node *n = add_mark(tree, before, handle)) set_malformed_text(n, decoder_name(handle), error);
}

// A decoder that calls a service this analyser lacks is faulty, not the
// packet: say so where the decoding stopped and go on with the next packet.
void add_service_error_item(host_node *tree, host_node *before, const host_dissector *handle,
                            const UnsupportedService &error) {
  static std::atomic<bool> reported{false};
  // exchange() lets a single thread print, once per process; later errors, even from other
  // decoders, show only in their trees.
  if (!reported.exchange(true)) {
    std::fprintf(stderr, "v5ua-decode: decoder %s: %s\n", decoder_name(handle).c_str(),
                 error.what());
  }
  host_node *n = tree ? add_mark(tree, before, handle) : nullptr;
  if (!n) return;
  text_append(tree->packet, n->text, "[Decoder error: ");
  text_append(tree->packet, n->text, decoder_name(handle));
  text_append(tree->packet, n->text, ": ");
  text_append(tree->packet, n->text, error.what());
  text_append(tree->packet, n->text, "]");
}

}  // namespace

void add_malformed_item(host_node *parent, std::string_view protocol_name,
                        const BoundsError &error) {
  if (!parent) return;
  if (host_node *n = add_mark_under(parent)) set_malformed_text(n, protocol_name, error);
}

void mark_info_malformed(column_set &columns) {
  std::string &info = columns.text[COLUMN_INFO];
  // An empty column gets no leading blank, and one that already ends in a blank gets no second.
  if (!info.empty() && info.back() != ' ') info += ' ';
  info += "[Malformed]";
}

bool call_dissector(host_dissector *handle, host_buffer *b, packet_info *pinfo, host_node *tree) {
  if (!handle) return true;
  // Taken before the call, as the decoder's own items can only be told apart by what was last in
  // the tree beforehand.
  host_node *before = tree ? tree->last_child : nullptr;
  try {
    const int32_t instance =
        pinfo && pinfo->host_private ? static_cast<Packet *>(pinfo->host_private)->instance : 0;
    handle->entry_for(instance)(b, pinfo, tree);
    return true;
  } catch (const BoundsError &error) {
    // Counted even without a tree, so callers can notice the failure either way; a service error
    // is not counted. A nested decoder's error is caught by its own call_dissector(), so the outer
    // decoder goes on after a false return.
    if (b && b->packet) ++b->packet->malformed;
    if (tree) add_malformed_item(tree, before, handle, error);
    return false;
  } catch (const UnsupportedService &error) {
    add_service_error_item(tree, before, handle, error);
    return false;
  }
}

}  // namespace model
