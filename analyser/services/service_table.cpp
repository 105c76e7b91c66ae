/*
 * Builds the table of function pointers through which plug-ins reach the host's columns, registry,
 * dissectors, tree items and buffers. The table first gets a throwing function in each slot; the
 * supported slots are then overwritten with small wrappers over the model and the registry.
 * Several wrappers also settle what happens on null arguments before passing a call on. The table
 * is built on the first request and shared from then on.
 */
#include "service_table.h"

#include <cstdarg>
#include <utility>

#include "errors.h"
#include "packet.h"
#include "registry.h"
#include "tree.h"

namespace services {
namespace {

using namespace model;


// The gate for the slots below that change a column: with a null set, an index outside 0 to
// COLUMN_COUNT - 1 or a column that is not writable, they do nothing.
int slot_column_writable(column_set *cols, int column) {
  return cols && column >= 0 && column < COLUMN_COUNT && cols->writable[column];
}
void slot_column_clear(column_set *cols, int column) {
  if (slot_column_writable(cols, column)) cols->text[column].clear();
}
// Null text empties the column here, whereas slot_column_append() leaves the column as it was.
void slot_column_put_text(column_set *cols, int column, const char *text) {
  if (slot_column_writable(cols, column)) cols->text[column].assign(text ? text : "");
}
void slot_column_append(column_set *cols, int column, const char *text) {
  if (slot_column_writable(cols, column) && text) cols->text[column].append(text);
}
// A linear search that ends at the row whose text is null, so a table must have such a row. The
// first match wins, and a null table gives the fallback.
const char *slot_lookup_value_text(uint32_t value, const value_string *table, const char *fallback) {
  for (const value_string *row = table; row && row->text; ++row)
    if (row->value == value) return row->text;
  return fallback;
}
int32_t slot_register_protocol(const char *full, const char *short_name, const char *filter) {
  return registry().register_protocol(full ? full : "", short_name ? short_name : "",
                                      filter ? filter : "");
}
void slot_register_field_table(int32_t protocol, field_descriptor *fields, int32_t count) {
  registry().register_fields(protocol, fields, count);
}
void slot_register_subtree_ids(int32_t *const *ids, int32_t count) {
  registry().register_subtrees(ids, count);
}
void slot_attach_to_dispatch_table(const char *table, uint32_t value, host_dissector *handle) {
  // A further instance of a plug-in attaches nothing: the tables name the
  // first instance's handles, which know the others.
  if (table && !registry().mirroring()) registry().table(table).attach(value, handle);
}
host_dissector *slot_lookup_dissector(const char *name) {
  return name ? registry().find_dissector(name) : nullptr;
}
host_dissector *slot_make_dissector_handle(dissector_entry entry, int32_t protocol) {
  return registry().make_handle(entry, protocol);
}
// Returns the captured length of the buffer after the call, not a result of the dissector. A null
// handle or buffer gives 0 and nothing is called.
int32_t slot_invoke_dissector(host_dissector *handle, host_buffer *b, packet_info *pinfo,
                         host_node *tree) {
  if (!handle || !b) return 0;
  call_dissector(handle, b, pinfo, tree);
  return b->captured;
}
// The plug-in's formats are its own literals; a packet's bytes only ever
// arrive as arguments.
__attribute__((format(printf, 2, 3))) void slot_item_append_format(host_node *item,
                                                                   const char *format, ...) {
  va_list args;
  va_start(args, format);
  item_append_vformat(item, format, args);
  va_end(args);
}
host_node *slot_item_open_subtree(host_node *item, int32_t subtree_id) {
  return model::item_open_subtree(item, subtree_id);
}
// The unnamed last argument keeps the signature that plug-ins call through; its value is ignored.
host_node *slot_tree_add_field(host_node *tree, int32_t field, host_buffer *b, int32_t offset,
                          int32_t length, uint32_t) {
  return model::tree_add_field(tree, field, b, offset, length);
}
host_node *slot_tree_add_field_value(host_node *tree, int32_t field, host_buffer *b, int32_t offset,
                                int32_t length, uint32_t value) {
  return model::tree_add_field_value(tree, field, b, offset, length, value);
}
// In the attribute, 7 is the position of the format and 8 that of its first value, so both must
// move if a parameter is added. The tree is tested first, so nothing is formatted without one.
__attribute__((format(printf, 7, 8))) host_node *slot_tree_add_field_value_text(
    host_node *tree, int32_t field, host_buffer *b, int32_t offset, int32_t length,
    uint32_t value, const char *format, ...) {
  if (!tree) return nullptr;
  va_list args;
  va_start(args, format);
  host_node *n =
      model::tree_add_field_value_vtext(tree, field, b, offset, length, value, format, args);
  va_end(args);
  return n;
}
// The tree has to be tested before tree->packet is read. With texts off the label is still added,
// only with an empty text.
host_node *slot_tree_add_label(host_node *tree, host_buffer *b, int32_t offset, int32_t length,
                          const char *text) {
  if (!tree) return nullptr;
  // Without texts the label's is not even measured.
  return model::tree_add_label(tree, b, offset, length,
                               text && tree->packet->render_texts ? text : "");
}
host_buffer *slot_buffer_slice(host_buffer *b, int32_t offset, int32_t length, int32_t rlen) {
  return model::buffer_slice(b, offset, length, rlen);
}
int32_t slot_buffer_length(host_buffer *b) { return model::buffer_length(b); }
int32_t slot_buffer_remaining(host_buffer *b, int32_t offset) {
  return model::buffer_remaining(b, offset);
}
uint8_t slot_buffer_u8(host_buffer *b, int32_t offset) { return model::buffer_u8(b, offset); }
uint16_t slot_buffer_u16be(host_buffer *b, int32_t offset) { return model::buffer_u16be(b, offset); }
uint32_t slot_buffer_u32be(host_buffer *b, int32_t offset) { return model::buffer_u32be(b, offset); }
const uint8_t *slot_buffer_bytes(host_buffer *b, int32_t offset, int32_t length) {
  return model::buffer_bytes(b, offset, length);
}

// Recording only: there the items a decoder leaves out fall as dropped ones
// do (under the kept item they would have gone under, counted in
// items_left). The kept items' depths are then counted from their kept
// ancestors, which a shallow depth limit could tell apart from the scratch
// node's; such a limit gets the ordinary calls.
values_only_tree *slot_tree_values_only(host_node *tree) {
  // Null tells the caller to use the ordinary calls. Otherwise the result points into the packet
  // itself, so it must not be used after the packet is gone.
  if (!tree) return nullptr;
  Packet *packet = tree->packet;
  if (!packet->recording || packet->limits.max_depth < 16) return nullptr;
  return &packet->values_only;
}

// One function per slot number: a call through the table does not say which slot it used, so the
// number is fixed at compile time and carried by the exception.
template <int Slot>
void unsupported_slot() {
  throw UnsupportedService(Slot);
}

// The pack expands in index order, so with three slots the table would hold unsupported_slot<0>,
// <1> and <2>, each at the position it names.
template <std::size_t... Slots>
host_service_table table_of_unsupported(std::index_sequence<Slots...>) {
  return host_service_table{{&unsupported_slot<int(Slots)>...}};
}

// The table stores a single function pointer type, so each wrapper is cast to it. The caller must
// cast back to the wrapper's real signature, since calling through another type is undefined
// behaviour.
template <typename Fn>
host_service as_slot(Fn fn) {
  return reinterpret_cast<host_service>(fn);
}

// A slot without an assignment below keeps its throwing function. The casts hide a wrong signature
// from the compiler, so a wrapper's parameters and return type can change only together with the
// plug-in contract.
host_service_table build_table() {
  host_service_table t = table_of_unsupported(std::make_index_sequence<HOST_SERVICE_COUNT>());
  t.slot[SLOT_COLUMN_WRITABLE] = as_slot(&slot_column_writable);
  t.slot[SLOT_COLUMN_CLEAR] = as_slot(&slot_column_clear);
  t.slot[SLOT_COLUMN_PUT_TEXT] = as_slot(&slot_column_put_text);
  t.slot[SLOT_COLUMN_APPEND] = as_slot(&slot_column_append);
  // The text is copied into the column in either case, so a constant needs no function of its own.
  t.slot[SLOT_COLUMN_PUT_CONSTANT] = as_slot(&slot_column_put_text);
  t.slot[SLOT_LOOKUP_VALUE_TEXT] = as_slot(&slot_lookup_value_text);
  t.slot[SLOT_REGISTER_PROTOCOL] = as_slot(&slot_register_protocol);
  t.slot[SLOT_REGISTER_FIELD_TABLE] = as_slot(&slot_register_field_table);
  t.slot[SLOT_REGISTER_SUBTREE_IDS] = as_slot(&slot_register_subtree_ids);
  t.slot[SLOT_ATTACH_TO_DISPATCH_TABLE] = as_slot(&slot_attach_to_dispatch_table);
  t.slot[SLOT_LOOKUP_DISSECTOR] = as_slot(&slot_lookup_dissector);
  t.slot[SLOT_MAKE_DISSECTOR_HANDLE] = as_slot(&slot_make_dissector_handle);
  t.slot[SLOT_INVOKE_DISSECTOR] = as_slot(&slot_invoke_dissector);
  t.slot[SLOT_ITEM_APPEND_FORMAT] = as_slot(&slot_item_append_format);
  t.slot[SLOT_ITEM_OPEN_SUBTREE] = as_slot(&slot_item_open_subtree);
  t.slot[SLOT_TREE_ADD_FIELD] = as_slot(&slot_tree_add_field);
  // Shares the function of the slot above, so both behave alike.
  t.slot[SLOT_TREE_ADD_FIELD_ALT] = as_slot(&slot_tree_add_field);
  t.slot[SLOT_TREE_ADD_FIELD_VALUE] = as_slot(&slot_tree_add_field_value);
  t.slot[SLOT_TREE_ADD_FIELD_VALUE_TEXT] = as_slot(&slot_tree_add_field_value_text);
  t.slot[SLOT_TREE_ADD_LABEL] = as_slot(&slot_tree_add_label);
  t.slot[SLOT_BUFFER_SLICE] = as_slot(&slot_buffer_slice);
  t.slot[SLOT_BUFFER_LENGTH] = as_slot(&slot_buffer_length);
  t.slot[SLOT_BUFFER_REMAINING] = as_slot(&slot_buffer_remaining);
  t.slot[SLOT_BUFFER_U8] = as_slot(&slot_buffer_u8);
  t.slot[SLOT_BUFFER_U16BE] = as_slot(&slot_buffer_u16be);
  t.slot[SLOT_BUFFER_U32BE] = as_slot(&slot_buffer_u32be);
  t.slot[SLOT_BUFFER_BYTES] = as_slot(&slot_buffer_bytes);
  t.slot[SLOT_TREE_VALUES_ONLY] = as_slot(&slot_tree_values_only);
  return t;
}

}  // namespace

const host_service_table &service_table() {
  // A local static is initialised once, even when several threads make the first call together,
  // and the reference stays valid until the program ends.
  static const host_service_table table = build_table();
  return table;
}

}  // namespace services
