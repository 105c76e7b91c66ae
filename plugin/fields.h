// Ids the analyser assigns at registration; -1 until then. Decoders pass
// them back unchanged and never look inside.
#pragma once

#include <cstdint>

#include "plugin_abi.h"

namespace v5ua {

// The value -1 doubles as the mark for "not registered yet": plugin_init tests it, so a second
// plugin_init copies the service table again but does not register twice.
extern int32_t protocol_id;

// Subtree ids, in registration order.
extern int32_t subtree_message;
// Filled through its address, like its neighbours, so a decoder that copied the id before
// registration would keep -1.
extern int32_t subtree_header;
extern int32_t subtree_parameter;
extern int32_t subtree_layer3;

// The analyser's Q.931 decoder, as lookup_dissector returned it (may be null).
extern host_dissector *q931_handle;

// One id per field descriptor, in registration order.
extern int32_t field_link_identifier;
extern int32_t field_channel_identifier;
extern int32_t field_adaptation_layer_id;
extern int32_t field_text_interface_identifier;
extern int32_t field_scn_protocol_id;
extern int32_t field_info_string;
extern int32_t field_dlci_zero_bit;
extern int32_t field_dlci_spare_bit;
extern int32_t field_dlci_sapi;
extern int32_t field_dlci_one_bit;
extern int32_t field_dlci_tei;
extern int32_t field_efa;
// Use this id for a number that field_efa has no name for; both answer to the same filter name.
extern int32_t field_efa_spare;
extern int32_t field_asp_reason;
extern int32_t field_release_reason;
extern int32_t field_tei_status;
// Chosen over field_tei_status when the message follows the draft numbering, since the texts come
// from another table.
extern int32_t field_tei_draft_status;
extern int32_t field_link_status;
extern int32_t field_sa_bit_id;
extern int32_t field_sa_bit_value;
extern int32_t field_parameter_tag;
// Names the same 16-bit tag as field_parameter_tag, from the draft's table.
extern int32_t field_parameter_tag_draft;
extern int32_t field_parameter_length;
extern int32_t field_parameter_value;
extern int32_t field_parameter_padding;
extern int32_t field_version;
extern int32_t field_reserved;
extern int32_t field_msg_class;
extern int32_t field_msg_type;
extern int32_t field_msg_type_id;
extern int32_t field_msg_length;
extern int32_t field_diagnostic_info;
extern int32_t field_interface_range_start;
extern int32_t field_interface_range_end;
extern int32_t field_heartbeat_data;
extern int32_t field_traffic_mode_type;
extern int32_t field_error_code;
// Has a filter name of its own, so a filter on the other error code field does not cover it.
extern int32_t field_draft_error_code;
extern int32_t field_status_type;
extern int32_t field_status_identification;
extern int32_t field_error_reason;
extern int32_t field_l3_protocol_disc;
extern int32_t field_l3_adress;
extern int32_t field_l3_low_adress;
extern int32_t field_l3_msg_type;
extern int32_t field_l3_information_element;
extern int32_t field_l3_line_info;
extern int32_t field_l3_cad_ringing;
extern int32_t field_l3_pulse_type;
extern int32_t field_l3_suppression_indicator;
extern int32_t field_l3_pulse_duration;
extern int32_t field_l3_ack_request_indicator;
extern int32_t field_l3_number_of_pulses;
extern int32_t field_l3_steady_signal;
extern int32_t field_l3_auto_signalling_sequence;
extern int32_t field_l3_sequence_number;
extern int32_t field_l3_pulse_notification;
extern int32_t field_l3_sequence_response;
extern int32_t field_l3_digit_ack;
extern int32_t field_l3_digit_info;
extern int32_t field_l3_res_unavailable;
extern int32_t field_l3_state;
extern int32_t field_l3_cause_type;
extern int32_t field_l3_link_control_function;
extern int32_t field_l3_pstn_user_port_id;
// The second octet of the port number whose upper seven bits field_l3_pstn_user_port_id shows.
extern int32_t field_l3_pstn_user_port_id_lower;
extern int32_t field_l3_isdn_user_port_id;
// Belongs to field_l3_isdn_user_port_id although its name lacks the word; its label does have it.
extern int32_t field_l3_user_port_id_lower;
extern int32_t field_l3_isdn_user_port_ts_num;
extern int32_t field_l3_override;
extern int32_t field_l3_link_id;
extern int32_t field_l3_v5_time_slot;
extern int32_t field_l3_reject_cause_type;
extern int32_t field_l3_bcc_protocol_cause;
extern int32_t field_l3_connection_incomplete_reason;
extern int32_t field_l3_control_function_element;
extern int32_t field_l3_control_function;
extern int32_t field_l3_variant;
extern int32_t field_l3_interface_id;
extern int32_t field_l3_performance_grading;
extern int32_t field_l3_cp_rejection_cause;
extern int32_t field_l3_pstn_sequence_number;
extern int32_t field_l3_duration_type;

// Sizes the descriptor array and is also the count given to the host. A row too many does not
// compile, but a row too few does: the array is then filled up with zeroed descriptors, whose id
// pointer is null. A new field therefore takes an extern here, a definition and a row in
// fields.cpp, and one more in this number.
inline constexpr int FIELD_COUNT = 83;

}  // namespace v5ua
