#include "message.h"

#include "fields.h"
#include "message_state.h"
#include "services.h"

namespace v5ua {

int32_t format_variant = -1;

namespace {

using namespace host;

// Standard-layout parameters that follow an integer interface identifier
// directly: link status, SA-bit status, error reason.
bool is_standard_follower(uint16_t tag) { return tag == 17 || tag == 18 || tag == 19; }

// Parameters that may follow a standard-layout integer identifier list (ASP
// active/inactive, link status reporting): another list, an info string, an
// integer range.
bool is_list_follower(uint16_t tag) { return tag == 1 || tag == 4 || tag == 8; }

// A standard integer identifier parameter counts its 4 header bytes and one or
// more 4-byte identifiers; a draft one counts the identifier only (4).
bool is_standard_list_length(int32_t length) { return length >= 8 && length % 4 == 0; }

// A tag-1 word at `offset`: the length and the word behind it tell whether the
// length counted the parameter header (standard) or not (draft). Reads that
// would run past the payload leave the decision as it stands.
void dlci_check(host_buffer *payload, int32_t offset, host_node *message_subtree) {
  if (buffer_remaining(payload, offset) < 4) return;
  const int32_t length = buffer_u16be(payload, offset + 2);
  if (buffer_remaining(payload, offset + length) < 2) return;
  const uint16_t next = buffer_u16be(payload, offset + length);
  if (next == 5) return;
  if (length == 8 && is_standard_follower(next) &&
      buffer_remaining(payload, offset + length + 2) >= 2 &&
      buffer_u16be(payload, offset + length + 2) == 8)
    return;
  if (is_standard_list_length(length) && is_list_follower(next) &&
      buffer_remaining(payload, offset + length + 2) >= 2 &&
      buffer_u16be(payload, offset + length + 2) >= 4)
    return;
  format_variant = FORMAT_DRAFT;
  if (buffer_remaining(payload, offset + length + 5) < 1) return;
  if ((buffer_u8(payload, offset + length + 5) & 0x01) == 0)
    item_append_format(message_subtree, "   !! DLCI INCORRECT !!");
}

// Looks at every 16-bit word from byte 8 on until one decides the layout.
void scan_format_variant(host_buffer *payload, host_node *message_subtree) {
  for (int32_t offset = 8; buffer_remaining(payload, offset) >= 2; offset += 2) {
    const uint16_t word = buffer_u16be(payload, offset);
    if (word == 1) {
      dlci_check(payload, offset, message_subtree);
      return;
    }
    if (word == 2) {
      format_variant = FORMAT_DRAFT;
      return;
    }
    if (word == 3 || word == 4 || (word >= 10 && word <= 13)) {
      format_variant = FORMAT_STANDARD;
      return;
    }
  }
}

}  // namespace

void v5ua_decode_packet(host_buffer *payload, packet_info *pinfo, host_node *tree) {
  begin_message(tree);
  column_set *cols = pinfo->columns;
  if (column_writable(cols, COLUMN_PROTOCOL)) column_put_constant(cols, COLUMN_PROTOCOL, "V5UA");
  if (column_writable(cols, COLUMN_INFO)) column_clear(cols, COLUMN_INFO);
  host_node *message_subtree = nullptr;
  if (tree) {
    host_node *protocol_item = tree_add_field(tree, protocol_id, payload, 0, -1);
    message_subtree = item_open_subtree(protocol_item, subtree_message);
  }
  format_variant = FORMAT_STANDARD;
  scan_format_variant(payload, message_subtree);
  if (format_variant == FORMAT_DRAFT && column_writable(cols, COLUMN_PROTOCOL))
    column_put_constant(cols, COLUMN_PROTOCOL, "V5UA (draft)");
  decode_message(payload, pinfo, message_subtree);
}

void decode_message(host_buffer *payload, packet_info *pinfo, host_node *message_subtree) {
  host_buffer *header_view = buffer_slice(payload, 0, 8, 8);
  decode_common_header(header_view, pinfo, message_subtree);
  host_buffer *parameters_view = buffer_slice(payload, 8, -1, -1);
  decode_parameters(parameters_view, pinfo, message_subtree);
}

}  // namespace v5ua
