// Management, ASP maintenance and status parameters, and the values that a
// draft-layout message carries behind its interface identifier and DLCI.
#include <cstdint>

#include "fields.h"
#include "message_state.h"
#include "parameters.h"
#include "services.h"
#include "values.h"

namespace v5ua {

namespace {

using namespace host;

uint16_t length_field(host_buffer *view) { return buffer_u16be(view, 2); }

// A 32-bit value at offset 4 shown by its field, with its text from the
// field's own table as the summary.
struct looked_up_value {
  const int32_t *field;
  const value_string *table;
  const char *fallback;
};

const looked_up_value error_code = {&field_error_code, error_code_values, "Unknown error code"};
const looked_up_value tei_status = {&field_tei_status, tei_status_values, "Unknown TEI status"};
const looked_up_value asp_reason = {&field_asp_reason, asp_reason_values,
                                    "Unknown ASP down reason"};
const looked_up_value traffic_mode_type = {&field_traffic_mode_type, traffic_mode_type_values,
                                           "Unknown traffic mode type"};
const looked_up_value error_reason = {&field_error_reason, error_reason_values, "unknown"};
const looked_up_value release_reason = {&field_release_reason, release_reason_values,
                                        "Unknown release reason"};

void decode_looked_up_value(const looked_up_value &kind, host_buffer *view, host_node *subtree,
                            host_node *item) {
  tree_add_field(subtree, *kind.field, view, 4, 4);
  const uint32_t value = buffer_u32be(view, 4);
  item_append_format(item, " (%s)", item_value_text(item, value, kind.table, kind.fallback));
}

// A length field below 4 wraps the count; the item then runs past the view,
// where the analyser's bounds check ends the message.
void decode_byte_block(int32_t field, host_buffer *view, host_node *subtree, host_node *item) {
  const auto n = uint16_t(length_field(view) - 4);
  tree_add_field(subtree, field, view, 4, n);
  item_append_format(item, " (%u byte%s)", unsigned(n), n == 1 ? "" : "s");
}

// Offset of the value behind the interface identifier and the DLCI of a
// draft-layout tag-1 parameter.
int32_t draft_value_offset(host_buffer *view) { return int32_t(length_field(view)) + 8; }

}  // namespace

void decode_error_code(host_buffer *view, host_node *subtree, host_node *item) {
  decode_looked_up_value(error_code, view, subtree, item);
}

void decode_tei_status(host_buffer *view, host_node *subtree, host_node *item) {
  decode_looked_up_value(tei_status, view, subtree, item);
}

void decode_asp_reason(host_buffer *view, host_node *subtree, host_node *item) {
  decode_looked_up_value(asp_reason, view, subtree, item);
}

void decode_traffic_mode_type(host_buffer *view, host_node *subtree, host_node *item) {
  decode_looked_up_value(traffic_mode_type, view, subtree, item);
}

void decode_error_reason(host_buffer *view, host_node *subtree, host_node *item) {
  decode_looked_up_value(error_reason, view, subtree, item);
}

void decode_diagnostic_info(host_buffer *view, host_node *subtree, host_node *item) {
  decode_byte_block(field_diagnostic_info, view, subtree, item);
}

void decode_heartbeat_data(host_buffer *view, host_node *subtree, host_node *item) {
  decode_byte_block(field_heartbeat_data, view, subtree, item);
}

void decode_status(host_buffer *view, host_node *subtree, host_node *item) {
  const uint16_t type = buffer_u16be(view, 4);
  const uint16_t identification = buffer_u16be(view, 6);
  tree_add_field(subtree, field_status_type, view, 4, 2);
  // Identifications mean something only under their type.
  const uint32_t key = (uint32_t(type) << 16) + identification;
  tree_add_field_value_text(subtree, field_status_identification, view, 6, 2, identification,
                            "Status identification: %u (%s)", unsigned(identification),
                            item_value_text(subtree, key, status_type_id_values, "unknown"));
  item_append_format(item, " (%s)",
                     item_value_text(item, key, status_type_id_values,
                                     "Unknown status information"));
}

void decode_info_string(host_buffer *view, host_node *subtree, host_node *item) {
  // The draft length does not count the parameter header.
  auto m = length_field(view);
  if (format_variant == FORMAT_DRAFT) m = uint16_t(m + 4);
  if (m <= 4) return;
  const auto n = uint16_t(m - 4);
  tree_add_field(subtree, field_info_string, view, 4, n);
  item_append_format(item, " (%.*s)", int(n), buffer_bytes(view, 4, n));
}

void decode_release_reason(host_buffer *view, host_node *subtree, host_node *item) {
  if (format_variant == FORMAT_STANDARD) {
    decode_looked_up_value(release_reason, view, subtree, item);
    return;
  }
  tree_add_field(subtree, field_release_reason, view, draft_value_offset(view), 4);
}

void decode_draft_error_code(host_buffer *view, host_node *subtree) {
  int32_t p = draft_value_offset(view);
  tree_add_field(subtree, field_draft_error_code, view, p, 4);
  p += 4;
  if (buffer_remaining(view, p) <= 0) return;
  // The message length serves as an offset from the first parameter. The
  // difference goes to the analyser as computed, wrapped to 32 bits.
  const auto info_length = int32_t(uint32_t(draft_msg_length) - uint32_t(p));
  tree_add_field(subtree, field_info_string, view, p, info_length);
}

void decode_draft_tei_status(host_buffer *view, host_node *subtree, host_node *item) {
  const int32_t p = draft_value_offset(view);
  // A TEI status request carries no status.
  if (buffer_remaining(view, p) <= 0) return;
  tree_add_field(subtree, field_tei_draft_status, view, p, 4);
  item_append_format(item, " (%s)",
                     item_value_text(item, buffer_u32be(view, p), tei_draft_status_values,
                                       "Unknown TEI Status"));
}

}  // namespace v5ua
