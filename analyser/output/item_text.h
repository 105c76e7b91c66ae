// The display line of an item, as packet analysers show it:
// "Label: Text (9)", "...0 0101 = Channel Identifier: 5", "Reserved: 0x00".
#pragma once

#include <string>

#include "tree.h"

namespace output {

// Appends the item's whole line (its own text or its field's rendering,
// then appended text), unescaped: bytes may be anything.
void append_item_text(const host_node &node, std::string &out);
std::string item_text(const host_node &node);
// The same at a cursor into a buffer with at least item_text_bound() bytes
// free; returns the cursor past the text.
std::size_t item_text_bound(const host_node &node);
char *put_item_text(char *p, const host_node &node);

// How a field's value is written without its label: as the tree shows it
// ("Data request (2305)", "0x01", "True", "<empty>"), as the bare number in
// the field's base ("2305", "0x01"), or as its value-table text ("Data
// request"; the number for a field without a table). Strings and byte
// blocks are the same in every style but that an empty block is "" outside
// the tree. A protocol's value is its name.
enum class ValueStyle { tree, number, table_text };
void append_value_text(const host_node &node, ValueStyle style, std::string &out);

// The bit pattern of a masked field over `bits` bits: groups of four, dots
// outside the mask, e.g. "...0 0101".
std::string bit_pattern(uint32_t mask, uint32_t bits_value, int bits);
// At most 39 bytes.
char *put_bit_pattern(char *p, uint32_t mask, uint32_t bits_value, int bits);

}  // namespace output
