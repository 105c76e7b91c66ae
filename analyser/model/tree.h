// Tree nodes. A tree, a subtree and an item are one node type: a subtree is
// the item it was opened under, so adding to a subtree adds a child to that
// item. Every call accepts a null node and then adds nothing.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "buffer.h"
#include "plugin_abi.h"

namespace model {

enum class ValueType : uint8_t { none, uinteger, boolean, string, bytes };

// Text that grows in the packet's arena.
struct Text {
  char *data = nullptr;
  uint32_t size = 0;
  uint32_t capacity = 0;
  std::string_view view() const { return {data, size}; }
  bool empty() const { return size == 0; }
};

}  // namespace model

struct host_node {
  model::Packet *packet;
  host_node *parent;
  host_node *first_child;
  host_node *last_child;
  host_node *next;
  int32_t field;      // registry id; -1 for a text-only item or the root
  int32_t subtree;    // -1 unless a subtree was opened under it
  int32_t offset;     // within its data source
  int32_t length;
  int32_t source;     // data source of offset (0: the frame or payload)
  int32_t depth;      // 0 for the root
  model::ValueType value_type;
  bool has_text;      // text replaces the field's own rendering
  uint32_t value;     // uinteger, boolean
  const uint8_t *bytes;  // string, bytes; a protocol item's bytes (value_type none)
  int32_t bytes_length;
  model::Text text;      // own text, when has_text
  model::Text appended;  // item_append_format()
};

namespace model {

void text_append(Packet *packet, Text &text, std::string_view more);
void text_vformat(Packet *packet, Text &text, const char *format, va_list args)
    __attribute__((format(printf, 3, 0)));

// The items of the contract; offsets and lengths are relative to b. A null
// tree adds nothing, checks nothing and returns null.
host_node *add_field_item(host_node *tree, int32_t field, host_buffer *b, int32_t offset,
                          int32_t length);  // tree not null
host_node *add_field_value_item(host_node *tree, int32_t field, host_buffer *b, int32_t offset,
                                int32_t length, uint32_t value);  // tree not null
// Inline, so that decoding without a tree costs no call per item.
inline host_node *tree_add_field(host_node *tree, int32_t field, host_buffer *b, int32_t offset,
                                 int32_t length) {
  return tree ? add_field_item(tree, field, b, offset, length) : nullptr;
}
// One item of each field over the octet at offset, as tree_add_field would
// add them one by one (the results dropped). A recording that keeps none of
// them takes them as one run: one bounds check, one count.
void add_octet_fields_to(host_node *tree, host_buffer *b, int32_t offset,
                         std::initializer_list<int32_t> fields);  // tree not null
inline void add_octet_fields(host_node *tree, host_buffer *b, int32_t offset,
                             std::initializer_list<int32_t> fields) {
  if (tree) add_octet_fields_to(tree, b, offset, fields);
}
inline host_node *tree_add_field_value(host_node *tree, int32_t field, host_buffer *b,
                                       int32_t offset, int32_t length, uint32_t value) {
  return tree ? add_field_value_item(tree, field, b, offset, length, value) : nullptr;
}
host_node *tree_add_field_value_vtext(host_node *tree, int32_t field, host_buffer *b,
                                      int32_t offset, int32_t length, uint32_t value,
                                      const char *format, va_list args)
    __attribute__((format(printf, 7, 0)));
host_node *tree_add_field_value_text(host_node *tree, int32_t field, host_buffer *b,
                                     int32_t offset, int32_t length, uint32_t value,
                                     const char *format, ...) __attribute__((format(printf, 7, 8)));
// A string field whose value is `text` (copied into the packet's arena).
host_node *add_text_field(host_node *tree, int32_t field, host_buffer *b, int32_t offset,
                          int32_t length, std::string_view text);
// A field whose value is the given bytes (string or byte block fields).
host_node *tree_add_field_bytes(host_node *tree, int32_t field, host_buffer *b, int32_t offset,
                                int32_t length);
host_node *tree_add_label(host_node *tree, host_buffer *b, int32_t offset, int32_t length,
                          std::string_view text);
host_node *tree_add_labelf(host_node *tree, host_buffer *b, int32_t offset, int32_t length,
                           const char *format, ...) __attribute__((format(printf, 5, 6)));

void item_append_vformat(host_node *item, const char *format, va_list args)
    __attribute__((format(printf, 2, 0)));
void item_append_format(host_node *item, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void item_append_text(host_node *item, std::string_view text);
host_node *item_open_subtree(host_node *item, int32_t subtree_id);

// Whether an item of the field added under tree would be kept: false for a
// null tree, and for a field a tree keeping only some (Packet::kept_fields)
// drops. For work done only for an item.
bool keeps_item(const host_node *tree, int32_t field);

// Number of children, for tests and writers.
int count_children(const host_node *node);

}  // namespace model
