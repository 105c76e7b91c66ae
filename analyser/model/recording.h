// A recording's way of adding items (Packet::recording): no item is made;
// the kept fields' values go to the recorded list or to each message's
// slots, and the scratch node and the values' handles stand where the items
// would be, so that values and limits fall as in a tree of the kept fields.
// For analyser/model/ only (tree.cpp calls it for a recording packet).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "item_values.h"

namespace model {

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

// As n calls of drops_recorded for the same tree would, or false (nothing
// taken) where any of them would not drop its item.
bool drops_recorded_run(Packet *packet, host_node *tree, std::initializer_list<int32_t> fields);

// What new_item gives a recording: the scratch node, a kept value's handle,
// or null at a limit.
host_node *recorded_item(Packet *packet, host_node *tree, int32_t field);

// add_field_item of a recording into the recorded list (length checked here).
host_node *add_recorded_field(Packet *packet, host_node *tree, int32_t field, host_buffer *b,
                              int32_t offset, int32_t length);

// The same into each message's slots, with the table begin() made
// (Packet::record_fields).
host_node *add_slot_field(Packet *packet, host_node *tree, int32_t field, const host_buffer *b,
                          int32_t offset, int32_t length);

// add_field_value_item of a recording; length checked by the caller.
host_node *add_recorded_value(Packet *packet, host_node *tree, int32_t field, host_buffer *b,
                              int32_t offset, int32_t length, uint32_t value);

}  // namespace model
