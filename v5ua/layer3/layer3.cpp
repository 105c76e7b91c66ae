// The layer 3 content of a V5UA message: the V5.2 layer 3 header and the walk
// over its information elements, or the hand-off to the analyser's Q.931
// decoder for anything that is not a V5.2 layer 3 message.
#include "layer3.h"

#include <iterator>

#include "elements.h"
#include "fields.h"
#include "l3_values.h"
#include "message_state.h"
#include "services.h"

namespace v5ua {

namespace {

using namespace host;

constexpr uint8_t V5_LAYER3_DISCRIMINATOR = 0x48;

// Where the layer 3 message lies in the view. In the standard layout the view
// starts at the parameter's tag; the draft layout's view is the content alone.
struct layer3_offsets {
  int32_t protocol_disc;
  int32_t upper_address;
  int32_t lower_address;
  int32_t message_type;
  int32_t first_element;
};

constexpr layer3_offsets standard_offsets{4, 5, 6, 7, 8};
constexpr layer3_offsets draft_offsets{0, 1, 2, 3, 4};

using element_decoder = int32_t (*)(host_buffer *view, host_node *message_subtree,
                                    host_node *message_item, int32_t element);

// Element groups by the high nibble of the message type; types from 0x40 up
// have none.
constexpr element_decoder element_groups[] = {
    decode_l3_pstn_element,
    decode_l3_control_element,
    decode_l3_bcc_element,
    decode_l3_link_control_element,
};

element_decoder element_decoder_for(uint8_t message_type) {
  const unsigned group = message_type >> 4;
  return group < std::size(element_groups) ? element_groups[group] : nullptr;
}

// Offsets stay small: a layer 3 view never exceeds a 16-bit parameter length,
// so E + 2 + L cannot overflow and never moves backwards.
void walk_elements(host_buffer *view, host_node *l3_subtree, host_node *l3_item,
                   int32_t first_element, uint8_t message_type) {
  const element_decoder decode_element = element_decoder_for(message_type);
  const int32_t end = buffer_length(view);
  int32_t element = first_element;
  while (element < end) {
    tree_add_field_alt(l3_subtree, field_l3_information_element, view, element, 1);
    element = decode_element ? decode_element(view, l3_subtree, l3_item, element) : element + 1;
  }
}

void decode_v5_layer3_message(host_buffer *view, host_node *message_subtree,
                              const layer3_offsets &at) {
  host_node *header_item = tree_add_label(message_subtree, view, at.protocol_disc, 4,
                                          "Layer3 header");
  host_node *header_subtree = item_open_subtree(header_item, subtree_layer3);
  tree_add_field(header_subtree, field_l3_protocol_disc, view, at.protocol_disc, 1);
  tree_add_field(header_subtree, field_l3_adress, view, at.upper_address, 1);
  tree_add_field(header_subtree, field_l3_low_adress, view, at.lower_address, 1);
  tree_add_field(header_subtree, field_l3_msg_type, view, at.message_type, 1);

  const uint8_t message_type = buffer_u8(view, at.message_type);
  item_append_format(header_item, "  Msg Type: %s",
                     item_value_text(header_item, message_type, l3_msg_type_values,
                                     "Unknown layer3 msg type"));

  if (buffer_remaining(view, at.first_element) <= 0) return;

  host_node *l3_item = tree_add_label(message_subtree, view, at.first_element,
                                      buffer_length(view) - at.first_element, "Layer3 message");
  host_node *l3_subtree = item_open_subtree(l3_item, subtree_layer3);
  walk_elements(view, l3_subtree, l3_item, at.first_element, message_type);
}

// The content length counts the parameter's value, not its padding. A length
// field below 4 means no content; it must not wrap to a large count.
void hand_off_to_q931(host_buffer *view, packet_info *pinfo, host_node *message_subtree,
                      host_node *parameter_item) {
  const uint16_t length_field = buffer_u16be(view, 2);
  const int32_t content_length = length_field >= 4 ? length_field - 4 : 0;
  host_buffer *content = buffer_slice(view, 4, content_length, content_length);
  if (q931_handle) invoke_dissector(q931_handle, content, pinfo, message_subtree);
  item_append_format(parameter_item, " (%u byte%s)", unsigned(content_length),
                     content_length == 1 ? "" : "s");
}

}  // namespace

void decode_layer3(host_buffer *view, host_node *message_subtree, host_node *parameter_item,
                   packet_info *pinfo) {
  const bool standard = format_variant != FORMAT_DRAFT;
  // The standard layout's view runs on into the parameter's padding, which
  // must never be read as elements: keep to the tag, length and value.
  if (standard) {
    const uint16_t length_field = buffer_u16be(view, 2);
    view = buffer_slice(view, 0, length_field, length_field);
  }
  const layer3_offsets &at = standard ? standard_offsets : draft_offsets;
  if (buffer_u8(view, at.protocol_disc) == V5_LAYER3_DISCRIMINATOR)
    decode_v5_layer3_message(view, message_subtree, at);
  else
    hand_off_to_q931(view, pinfo, message_subtree, parameter_item);
}

}  // namespace v5ua
