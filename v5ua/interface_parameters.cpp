// Parameters that name the interface, the data link and the state of a link.
#include "fields.h"
#include "message_state.h"
#include "parameters.h"
#include "services.h"
#include "values.h"

namespace v5ua {

namespace {

using namespace host;

uint16_t length_field(host_buffer *view) { return buffer_u16be(view, 2); }

// A text value of n bytes at offset 4, shown as its field and, behind the
// given summary format, as at most n characters (fewer at a zero byte). The
// bytes come from the analyser, which hands out only bytes that exist.
void decode_text_value(host_buffer *view, host_node *subtree, host_node *item, int32_t field,
                       uint16_t n, const char *summary) {
  tree_add_field(subtree, field, view, 4, n);
  item_append_format(item, summary, int(n), buffer_bytes(view, 4, n));
}

// In the draft layout a DLCI sits right behind the interface identifier of a
// tag-1 parameter, whose length counts only the identifier's value.
int32_t dlci_offset(host_buffer *view) {
  if (format_variant == FORMAT_DRAFT) return uint16_t(length_field(view) + 4);
  return 4;
}

// Addresses are shown by class: everything below the first named address is
// ISDN, the gap up to the reserved value counts as reserved.
uint16_t efa_lookup_key(uint16_t raw) {
  if (raw < 8175) return 8175;
  if (raw >= 8181 && raw < 8191) return 8191;
  return raw;
}

}  // namespace

void decode_int_interface_id(host_buffer *view, host_node *subtree, host_node *item) {
  tree_add_field(subtree, field_link_identifier, view, 4, 4);
  item_append_format(item, "  Link: %d ", int(buffer_u32be(view, 4) >> 5));
  tree_add_field(subtree, field_channel_identifier, view, 7, 1);
  item_append_format(item, " Chnl: %d ", int(buffer_u8(view, 7) & 0x1F));
}

void decode_text_interface_id(host_buffer *view, host_node *subtree, host_node *item) {
  decode_text_value(view, subtree, item, field_text_interface_identifier,
                    uint16_t(length_field(view) - 4), " (0x%.*s)");
}

// The draft layout's identifier lengths count the value only.
void decode_adaptation_layer_id(host_buffer *view, host_node *subtree, host_node *item) {
  decode_text_value(view, subtree, item, field_adaptation_layer_id, length_field(view),
                    " (%.*s)");
}

void decode_scn_protocol_id(host_buffer *view, host_node *subtree, host_node *item) {
  decode_text_value(view, subtree, item, field_scn_protocol_id, length_field(view), " (%.*s)");
}

void decode_dlci(host_buffer *view, host_node *subtree, host_node *item) {
  const int32_t d = dlci_offset(view);
  // The five fields of its two octets as one where a values-only tree keeps
  // none of them.
  if (!subtree || !leaves_out_run(run_dlci, view, d + 2,
                                  {field_dlci_zero_bit, field_dlci_spare_bit, field_dlci_sapi,
                                   field_dlci_one_bit, field_dlci_tei})) {
    tree_add_field(subtree, field_dlci_zero_bit, view, d, 1);
    tree_add_field(subtree, field_dlci_spare_bit, view, d, 1);
    tree_add_field(subtree, field_dlci_sapi, view, d, 1);
    tree_add_field(subtree, field_dlci_one_bit, view, d + 1, 1);
    tree_add_field(subtree, field_dlci_tei, view, d + 1, 1);
  }
  // SAPI 0 with TEI 0 carries no envelope function address.
  if (buffer_u16be(view, d) == 1) {
    tree_add_field_value_text(subtree, field_efa, view, d + 2, 2, 0,
                              "Envelope function address: 0");
    item_append_format(item, " (EFA: 0 )");
    return;
  }
  const uint16_t raw = buffer_u16be(view, d + 2);
  const uint16_t key = efa_lookup_key(raw);
  tree_add_field_value_text(subtree, field_efa, view, d + 2, 2, key,
                            "Envelope function address: %s (%u)",
                            item_value_text(subtree, key, efa_values, "unknown EFA"),
                            unsigned(raw));
  item_append_format(item, " (EFA: %s )",
                     item_value_text(item, key, efa_values, "unknown EFA-value"));
}

void decode_int_range_interface_id(host_buffer *view, host_node *subtree, host_node *item) {
  // Length fields below 4 give a negative quotient that truncates to 0.
  const auto count = uint16_t((int32_t(length_field(view)) - 4) / 8);
  for (int32_t i = 0; i < count; ++i) {
    tree_add_field(subtree, field_interface_range_start, view, 4 + 8 * i, 4);
    tree_add_field(subtree, field_interface_range_end, view, 8 + 8 * i, 4);
  }
  item_append_format(item, " (%u range%s)", unsigned(count), count == 1 ? "" : "s");
}

void decode_link_status(host_buffer *view, host_node *subtree, host_node *item) {
  tree_add_field(subtree, field_link_status, view, 4, 4);
  item_append_format(item, " (%s)",
                     item_value_text(item, buffer_u32be(view, 4), link_status_values,
                                       "Unknown Link status"));
}

void decode_sa_bit_status(host_buffer *view, host_node *subtree, host_node *item) {
  tree_add_field(subtree, field_sa_bit_id, view, 4, 2);
  tree_add_field(subtree, field_sa_bit_value, view, 6, 2);
  item_append_format(item, " (%s %s)",
                     item_value_text(item, buffer_u16be(view, 4), sa_bit_values, "unknown"),
                     item_value_text(item, buffer_u16be(view, 6), sa_bit_values, "unknown Bit"));
}

}  // namespace v5ua
