#include "tree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "errors.h"
#include "packet.h"
#include "registry.h"
#include "simple_format.h"

namespace model {

void text_append(Packet *packet, Text &text, std::string_view more) {
  if (more.empty() || !packet->render_texts) return;
  uint32_t need = text.size + uint32_t(more.size());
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

// The checks of the contract for an item at [offset, offset + length) of b;
// returns the length with -1 resolved.
int32_t checked_item_length(const host_buffer *b, int32_t offset, int32_t length) {
  if (!b) return 0;  // an item of the analyser's own that covers no bytes
  if (offset < 0 || length < -1) throw_bounds(b, offset, length);
  if (length == -1) {
    if (offset > b->captured) throw_bounds(b, offset, length);
    return b->captured - offset;
  }
  if (int64_t(offset) + length > b->captured) throw_bounds(b, offset, length);
  return length;
}

host_node *append_node(host_node *tree, int32_t field, const host_buffer *b, int32_t offset,
                       int32_t length) {
  Packet *packet = tree->packet;
  ++packet->items;
  // Every member written once: value-initialising the node first cleared it
  // with a string store that cost more than the rest of the item.
  void *place = packet->arena.allocate(sizeof(host_node), alignof(host_node));
  auto *n = new (place) host_node{.packet = packet,
                                  .parent = tree,
                                  .first_child = nullptr,
                                  .last_child = nullptr,
                                  .next = nullptr,
                                  .field = field,
                                  .subtree = -1,
                                  .offset = b ? b->origin + offset : 0,
                                  .length = length,
                                  .source = b ? b->source : 0,
                                  .depth = tree->depth + 1,
                                  .value_type = ValueType::none,
                                  .has_text = false,
                                  .value = 0,
                                  .bytes = nullptr,
                                  .bytes_length = 0,
                                  .text = {},
                                  .appended = {}};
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
  s.parent = tree;
  s.depth = tree->depth + 1;
  return &s;
}

bool keeps(const Packet *packet, int32_t field) {
  const std::vector<uint8_t> &kept = *packet->kept_fields;
  return field >= 0 && std::size_t(field) < kept.size() && kept[std::size_t(field)];
}

// Recording (Packet::recording): the items of a tree of the kept fields are
// never made; the scratch node and the recorded values' handles stand where
// they would be, so that values and limits fall as in that tree. Most items
// are dropped, and dropping one must cost a few comparisons: it is most of
// what a decoder's item calls cost then.
inline bool drops_recorded(Packet *packet, host_node *tree, int32_t field) {
  if (packet->values_only.items_left <= 0) return false;
  if (packet->kept_fields && keeps(packet, field)) return false;
  --packet->values_only.items_left;
  ++packet->items;
  if (tree != &packet->scratch) {
    packet->scratch.parent = tree;
    packet->scratch.depth = tree->depth + 1;
  }
  return true;
}

// The rest: a kept field's value to be recorded (`value`, given its field and
// place; the caller fills in the value and stores it), or a limit reached
// (false). `item`: what the decoder gets back, the value's handle or null.
[[gnu::always_inline]] inline bool record_kept(Packet *packet, host_node *tree, int32_t field,
                                               host_node *&item, RecordedValue &value) {
  item = nullptr;
  if (tree == &packet->scratch) tree = tree->parent;
  if (packet->values_only.items_left <= 0 || tree->depth >= packet->limits.max_depth)
    return false;
  --packet->values_only.items_left;
  ++packet->items;
  item = &packet->next_recorded_handle();
  *item = host_node{.packet = packet,
                    .parent = tree,
                    .first_child = nullptr,
                    .last_child = nullptr,
                    .next = nullptr,
                    .field = field,
                    .subtree = -1,
                    .offset = 0,
                    .length = 0,
                    .source = 0,
                    .depth = tree->depth + 1,
                    .value_type = ValueType::none,
                    .has_text = false,
                    .value = 0,
                    .bytes = nullptr,
                    .bytes_length = 0,
                    .text = {},
                    .appended = {}};
  value = {field, tree == packet->root, ValueType::none, 0, nullptr, 0};
  return true;
}

// With record_slots: the slot a value of `field` goes to, or none: a value at
// the root opens a message (its field's slot says so) or ends it; a value
// outside a message, of a field without a slot or of a slot already taken
// is not kept.
inline uint8_t slot_for(Packet *packet, int32_t field, bool top) {
  const std::vector<uint8_t> &slots = *packet->record_slots;
  const uint8_t slot =
      std::size_t(field) < slots.size() ? slots[std::size_t(field)] : record_slot::none;
  if (top) {
    packet->open_message = nullptr;
    if (slot == record_slot::opens_message) {
      if (packet->message_values_used == packet->message_values.size())
        packet->message_values.emplace_back();
      packet->open_message = &packet->message_values[packet->message_values_used++];
      packet->open_message->seen = 0;
    }
    return record_slot::none;
  }
  const MessageValues *m = packet->open_message;
  if (!m || slot >= record_slot::opens_message) return record_slot::none;
  return m->seen >> (slot & record_slot::number_mask) & 1 ? record_slot::none : slot;
}

// The value into its slot (from slot_for); a text slot takes only a value
// with bytes.
inline void fill_slot(Packet *packet, uint8_t slot, const RecordedValue &v) {
  MessageValues &m = *packet->open_message;
  const unsigned number = slot & record_slot::number_mask;
  if (slot & record_slot::text) {
    if (!v.bytes) return;
    m.text = v.bytes;
    m.text_length = v.bytes_length;
  }
  m.seen |= 1u << number;
  m.value[number] = v.value;
}

inline void store_recorded(Packet *packet, const RecordedValue &v) {
  if (!packet->record_slots) {
    packet->recorded.push_back(v);
    return;
  }
  const uint8_t slot = slot_for(packet, v.field, v.top);
  if (slot != record_slot::none) fill_slot(packet, slot, v);
}

host_node *new_item(host_node *tree, int32_t field, const host_buffer *b, int32_t offset,
                    int32_t length) {
  Packet *packet = tree->packet;
  if (packet->recording) {
    if (drops_recorded(packet, tree, field)) return &packet->scratch;
    host_node *item;
    RecordedValue v;
    if (record_kept(packet, tree, field, item, v)) store_recorded(packet, v);
    return item;
  }
  if (tree == &packet->scratch) tree = tree->parent;
  if (packet->kept_fields && !keeps(packet, field)) {
    // Counted, so that the item limit cuts where it cuts the whole tree.
    if (packet->items >= packet->limits.max_items) return nullptr;
    ++packet->items;
    return scratch_item(packet, tree);
  }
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

// The first (at most four) octets, big-endian; by length, as a loop cost a
// branch an octet on every value.
uint32_t read_raw(const uint8_t *p, int32_t length) {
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

}  // namespace

namespace {

// A kept field's value recorded as add_field_item gives an item its value.
[[gnu::noinline]] host_node *record_field(Packet *packet, host_node *tree, int32_t field,
                                          const host_buffer *b, int32_t offset, int32_t length) {
  host_node *item;
  RecordedValue v;
  if (!record_kept(packet, tree, field, item, v)) return item;
  // Most values with slots open a message or find their slot taken: their
  // value is not worked out.
  uint8_t slot = record_slot::none;
  if (packet->record_slots) {
    slot = slot_for(packet, field, v.top);
    if (slot == record_slot::none) return item;
  }
  const Registry &reg = registry();
  if (reg.valid(field)) {
    const FieldInfo &info = reg.field(field);
    if (!info.is_protocol) {
      set_value_from_bytes(&v, info, b->data + offset, length);
    } else {
      v.bytes = b ? b->data + offset : nullptr;
      v.bytes_length = length;
    }
  }
  if (packet->record_slots)
    fill_slot(packet, slot, v);
  else
    packet->recorded.push_back(v);
  return item;
}

// Apart from the tree's items, so that a dropped one costs no more than its
// checks (no registers saved for the rest).
host_node *add_recorded_field(Packet *packet, host_node *tree, int32_t field, host_buffer *b,
                              int32_t offset, int32_t length) {
  length = checked_item_length(b, offset, length);
  if (drops_recorded(packet, tree, field)) return &packet->scratch;
  return record_field(packet, tree, field, b, offset, length);
}

[[gnu::noinline]] host_node *add_tree_field(host_node *tree, int32_t field, host_buffer *b,
                                            int32_t offset, int32_t length) {
  length = checked_item_length(b, offset, length);
  host_node *n = new_item(tree, field, b, offset, length);
  if (!n || n == &n->packet->scratch) return n;
  Registry &reg = registry();
  if (!reg.valid(field)) return n;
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

namespace {

// add_recorded_field into slots, in one pass over the field's RecordField:
// the same checks, limits and handles, the value worked out only where it
// takes its slot.
[[gnu::noinline]] host_node *add_slot_field(Packet *packet, host_node *tree, int32_t field,
                                            const host_buffer *b, int32_t offset,
                                            int32_t length) {
  length = checked_item_length(b, offset, length);
  if (packet->values_only.items_left <= 0) return nullptr;
  RecordField f;
  if (std::size_t(field) < packet->record_fields.size())
    f = packet->record_fields[std::size_t(field)];
  else
    f.kept = !packet->kept_fields;
  if (!f.kept) {
    --packet->values_only.items_left;
    ++packet->items;
    if (tree != &packet->scratch) {
      packet->scratch.parent = tree;
      packet->scratch.depth = tree->depth + 1;
    }
    return &packet->scratch;
  }
  host_node *item;
  RecordedValue v;
  if (!record_kept(packet, tree, field, item, v)) return item;
  uint8_t slot = record_slot::none;
  if (v.top) {
    packet->open_message = nullptr;
    if (f.slot == record_slot::opens_message) {
      if (packet->message_values_used == packet->message_values.size())
        packet->message_values.emplace_back();
      packet->open_message = &packet->message_values[packet->message_values_used++];
      packet->open_message->seen = 0;
    }
    return item;
  }
  MessageValues *m = packet->open_message;
  slot = f.slot;
  if (!m || slot >= record_slot::opens_message) return item;
  const unsigned number = slot & record_slot::number_mask;
  if (m->seen >> number & 1) return item;
  // (A protocol item of the analyser's own may cover no buffer.)
  const uint8_t *p = b ? b->data + offset : nullptr;
  uint32_t value = 0;
  if (!f.is_protocol) {
    switch (f.kind) {
      case FIELD_FLAG: {
        const uint32_t raw = read_raw(p, length);
        value = (f.mask ? (raw & f.mask) : raw) != 0;
        break;
      }
      case FIELD_UINT8:
      case FIELD_UINT16:
      case FIELD_UINT32: {
        const uint32_t raw = read_raw(p, length);
        value = f.mask ? (raw & f.mask) >> f.shift : raw;
        break;
      }
      case FIELD_STRING: {
        const void *nul = std::memchr(p, 0, std::size_t(length));
        if (nul) length = int32_t(static_cast<const uint8_t *>(nul) - p);
        break;
      }
      case FIELD_BYTES:
        break;
      default:
        p = nullptr;  // no bytes kept, as for any other value
    }
  }
  if (slot & record_slot::text) {
    const bool has_bytes = f.is_protocol || f.kind == FIELD_STRING || f.kind == FIELD_BYTES;
    if (!has_bytes || !p) return item;
    m->text = p;
    m->text_length = length;
  }
  m->seen |= 1u << number;
  m->value[number] = value;
  return item;
}

}  // namespace

host_node *add_field_item(host_node *tree, int32_t field, host_buffer *b, int32_t offset,
                          int32_t length) {
  Packet *packet = tree->packet;
  if (packet->recording) {
    if (packet->record_slots) return add_slot_field(packet, tree, field, b, offset, length);
    return add_recorded_field(packet, tree, field, b, offset, length);
  }
  return add_tree_field(tree, field, b, offset, length);
}

namespace {

// As n calls of drops_recorded for the same tree would, or false (nothing
// taken) where any of them would not drop its item.
bool drops_recorded_run(Packet *packet, host_node *tree, std::initializer_list<int32_t> fields) {
  if (packet->values_only.items_left < int32_t(fields.size())) return false;
  if (packet->kept_fields)
    for (const int32_t field : fields)
      if (keeps(packet, field)) return false;
  packet->values_only.items_left -= int32_t(fields.size());
  packet->items += int32_t(fields.size());
  if (tree != &packet->scratch) {
    packet->scratch.parent = tree;
    packet->scratch.depth = tree->depth + 1;
  }
  return true;
}

}  // namespace

void add_octet_fields_to(host_node *tree, host_buffer *b, int32_t offset,
                         std::initializer_list<int32_t> fields) {
  if (Packet *packet = tree->packet; packet->recording) {
    // The first item's check; the others' are the same.
    checked_item_length(b, offset, 1);
    if (drops_recorded_run(packet, tree, fields)) return;
  }
  for (const int32_t field : fields) add_field_item(tree, field, b, offset, 1);
}

host_node *tree_add_field_bytes(host_node *tree, int32_t field, host_buffer *b, int32_t offset,
                                int32_t length) {
  return tree_add_field(tree, field, b, offset, length);
}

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

namespace {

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

}  // namespace

host_node *add_field_value_item(host_node *tree, int32_t field, host_buffer *b, int32_t offset,
                                int32_t length, uint32_t value) {
  if (Packet *packet = tree->packet; packet->recording) {
    length = checked_item_length(b, offset, length);
    if (drops_recorded(packet, tree, field)) return &packet->scratch;
    host_node *item;
    RecordedValue v;
    if (record_kept(packet, tree, field, item, v)) {
      set_given_value(v, field, b, offset, length, value);
      store_recorded(packet, v);
    }
    return item;
  }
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

host_node *item_open_subtree(host_node *item, int32_t subtree_id) {
  if (!item) return nullptr;
  item->subtree = subtree_id;
  return item;
}

bool keeps_item(const host_node *tree, int32_t field) {
  return tree && (!tree->packet->kept_fields || keeps(tree->packet, field));
}

int count_children(const host_node *node) {
  int n = 0;
  for (const host_node *c = node ? node->first_child : nullptr; c; c = c->next) ++n;
  return n;
}

}  // namespace model
