// The plug-in's copy of the analyser's service table, and named calls over
// its slots so that decoders read as plain function calls. A null tree or
// item adds nothing and checks nothing (the contract), so the calls that take
// one return at once without a trip through the table: without a tree they
// were most of the plug-in's calls.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "plugin_abi.h"

namespace v5ua::host {

// The copy, filled by import_host_services(); null until then.
extern host_service services[HOST_SERVICE_COUNT];

// Copies all slots, overwriting an earlier copy.
void import_host_services(const host_service_table *table);

// Turns an untyped table entry into a function pointer of the type the caller names. Nothing
// checks that Fn fits the slot number: a wrong pair still compiles and then calls through the
// wrong signature, so keep the type and the SLOT_ constant together when editing a wrapper.
// Entries are null before the import, so a wrapper called earlier jumps through a null pointer.
template <typename Fn>
inline Fn slot(int number) {
  return reinterpret_cast<Fn>(services[number]);
}

// The current message's tree terms when it keeps only some fields' values
// (null otherwise), set by begin_message(). Items nobody keeps then cost a
// bounds check here and no call; texts are not looked up or formatted.
extern values_only_tree *values_only;
// The last buffer measured for those bounds checks, and its length.
extern host_buffer *measured_buffer;
extern int32_t measured_length;

// At the start of each message, before any item is added to `tree`: buffers
// live as long as their packet, so a buffer seen in an earlier message may
// be another one now.
inline void begin_message(host_node *tree) {
  values_only = tree ? slot<tree_values_only_fn>(SLOT_TREE_VALUES_ONLY)(tree) : nullptr;
  measured_buffer = nullptr;
}

inline bool texts_wanted(const host_node *tree) { return tree && !values_only; }

// Whether the terms keep field; a label's id (-1), as an unsigned number, lies
// past the table.
inline bool keeps(const values_only_tree *terms, int32_t field) {
  return uint32_t(field) < uint32_t(terms->field_count) && terms->kept[field];
}

// Whether the item may be left out: nobody keeps it, it lies within its
// buffer (an item outside it must reach the analyser, which fails it as
// it would in any tree), and the tree still takes items. Takes the item off
// the tree's count when so.
inline bool leaves_out(int32_t field, host_buffer *buf, int32_t offset, int32_t length) {
  values_only_tree *terms = values_only;
  if (!terms || terms->items_left <= 0) return false;
  if (keeps(terms, field)) return false;
  if (offset < 0 || length < -1) return false;
  if (buf != measured_buffer) {
    measured_length = slot<buffer_length_fn>(SLOT_BUFFER_LENGTH)(buf);
    measured_buffer = buf;
  }
  if (length == -1 ? offset > measured_length : int64_t(offset) + length > measured_length)
    return false;
  --terms->items_left;
  return true;
}

// The same for a run of items, all within [0, end) of buf, of these fields
// (-1 for a label): all left out, or none (then each is added or left out
// as above, in order, which gives the same count). A run's fields are the
// same at every call, so whether it holds a kept field is worked out once
// for each kept table, in the tree's decoder_memo (bit `run`: worked out;
// bit run + 16: one is kept).
enum kept_run : uint32_t { run_header, run_parameter, run_draft_parameter, run_dlci };
inline bool leaves_out_run(kept_run run, host_buffer *buf, int32_t end,
                           std::initializer_list<int32_t> fields) {
  values_only_tree *terms = values_only;
  if (!terms || terms->items_left < int32_t(fields.size())) return false;
  uint32_t &memo = terms->decoder_memo;
  if (!(memo >> run & 1)) {
    memo |= 1u << run;
    for (int32_t field : fields)
      if (keeps(terms, field)) memo |= 1u << (run + 16);
  }
  if (memo >> (run + 16) & 1) return false;
  if (buf != measured_buffer) {
    measured_length = slot<buffer_length_fn>(SLOT_BUFFER_LENGTH)(buf);
    measured_buffer = buf;
  }
  if (end > measured_length) return false;
  terms->items_left -= int32_t(fields.size());
  return true;
}

inline int column_writable(column_set *cols, int column) {
  return slot<column_writable_fn>(SLOT_COLUMN_WRITABLE)(cols, column);
}
inline void column_clear(column_set *cols, int column) {
  slot<column_clear_fn>(SLOT_COLUMN_CLEAR)(cols, column);
}
inline void column_put_text(column_set *cols, int column, const char *text) {
  slot<column_put_text_fn>(SLOT_COLUMN_PUT_TEXT)(cols, column, text);
}
inline void column_append(column_set *cols, int column, const char *text) {
  slot<column_append_fn>(SLOT_COLUMN_APPEND)(cols, column, text);
}
inline void column_put_constant(column_set *cols, int column, const char *text) {
  slot<column_put_constant_fn>(SLOT_COLUMN_PUT_CONSTANT)(cols, column, text);
}
inline const char *lookup_value_text(uint32_t value, const value_string *table,
                                     const char *fallback) {
  return slot<lookup_value_text_fn>(SLOT_LOOKUP_VALUE_TEXT)(value, table, fallback);
}
// A value's text for an item's text: not looked up where no text is kept
// (no tree, or a values-only one).
inline const char *item_value_text(const host_node *node, uint32_t value,
                                   const value_string *table, const char *fallback) {
  return texts_wanted(node) ? lookup_value_text(value, table, fallback) : fallback;
}
inline int32_t register_protocol(const char *full, const char *short_name, const char *filter) {
  return slot<register_protocol_fn>(SLOT_REGISTER_PROTOCOL)(full, short_name, filter);
}
inline void register_field_table(int32_t protocol, field_descriptor *fields, int32_t count) {
  slot<register_field_table_fn>(SLOT_REGISTER_FIELD_TABLE)(protocol, fields, count);
}
inline void register_subtree_ids(int32_t *const *ids, int32_t count) {
  slot<register_subtree_ids_fn>(SLOT_REGISTER_SUBTREE_IDS)(ids, count);
}
inline void attach_to_dispatch_table(const char *table, uint32_t value, host_dissector *handle) {
  slot<attach_to_dispatch_table_fn>(SLOT_ATTACH_TO_DISPATCH_TABLE)(table, value, handle);
}
inline host_dissector *lookup_dissector(const char *name) {
  return slot<lookup_dissector_fn>(SLOT_LOOKUP_DISSECTOR)(name);
}
inline host_dissector *make_dissector_handle(dissector_entry entry, int32_t protocol) {
  return slot<make_dissector_handle_fn>(SLOT_MAKE_DISSECTOR_HANDLE)(entry, protocol);
}
inline int32_t invoke_dissector(host_dissector *handle, host_buffer *buf, packet_info *pinfo,
                                host_node *tree) {
  return slot<invoke_dissector_fn>(SLOT_INVOKE_DISSECTOR)(handle, buf, pinfo, tree);
}
template <typename... Args>
inline void item_append_format(host_node *item, const char *format, Args... args) {
  if (!texts_wanted(item)) return;
  slot<item_append_format_fn>(SLOT_ITEM_APPEND_FORMAT)(item, format, args...);
}
inline host_node *item_open_subtree(host_node *item, int32_t subtree_id) {
  if (!item) return nullptr;
  if (values_only) return item;
  return slot<item_open_subtree_fn>(SLOT_ITEM_OPEN_SUBTREE)(item, subtree_id);
}
inline host_node *tree_add_field(host_node *tree, int32_t field, host_buffer *buf, int32_t offset,
                                 int32_t length) {
  if (!tree) return nullptr;
  if (leaves_out(field, buf, offset, length)) return tree;
  return slot<tree_add_field_fn>(SLOT_TREE_ADD_FIELD)(tree, field, buf, offset, length, 0);
}
inline host_node *tree_add_field_alt(host_node *tree, int32_t field, host_buffer *buf,
                                     int32_t offset, int32_t length) {
  if (!tree) return nullptr;
  if (leaves_out(field, buf, offset, length)) return tree;
  return slot<tree_add_field_fn>(SLOT_TREE_ADD_FIELD_ALT)(tree, field, buf, offset, length, 0);
}
inline host_node *tree_add_field_value(host_node *tree, int32_t field, host_buffer *buf,
                                       int32_t offset, int32_t length, uint32_t value) {
  if (!tree) return nullptr;
  if (leaves_out(field, buf, offset, length)) return tree;
  return slot<tree_add_field_value_fn>(SLOT_TREE_ADD_FIELD_VALUE)(tree, field, buf, offset,
                                                                  length, value);
}
template <typename... Args>
inline host_node *tree_add_field_value_text(host_node *tree, int32_t field, host_buffer *buf,
                                            int32_t offset, int32_t length, uint32_t value,
                                            const char *format, Args... args) {
  if (!tree) return nullptr;
  if (leaves_out(field, buf, offset, length)) return tree;
  return slot<tree_add_field_value_text_fn>(SLOT_TREE_ADD_FIELD_VALUE_TEXT)(
      tree, field, buf, offset, length, value, format, args...);
}
inline host_node *tree_add_label(host_node *tree, host_buffer *buf, int32_t offset,
                                 int32_t length, const char *text) {
  if (!tree) return nullptr;
  if (leaves_out(-1, buf, offset, length)) return tree;
  return slot<tree_add_label_fn>(SLOT_TREE_ADD_LABEL)(tree, buf, offset, length, text);
}
inline host_buffer *buffer_slice(host_buffer *buf, int32_t offset, int32_t length,
                                 int32_t reported_length) {
  return slot<buffer_slice_fn>(SLOT_BUFFER_SLICE)(buf, offset, length, reported_length);
}
inline int32_t buffer_length(host_buffer *buf) {
  return slot<buffer_length_fn>(SLOT_BUFFER_LENGTH)(buf);
}
inline int32_t buffer_remaining(host_buffer *buf, int32_t offset) {
  return slot<buffer_remaining_fn>(SLOT_BUFFER_REMAINING)(buf, offset);
}
inline uint8_t buffer_u8(host_buffer *buf, int32_t offset) {
  return slot<buffer_u8_fn>(SLOT_BUFFER_U8)(buf, offset);
}
inline uint16_t buffer_u16be(host_buffer *buf, int32_t offset) {
  return slot<buffer_u16be_fn>(SLOT_BUFFER_U16BE)(buf, offset);
}
inline uint32_t buffer_u32be(host_buffer *buf, int32_t offset) {
  return slot<buffer_u32be_fn>(SLOT_BUFFER_U32BE)(buf, offset);
}
inline const uint8_t *buffer_bytes(host_buffer *buf, int32_t offset, int32_t length) {
  return slot<buffer_bytes_fn>(SLOT_BUFFER_BYTES)(buf, offset, length);
}

}  // namespace v5ua::host
