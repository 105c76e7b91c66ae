// The 8-byte common header.
#include "fields.h"
#include "message.h"
#include "message_state.h"
#include "services.h"
#include "values.h"

namespace v5ua {

// Set from each draft-layout header and left alone by other layouts, so they keep the last draft
// message's values; -1 until then. decode_draft_error_code computes its info string's length from
// draft_msg_length.
int32_t draft_msg_class = -1;
int32_t draft_msg_type = -1;
int32_t draft_msg_length = -1;

void decode_common_header(host_buffer *header_view, packet_info *pinfo,
                          host_node *message_subtree) {
  using namespace host;
  const uint8_t msg_class = buffer_u8(header_view, 2);
  const uint8_t msg_type = buffer_u8(header_view, 3);
  // A type number has meaning only within its class, so both bytes form the lookup key: class 2,
  // type 3 gives 2 * 256 + 3 = 515.
  const uint32_t key = uint32_t(msg_class) * 256 + msg_type;
  column_set *cols = pinfo->columns;
  if (column_writable(cols, COLUMN_INFO)) {
    column_put_text(cols, COLUMN_INFO, lookup_value_text(key, msg_class_type_values, "UNKNOWN"));
    column_append(cols, COLUMN_INFO, " ");
  }
  // Eight bytes hold every item of the header: a values-only tree that
  // keeps none of them takes them as one.
  if (message_subtree &&
      !leaves_out_run(run_header, header_view, 8,
                      {-1, field_version, field_reserved, field_msg_class, field_msg_type,
                       field_msg_type_id, field_msg_length})) {
    // The label spans the whole view, however long, while the fields below use fixed offsets 0 to
    // 7.
    host_node *header_item = tree_add_label(message_subtree, header_view, 0,
                                            buffer_length(header_view), "Common Msg-Header");
    host_node *header_tree = item_open_subtree(header_item, subtree_header);
    tree_add_field(header_tree, field_version, header_view, 0, 1);
    tree_add_field(header_tree, field_reserved, header_view, 1, 1);
    tree_add_field(header_tree, field_msg_class, header_view, 2, 1);
    tree_add_field_value_text(header_tree, field_msg_type, header_view, 3, 1, msg_type,
                              "Message type: %s ( %u )",
                              item_value_text(header_tree, key, msg_class_type_values, "reserved"),
                              unsigned(msg_type));
    // Same octet as the item above, but carrying the combined key instead of the bare type.
    tree_add_field_value(header_tree, field_msg_type_id, header_view, 3, 1, key);
    tree_add_field(header_tree, field_msg_length, header_view, 4, 4);
    item_append_format(header_item, " (%s)",
                       item_value_text(header_item, key, msg_class_type_values, "Unknown Msg-Type"));
  }
  // Kept outside the tree block so that later decoders get these values even when no tree is
  // built.
  if (format_variant == FORMAT_DRAFT) {
    draft_msg_class = msg_class;
    draft_msg_type = msg_type;
    // Lengths of 0x80000000 and up turn negative here; decode_draft_error_code casts back to
    // unsigned before subtracting.
    draft_msg_length = int32_t(buffer_u32be(header_view, 4));
  }
}

}  // namespace v5ua
