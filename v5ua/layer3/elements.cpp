// The V5.2 layer 3 information elements of each element group. Offsets count
// from the element's identifier octet: E+1 is the length octet L of an
// element that has one, E+2 its first content octet. Items sit where the
// element's coding puts them whatever L says; L only sizes the items that
// span the content, and the advance.
#include "elements.h"

#include <span>

#include "fields.h"
#include "l3_values.h"
#include "services.h"

namespace v5ua {

namespace {

using namespace host;

struct element_context {
  host_buffer *view;
  host_node *subtree;
  host_node *message_item;
  int32_t element;
  int32_t declared_length;  // L

  void add(int32_t field, int32_t offset, int32_t length) const {
    tree_add_field(subtree, field, view, element + offset, length);
  }
  void add_content(int32_t field) const { add(field, 2, declared_length); }
  uint8_t octet(int32_t offset) const { return buffer_u8(view, element + offset); }
  // Optional octets are tested against the end of the view, not against L.
  bool octet_remains(int32_t offset) const {
    return buffer_remaining(view, element + offset) > 0;
  }
};

// An element with a length octet: its identifier and what it adds.
struct length_element {
  uint8_t identifier;
  void (*decode)(const element_context &);
};

// A single-octet element: the high nibble of its identifier and the field
// over that octet.
struct single_octet_element {
  uint8_t high_nibble;
  const int32_t *field;
};

struct element_group {
  std::span<const length_element> length_elements;
  std::span<const single_octet_element> single_octet_elements;
};

// The low 7 bits tell pulse codes (0xEB and up) from steady signal codes
// (0x9A and below); the top bit plays no part in the choice.
void signal_code_test(const element_context &e, int32_t offset) {
  const unsigned code = e.octet(offset) & 0x7Fu;
  if (code >= 107)
    e.add(field_l3_pulse_type, offset, 1);
  else if (code <= 26)
    e.add(field_l3_steady_signal, offset, 1);
}

// ---- PSTN ------------------------------------------------------------------

void pstn_sequence_number(const element_context &e) {
  e.add_content(field_l3_pstn_sequence_number);
}

void cadenced_ringing(const element_context &e) { e.add_content(field_l3_cad_ringing); }

void pulsed_signal(const element_context &e) {
  e.add(field_l3_pulse_type, 2, 1);
  e.add(field_l3_suppression_indicator, 3, 1);
  e.add(field_l3_pulse_duration, 3, 1);
  e.add(field_l3_ack_request_indicator, 4, 1);
  e.add(field_l3_number_of_pulses, 4, 1);
}

// The signal's name goes on the message item so that it reads at a glance.
void steady_signal(const element_context &e) {
  e.add_content(field_l3_steady_signal);
  item_append_format(e.message_item, "  Steady Signal: %s",
                     item_value_text(e.message_item, e.octet(2), l3_steady_signal_values,
                                     "Unknown Signal"));
}

void digit_signal(const element_context &e) {
  const uint32_t ack = (e.octet(2) & 0x40u) >> 6;
  tree_add_field_value_text(e.subtree, field_l3_digit_ack, e.view, e.element + 2, 1, ack,
                            "Digit ack request indication: %s",
                            item_value_text(e.subtree, ack, l3_digit_ack_values, "unknown"));
  e.add_content(field_l3_digit_info);
}

void recognition_time(const element_context &e) {
  signal_code_test(e, 2);
  e.add(field_l3_duration_type, 3, 1);
}

void enable_autonomous_ack(const element_context &e) {
  signal_code_test(e, 2);
  signal_code_test(e, 3);
  if (e.octet_remains(4)) {
    e.add(field_l3_suppression_indicator, 4, 1);
    e.add(field_l3_pulse_duration, 4, 1);
  }
  if (e.octet_remains(5)) {
    e.add(field_l3_ack_request_indicator, 5, 1);
    e.add(field_l3_number_of_pulses, 5, 1);
  }
}

void disable_autonomous_ack(const element_context &e) { signal_code_test(e, 2); }

// The diagnostic names the layer 3 message that caused the error.
void cause(const element_context &e) {
  e.add(field_l3_cause_type, 2, 1);
  if (!e.octet_remains(3)) return;
  const uint8_t diagnostic = e.octet(3);
  tree_add_field_value_text(e.subtree, field_l3_msg_type, e.view, e.element + 3, 1, diagnostic,
                            "Diagnostic: %s",
                            item_value_text(e.subtree, diagnostic, l3_msg_type_values, "unknown"));
}

void resource_unavailable(const element_context &e) { e.add_content(field_l3_res_unavailable); }

constexpr length_element pstn_length_elements[] = {
    {0x00, pstn_sequence_number},
    {0x01, cadenced_ringing},
    {0x02, pulsed_signal},
    {0x03, steady_signal},
    {0x04, digit_signal},
    {0x10, recognition_time},
    {0x11, enable_autonomous_ack},
    {0x12, disable_autonomous_ack},
    {0x13, cause},
    {0x14, resource_unavailable},
};

constexpr single_octet_element pstn_single_octet_elements[] = {
    {0x8, &field_l3_line_info},
    {0x9, &field_l3_state},
    {0xA, &field_l3_auto_signalling_sequence},
    {0xB, &field_l3_sequence_response},
    {0xC, &field_l3_pulse_notification},
};

// ---- Control and protection ------------------------------------------------

void control_function_element(const element_context &e) {
  e.add_content(field_l3_control_function_element);
}

void control_function_id(const element_context &e) { e.add_content(field_l3_control_function); }

void variant(const element_context &e) { e.add_content(field_l3_variant); }

void interface_id(const element_context &e) { e.add_content(field_l3_interface_id); }

void protection_sequence_number(const element_context &e) {
  e.add_content(field_l3_sequence_number);
}

void c_channel_id(const element_context &e) {
  e.add(field_l3_link_id, 2, 1);
  e.add(field_l3_v5_time_slot, 3, 1);
}

// Rejection cause and protocol error: no field describes their content, but
// their length still moves the walk past it.
void content_not_shown(const element_context &) {}

constexpr length_element control_length_elements[] = {
    {0x20, control_function_element},
    {0x21, control_function_id},
    {0x22, variant},
    {0x23, interface_id},
    {0x50, protection_sequence_number},
    {0x51, c_channel_id},
    {0x52, content_not_shown},
    {0x53, content_not_shown},
};

constexpr single_octet_element control_single_octet_elements[] = {
    {0xE, &field_l3_performance_grading},
    {0xF, &field_l3_cp_rejection_cause},
};

// ---- BCC -------------------------------------------------------------------

// The lowest bit of the first octet tells a PSTN port (1) from an ISDN port (0).
void user_port_id(const element_context &e) {
  if (e.octet(2) & 0x01u) {
    e.add(field_l3_pstn_user_port_id, 2, 1);
    e.add(field_l3_pstn_user_port_id_lower, 3, 1);
  } else {
    e.add(field_l3_isdn_user_port_id, 2, 1);
    e.add(field_l3_user_port_id_lower, 3, 1);
  }
}

void isdn_port_channel_id(const element_context &e) {
  e.add(field_l3_isdn_user_port_ts_num, 2, 1);
}

void v5_time_slot_id(const element_context &e) {
  e.add(field_l3_link_id, 2, 1);
  e.add(field_l3_override, 3, 1);
  e.add(field_l3_v5_time_slot, 3, 1);
}

void multi_slot_map(const element_context &e) { e.add(field_l3_link_id, 2, 1); }

void reject_cause(const element_context &e) { e.add(field_l3_reject_cause_type, 2, 1); }

void protocol_error_cause(const element_context &e) { e.add(field_l3_bcc_protocol_cause, 2, 1); }

void connection_incomplete(const element_context &e) {
  e.add(field_l3_connection_incomplete_reason, 2, 1);
}

constexpr length_element bcc_length_elements[] = {
    {0x40, user_port_id},
    {0x41, isdn_port_channel_id},
    {0x42, v5_time_slot_id},
    {0x43, multi_slot_map},
    {0x44, reject_cause},
    {0x45, protocol_error_cause},
    {0x46, connection_incomplete},
};

// ---- Link control ----------------------------------------------------------

void link_control_function(const element_context &e) {
  e.add_content(field_l3_link_control_function);
}

constexpr length_element link_control_length_elements[] = {
    {0x30, link_control_function},
};

constexpr element_group pstn_group{pstn_length_elements, pstn_single_octet_elements};
constexpr element_group control_group{control_length_elements, control_single_octet_elements};
constexpr element_group bcc_group{bcc_length_elements, {}};
constexpr element_group link_control_group{link_control_length_elements, {}};

// Any octet the group does not decode moves the walk by one, so the length
// octet and content of an unknown element are visited as identifiers.
int32_t decode_group_element(const element_group &group, host_buffer *view, host_node *subtree,
                             host_node *message_item, int32_t element) {
  const uint8_t identifier = buffer_u8(view, element);
  if (identifier < 0x80) {
    for (const length_element &known : group.length_elements) {
      if (known.identifier != identifier) continue;
      const int32_t declared_length = buffer_u8(view, element + 1);
      known.decode({view, subtree, message_item, element, declared_length});
      return element + 2 + declared_length;
    }
    return element + 1;
  }
  for (const single_octet_element &known : group.single_octet_elements) {
    if (known.high_nibble != identifier >> 4) continue;
    tree_add_field(subtree, *known.field, view, element, 1);
    break;
  }
  return element + 1;
}

}  // namespace

int32_t decode_l3_pstn_element(host_buffer *view, host_node *message_subtree,
                               host_node *message_item, int32_t element) {
  return decode_group_element(pstn_group, view, message_subtree, message_item, element);
}

int32_t decode_l3_control_element(host_buffer *view, host_node *message_subtree,
                                  host_node *message_item, int32_t element) {
  return decode_group_element(control_group, view, message_subtree, message_item, element);
}

int32_t decode_l3_bcc_element(host_buffer *view, host_node *message_subtree,
                              host_node *message_item, int32_t element) {
  return decode_group_element(bcc_group, view, message_subtree, message_item, element);
}

int32_t decode_l3_link_control_element(host_buffer *view, host_node *message_subtree,
                                       host_node *message_item, int32_t element) {
  return decode_group_element(link_control_group, view, message_subtree, message_item, element);
}

}  // namespace v5ua
