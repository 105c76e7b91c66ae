/*
** The binary interface between the analyser and a decoder plug-in.
**
** Both sides include this one header and nothing else of each other. The
** analyser hands plugin_init() a table of HOST_SERVICE_COUNT function
** pointers; a plug-in reaches the analyser only through its copy of that
** table, casting a slot to the type given for it below. Handles are opaque:
** a plug-in never looks inside a buffer, tree node, packet or column set.
**
** Errors: a read or an item past the end of a buffer makes the analyser throw
** a C++ exception from inside the service call. It unwinds through the
** plug-in, which must therefore be built with unwind tables (the C++ default)
** and must not catch it.
*/
#ifndef V5UA_PLUGIN_ABI_H
#define V5UA_PLUGIN_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { HOST_SERVICE_COUNT = 206 };

/* Slot numbers of the services a decoder relies on. Every other slot holds
** a function too; calling one of those raises an error naming its number. */
enum host_slot {
  SLOT_COLUMN_WRITABLE = 0,
  SLOT_COLUMN_CLEAR = 1,
  SLOT_COLUMN_PUT_TEXT = 5,
  SLOT_COLUMN_APPEND = 6,
  SLOT_COLUMN_PUT_CONSTANT = 7,
  SLOT_LOOKUP_VALUE_TEXT = 11,
  SLOT_REGISTER_PROTOCOL = 15,
  SLOT_REGISTER_FIELD_TABLE = 16,
  SLOT_REGISTER_SUBTREE_IDS = 17,
  SLOT_ATTACH_TO_DISPATCH_TABLE = 18,
  SLOT_LOOKUP_DISSECTOR = 23,
  SLOT_MAKE_DISSECTOR_HANDLE = 24,
  SLOT_INVOKE_DISSECTOR = 25,
  SLOT_ITEM_APPEND_FORMAT = 31,
  SLOT_ITEM_OPEN_SUBTREE = 32,
  SLOT_TREE_ADD_FIELD = 33,
  SLOT_TREE_ADD_FIELD_ALT = 34,
  SLOT_TREE_ADD_FIELD_VALUE = 63,
  SLOT_TREE_ADD_FIELD_VALUE_TEXT = 65,
  SLOT_TREE_ADD_LABEL = 69,
  SLOT_BUFFER_SLICE = 70,
  SLOT_BUFFER_LENGTH = 74,
  SLOT_BUFFER_REMAINING = 75,
  SLOT_BUFFER_U8 = 80,
  SLOT_BUFFER_U16BE = 81,
  SLOT_BUFFER_U32BE = 83,
  SLOT_BUFFER_BYTES = 89,
  SLOT_TREE_VALUES_ONLY = 90
};

/* Summary columns within a packet's column set. */
enum { COLUMN_PROTOCOL = 30, COLUMN_INFO = 31, COLUMN_COUNT = 32 };

/* Field kinds. */
enum field_kind {
  FIELD_FLAG = 2,
  FIELD_UINT8 = 3,
  FIELD_UINT16 = 4,
  FIELD_UINT32 = 6,
  FIELD_STRING = 17,
  FIELD_BYTES = 21
};

/* Field display codes; for a flag the display is the width in bits of the
** value its mask applies to. */
enum field_display {
  DISPLAY_NONE = 0,
  DISPLAY_DECIMAL = 1,
  DISPLAY_HEX = 2,
  DISPLAY_BITS_8 = 8
};

typedef struct host_buffer host_buffer;         /* bounds-checked bytes */
typedef struct host_node host_node;             /* tree, subtree or item */
typedef struct host_dissector host_dissector;   /* decoder handle */
typedef struct column_set column_set;

/* The analyser's record of the packet being decoded. */
typedef struct packet_info {
  column_set *columns;
  uint64_t number;      /* frame (or payload) number, counting from 1 */
  void *host_private;   /* the analyser's; a plug-in leaves it alone */
} packet_info;

/* A value table ends at the pair whose text is null: rows with value 0 are
** ordinary rows. */
typedef struct value_string {
  uint32_t value;
  const char *text;
} value_string;

typedef struct field_descriptor {
  int32_t *id;              /* where the analyser writes the field's id */
  const char *label;
  const char *filter_name;
  int32_t kind;             /* enum field_kind */
  int32_t display;          /* enum field_display */
  const value_string *values; /* or null */
  uint32_t mask;            /* 0 for none */
  const char *description;
  /* Members 9 to 13 belong to the analyser; a plug-in leaves them zero. */
  int32_t host_protocol;
  int32_t host_shift;
  int32_t host_same_name_next;
  int32_t host_reserved;
  void *host_private;
} field_descriptor;

/* The zeros that end a field_descriptor initializer. */
#define HOST_MEMBERS 0, 0, 0, 0, 0

/* What a tree built only for a few fields' values offers its decoders
** (tree_values_only): such a tree keeps no texts and no item of any other
** field, so a decoder may leave out the work done only for them (value texts,
** item_append_format, opening subtrees: a subtree there is its item). It may
** also leave out the call for an item of a field whose `kept` byte is 0 (a
** label counts as field -1, never kept), provided that
**   - the item lies within its buffer: offset >= 0 and either length == -1
**     and offset <= buffer_length, or length >= 0 and offset + length <=
**     buffer_length (an item outside it must be added, so that it fails as
**     it would), and
**   - items_left > 0; it then takes one from items_left, and uses the tree
**     it would have added the item to as the item (and as its subtree).
** The analyser reads items_left as the count of items the tree still takes.
** decoder_memo is the decoder's own, to keep what it works out from `kept`
** (which of its runs of items hold a kept field): the analyser sets it to 0
** whenever `kept` changes, and leaves it alone otherwise. */
typedef struct values_only_tree {
  const uint8_t *kept;  /* by field id */
  int32_t field_count;  /* entries of kept; a field id beyond them is not kept */
  int32_t items_left;
  uint32_t decoder_memo;
} values_only_tree;

typedef void (*dissector_entry)(host_buffer *buffer, packet_info *pinfo, host_node *tree);

typedef int (*column_writable_fn)(column_set *columns, int column);
typedef void (*column_clear_fn)(column_set *columns, int column);
typedef void (*column_put_text_fn)(column_set *columns, int column, const char *text);
typedef void (*column_append_fn)(column_set *columns, int column, const char *text);
typedef void (*column_put_constant_fn)(column_set *columns, int column, const char *text);
typedef const char *(*lookup_value_text_fn)(uint32_t value, const value_string *table,
                                            const char *fallback);
typedef int32_t (*register_protocol_fn)(const char *full_name, const char *short_name,
                                        const char *filter_name);
typedef void (*register_field_table_fn)(int32_t protocol, field_descriptor *fields, int32_t count);
typedef void (*register_subtree_ids_fn)(int32_t *const *ids, int32_t count);
typedef void (*attach_to_dispatch_table_fn)(const char *table, uint32_t value,
                                            host_dissector *handle);
typedef host_dissector *(*lookup_dissector_fn)(const char *name);
typedef host_dissector *(*make_dissector_handle_fn)(dissector_entry entry, int32_t protocol);
typedef int32_t (*invoke_dissector_fn)(host_dissector *handle, host_buffer *buffer,
                                       packet_info *pinfo, host_node *tree);
typedef void (*item_append_format_fn)(host_node *item, const char *format, ...);
typedef host_node *(*item_open_subtree_fn)(host_node *item, int32_t subtree_id);
typedef host_node *(*tree_add_field_fn)(host_node *tree, int32_t field, host_buffer *buffer,
                                        int32_t offset, int32_t length, uint32_t encoding);
typedef host_node *(*tree_add_field_value_fn)(host_node *tree, int32_t field, host_buffer *buffer,
                                              int32_t offset, int32_t length, uint32_t value);
typedef host_node *(*tree_add_field_value_text_fn)(host_node *tree, int32_t field,
                                                   host_buffer *buffer, int32_t offset,
                                                   int32_t length, uint32_t value,
                                                   const char *format, ...);
typedef host_node *(*tree_add_label_fn)(host_node *tree, host_buffer *buffer, int32_t offset,
                                        int32_t length, const char *text);
typedef host_buffer *(*buffer_slice_fn)(host_buffer *buffer, int32_t offset, int32_t length,
                                        int32_t reported_length);
typedef int32_t (*buffer_length_fn)(host_buffer *buffer);
typedef int32_t (*buffer_remaining_fn)(host_buffer *buffer, int32_t offset);
typedef uint8_t (*buffer_u8_fn)(host_buffer *buffer, int32_t offset);
typedef uint16_t (*buffer_u16be_fn)(host_buffer *buffer, int32_t offset);
typedef uint32_t (*buffer_u32be_fn)(host_buffer *buffer, int32_t offset);
typedef const uint8_t *(*buffer_bytes_fn)(host_buffer *buffer, int32_t offset, int32_t length);
/* Null for an ordinary tree (and a null one); the terms above otherwise,
** valid while the decoder's call lasts. */
typedef values_only_tree *(*tree_values_only_fn)(host_node *tree);

/* A slot as stored in the table; cast it to its type above before calling. */
typedef void (*host_service)(void);

typedef struct host_service_table {
  host_service slot[HOST_SERVICE_COUNT];
} host_service_table;

/* The three exports a plug-in provides, looked up by these names. */
typedef void (*plugin_init_fn)(const host_service_table *services);
typedef void (*plugin_reg_handoff_fn)(void);
#define PLUGIN_INIT_SYMBOL "plugin_init"
#define PLUGIN_REG_HANDOFF_SYMBOL "plugin_reg_handoff"
#define PLUGIN_VERSION_SYMBOL "version"

#ifdef __cplusplus
}
#endif

#endif
