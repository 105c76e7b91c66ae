#include "recording.h"

namespace model {
namespace {

// Past drops_recorded: a kept field's value to be recorded (`value`, given its field and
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
  *item = fresh_node(packet, tree, field, 0, 0, 0);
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


}  // namespace

// Apart from the tree's items, so that a dropped one costs no more than its
// checks (no registers saved for the rest).
host_node *add_recorded_field(Packet *packet, host_node *tree, int32_t field, host_buffer *b,
                              int32_t offset, int32_t length) {
  length = checked_item_length(b, offset, length);
  if (drops_recorded(packet, tree, field)) return &packet->scratch;
  return record_field(packet, tree, field, b, offset, length);
}

// add_recorded_field into slots, in one pass over the field's RecordField:
// the same checks, limits and handles, the value worked out only where it
// takes its slot.
host_node *add_slot_field(Packet *packet, host_node *tree, int32_t field,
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

host_node *recorded_item(Packet *packet, host_node *tree, int32_t field) {
  if (drops_recorded(packet, tree, field)) return &packet->scratch;
  host_node *item;
  RecordedValue v;
  if (record_kept(packet, tree, field, item, v)) store_recorded(packet, v);
  return item;
}

host_node *add_recorded_value(Packet *packet, host_node *tree, int32_t field, host_buffer *b,
                              int32_t offset, int32_t length, uint32_t value) {
  if (drops_recorded(packet, tree, field)) return &packet->scratch;
  host_node *item;
  RecordedValue v;
  if (record_kept(packet, tree, field, item, v)) {
    set_given_value(v, field, b, offset, length, value);
    store_recorded(packet, v);
  }
  return item;
}

}  // namespace model
