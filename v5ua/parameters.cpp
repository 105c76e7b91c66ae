// The parameter walk: one view per parameter, padding included, and the
// dispatch of each parameter to the decoder for its tag.
#include <cstdint>

#include "fields.h"
#include "layer3/layer3.h"
#include "message.h"
#include "message_state.h"
#include "parameters.h"
#include "services.h"
#include "values.h"

namespace v5ua {

namespace {

using namespace host;

// What a dispatched decoder may need; most use only the first three.
struct parameter_call {
  host_buffer *view;
  host_node *subtree;
  host_node *item;
  host_node *message_subtree;
  packet_info *pinfo;
};

using dispatched_decoder = void (*)(const parameter_call &call);

template <parameter_decoder decode>
void plain(const parameter_call &call) {
  decode(call.view, call.subtree, call.item);
}

// Layer 3 items go to the message subtree, beside the parameter items.
void decode_protocol_data(const parameter_call &call) {
  decode_layer3(call.view, call.message_subtree, call.item, call.pinfo);
}

bool draft_message_is(int32_t msg_class, int32_t msg_type) {
  return draft_msg_class == msg_class && draft_msg_type == msg_type;
}

// The draft messages whose first parameter spans the whole message.
bool draft_length_spans_message() {
  return (draft_msg_class == 0 || draft_msg_class == 1 || draft_msg_class == 9) &&
         draft_msg_type <= 10;
}

// Draft data messages carry their layer 3 content behind the DLCI, up to the
// message length; only V5.2 layer 3 content (discriminator 0x48) is decoded.
void decode_draft_layer3_content(const parameter_call &call) {
  const auto start = uint16_t(buffer_u16be(call.view, 2) + 8);
  const auto size = uint16_t(uint32_t(draft_msg_length) - start);
  if (size == 0 || buffer_u8(call.view, start) != 0x48) return;
  host_buffer *layer3_view = buffer_slice(call.view, start, size, size);
  decode_layer3(layer3_view, call.message_subtree, call.item, call.pinfo);
}

// A draft tag-1 parameter holds the message's content behind the interface
// identifier and the DLCI; the message's class and type say what follows.
void decode_draft_interface_parameter(const parameter_call &call) {
  decode_int_interface_id(call.view, call.subtree, call.item);
  decode_dlci(call.view, call.subtree, call.item);
  if (draft_message_is(0, 0)) decode_draft_error_code(call.view, call.subtree);
  if (draft_msg_class == 1) decode_draft_tei_status(call.view, call.subtree, call.item);
  if (draft_msg_class == 9) {
    if (draft_msg_type >= 1 && draft_msg_type <= 4)
      decode_draft_layer3_content(call);
    else if (draft_msg_type == 8 || draft_msg_type == 10)
      decode_release_reason(call.view, call.subtree, call.item);
  }
}

struct tag_dispatch {
  uint16_t tag;
  dispatched_decoder standard;
  dispatched_decoder draft;
};

// Every other tag goes to decode_unknown_parameter.
constexpr tag_dispatch dispatch_by_tag[] = {
    {1, plain<decode_int_interface_id>, decode_draft_interface_parameter},
    {2, plain<decode_adaptation_layer_id>, plain<decode_adaptation_layer_id>},
    {3, plain<decode_text_interface_id>, plain<decode_scn_protocol_id>},
    {4, plain<decode_info_string>, plain<decode_info_string>},
    {5, plain<decode_dlci>, plain<decode_dlci>},
    {7, plain<decode_diagnostic_info>, plain<decode_diagnostic_info>},
    {8, plain<decode_int_range_interface_id>, plain<decode_int_range_interface_id>},
    {9, plain<decode_heartbeat_data>, plain<decode_heartbeat_data>},
    {10, plain<decode_asp_reason>, plain<decode_asp_reason>},
    {11, plain<decode_traffic_mode_type>, plain<decode_traffic_mode_type>},
    {12, plain<decode_error_code>, plain<decode_error_code>},
    {13, plain<decode_status>, plain<decode_status>},
    {14, decode_protocol_data, decode_protocol_data},
    {15, plain<decode_release_reason>, plain<decode_release_reason>},
    {16, plain<decode_tei_status>, plain<decode_tei_status>},
    {17, plain<decode_link_status>, plain<decode_link_status>},
    {18, plain<decode_sa_bit_status>, plain<decode_sa_bit_status>},
    {19, plain<decode_error_reason>, plain<decode_error_reason>},
};

dispatched_decoder decoder_for(uint16_t tag) {
  for (const tag_dispatch &row : dispatch_by_tag)
    if (row.tag == tag) return format_variant == FORMAT_DRAFT ? row.draft : row.standard;
  return plain<decode_unknown_parameter>;
}

// The walk's length, in 32 bits: draft tags 0 to 4 do not count the 4 header
// bytes (tag 1 has 4 more bytes of DLCI behind its value).
int32_t walk_effective_length(uint16_t tag, uint16_t length_field) {
  int32_t effective = length_field;
  if (format_variant != FORMAT_DRAFT) return effective;
  if (tag == 1)
    effective += 8;
  else if (tag <= 4)
    effective += 4;
  if (draft_length_spans_message()) effective = draft_msg_length;
  return effective;
}

// The same in 16 bits as the parameter itself sees it; here tags of 5 and
// above keep their length field even where the walk took the message length.
uint16_t parameter_effective_length(uint16_t tag, uint16_t length_field) {
  if (format_variant != FORMAT_DRAFT || tag > 4) return length_field;
  auto effective = uint16_t(length_field + (tag == 1 ? 8 : 4));
  if (draft_length_spans_message()) effective = uint16_t(uint32_t(draft_msg_length));
  return effective;
}

// Rounded up to a multiple of 4, wrapping in two's complement as 32-bit
// arithmetic would; a negative result makes the analyser refuse the view.
int32_t padded_length(int32_t effective) { return int32_t((uint32_t(effective) + 3u) & ~3u); }

void decode_parameter(host_buffer *view, packet_info *pinfo, host_node *message_subtree) {
  const uint16_t tag = buffer_u16be(view, 0);
  const uint16_t length_field = buffer_u16be(view, 2);
  const uint16_t effective = parameter_effective_length(tag, length_field);
  const auto padding = uint16_t(buffer_length(view) - effective);
  const bool draft = format_variant == FORMAT_DRAFT;
  const value_string *names = draft ? parameter_tag_draft_values : parameter_tag_values;
  const int32_t tag_field = draft ? field_parameter_tag_draft : field_parameter_tag;
  host_node *item = message_subtree;
  host_node *subtree = message_subtree;
  // The item, its tag and its length as one where a values-only tree keeps
  // none of them (the view held the two words read above).
  if (!message_subtree || !leaves_out_run(draft ? run_draft_parameter : run_parameter, view, 4,
                                          {-1, tag_field, field_parameter_length})) {
    item = tree_add_label(message_subtree, view, 0, buffer_length(view),
                          item_value_text(message_subtree, tag, names, "Unknown parameter"));
    subtree = item_open_subtree(item, subtree_parameter);
    tree_add_field(subtree, tag_field, view, 0, 2);
    tree_add_field(subtree, field_parameter_length, view, 2, 2);
  }
  decoder_for(tag)({view, subtree, item, message_subtree, pinfo});
  if (padding != 0) tree_add_field(subtree, field_parameter_padding, view, effective, padding);
}

}  // namespace

void decode_unknown_parameter(host_buffer *view, host_node *subtree, host_node *item) {
  // The length field as read: no draft adjustment.
  const auto value_length = uint16_t(buffer_u16be(view, 2) - 4);
  if (value_length != 0) tree_add_field(subtree, field_parameter_value, view, 4, value_length);
  item_append_format(item, " with tag %u and %u byte%s value", unsigned(buffer_u16be(view, 0)),
                     unsigned(value_length), value_length == 1 ? "" : "s");
}

// Ends at the first parameter the analyser cannot cut or read: an empty view
// (padded length 0) fails at its tag, so the offset always moves on or the
// message ends.
void decode_parameters(host_buffer *parameters_view, packet_info *pinfo,
                       host_node *message_subtree) {
  int32_t offset = 0;
  for (;;) {
    const int32_t remaining = buffer_remaining(parameters_view, offset);
    if (remaining <= 0) return;
    const uint16_t tag = buffer_u16be(parameters_view, offset);
    const uint16_t length_field = buffer_u16be(parameters_view, offset + 2);
    const int32_t effective = walk_effective_length(tag, length_field);
    int32_t padded = padded_length(effective);
    // A last parameter may lack its padding; one longer than what is left
    // keeps its length and reaches past the end.
    if (remaining >= effective && padded > remaining) padded = remaining;
    host_buffer *view = buffer_slice(parameters_view, offset, padded, padded);
    decode_parameter(view, pinfo, message_subtree);
    offset = int32_t(uint32_t(offset) + uint32_t(padded));
  }
}

}  // namespace v5ua
