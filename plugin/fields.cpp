// The protocol's field descriptors, subtree ids and registration state.
#include "fields.h"

#include "registration.h"
#include "services.h"
#include "l3_values.h"
#include "values.h"

namespace v5ua {

// Comes back from register_protocol. The field table and the dissector handle are both tied to it,
// so register_v5ua has to run before plugin_reg_handoff uses it.
int32_t protocol_id = -1;
// The host fills the four subtree ids through the pointers in subtree_ids below, so these
// variables need static storage and can't be made constants.
int32_t subtree_message = -1;
int32_t subtree_header = -1;
int32_t subtree_parameter = -1;
int32_t subtree_layer3 = -1;
// Set by plugin_reg_handoff and not by register_v5ua, so it is still null between the two calls.
host_dissector *q931_handle = nullptr;

// A descriptor row below holds this variable's address. The mask 0xFFFFFFE0 keeps the upper 27
// bits of a 32-bit word and leaves the lowest five to field_channel_identifier. In 0x00000065 the
// masked part is 0x60, which shifted down by five is link 3.
int32_t field_link_identifier = -1;
// Describes a single octet, the last one of the word that field_link_identifier covers. Its mask
// 0x1F gives 0 to 31; the octet 0x65 gives channel 5.
int32_t field_channel_identifier = -1;
int32_t field_adaptation_layer_id = -1;
int32_t field_text_interface_identifier = -1;
int32_t field_scn_protocol_id = -1;
int32_t field_info_string = -1;
// The next three masks, 0x01, 0x02 and 0xFC, split one octet without gap or overlap, so changing
// one means changing its neighbours.
int32_t field_dlci_zero_bit = -1;
int32_t field_dlci_spare_bit = -1;
// The upper six bits of the octet, so the value runs from 0 to 63 once shifted down by two.
int32_t field_dlci_sapi = -1;
// Pairs with field_dlci_tei on another octet: 0x01 and 0xFE together cover it. The octet 0x03 has
// its one bit set and holds TEI 1.
int32_t field_dlci_one_bit = -1;
int32_t field_dlci_tei = -1;
// Has no mask and takes its text from efa_values, for values that stand for a named function.
int32_t field_efa = -1;
// Registered under the same filter name as field_efa, but without a text table and with a mask
// that drops the lowest three bits. 0x1FF0 shifted down by three is 0x3FE, shown in decimal as
// 1022.
int32_t field_efa_spare = -1;
// The label is just "Reason", which field_l3_connection_incomplete_reason uses too; the filter
// names tell the two apart.
int32_t field_asp_reason = -1;
int32_t field_release_reason = -1;
// The draft variant that follows has the same label but its own filter name and its own text
// table, so a value can read differently depending on which of the two a decoder picks.
int32_t field_tei_status = -1;
int32_t field_tei_draft_status = -1;
// Shown as a bare hexadecimal number, since its row has no text table.
int32_t field_link_status = -1;
// Takes its texts from sa_bit_values, as field_sa_bit_value does, so an edit to that table shows
// in both fields.
int32_t field_sa_bit_id = -1;
int32_t field_sa_bit_value = -1;
// Shares its filter name with field_parameter_tag_draft. The rows differ in the text table, so the
// decoder's choice of id decides how the same number is named.
int32_t field_parameter_tag = -1;
int32_t field_parameter_tag_draft = -1;
int32_t field_parameter_length = -1;
// Raw bytes with no display base or text table, which suits a value of any length.
int32_t field_parameter_value = -1;
int32_t field_parameter_padding = -1;
int32_t field_version = -1;
int32_t field_reserved = -1;
int32_t field_msg_class = -1;
// The bare number. It means little without the class: type 1 is an ASP up in class 3 but a data
// request in class 9. Names come through field_msg_type_id.
int32_t field_msg_type = -1;
// Takes its text from msg_class_type_values, while field_msg_type next to it shows the number
// without a name.
int32_t field_msg_type_id = -1;
int32_t field_msg_length = -1;
int32_t field_diagnostic_info = -1;
int32_t field_interface_range_start = -1;
int32_t field_interface_range_end = -1;
int32_t field_heartbeat_data = -1;
int32_t field_traffic_mode_type = -1;
// Kept apart from field_draft_error_code by filter name as well as by text table, unlike the two
// parameter tag fields, which share a name.
int32_t field_error_code = -1;
int32_t field_draft_error_code = -1;
int32_t field_status_type = -1;
int32_t field_status_identification = -1;
int32_t field_error_reason = -1;
int32_t field_l3_protocol_disc = -1;
// The mask 0xFE leaves out the lowest bit of the octet. field_l3_low_adress has no mask and takes
// its whole octet.
int32_t field_l3_adress = -1;
int32_t field_l3_low_adress = -1;
int32_t field_l3_msg_type = -1;
int32_t field_l3_information_element = -1;
// The text is looked up for the lower four bits alone, so the upper half of the octet does not
// affect the name shown.
int32_t field_l3_line_info = -1;
int32_t field_l3_cad_ringing = -1;
int32_t field_l3_pulse_type = -1;
// Its mask 0x60 and the 0x1F of field_l3_pulse_duration don't overlap, so one octet can hold both.
// The octet 0x45 gives indicator 2 and duration type 5; the top bit belongs to neither.
int32_t field_l3_suppression_indicator = -1;
int32_t field_l3_pulse_duration = -1;
// Splits an octet as the pair above does, here with field_l3_number_of_pulses in the lower five
// bits. The octet 0x23 gives indicator 1 and 3 pulses.
int32_t field_l3_ack_request_indicator = -1;
int32_t field_l3_number_of_pulses = -1;
int32_t field_l3_steady_signal = -1;
int32_t field_l3_auto_signalling_sequence = -1;
// The mask 0x7F drops the top bit, so the number runs from 0 to 127. field_l3_pstn_sequence_number
// has the same label and mask under a filter name of its own.
int32_t field_l3_sequence_number = -1;
int32_t field_l3_pulse_notification = -1;
int32_t field_l3_sequence_response = -1;
// Tests the single bit 0x40, while field_l3_digit_info takes the lowest four bits. The octet 0x47
// has the acknowledgement bit set and carries digit 7; bits 0x80 and 0x30 are in neither field.
int32_t field_l3_digit_ack = -1;
int32_t field_l3_digit_info = -1;
// Registered as a string, unlike the numeric layer 3 fields around it, so it has to be added over
// bytes that hold text.
int32_t field_l3_res_unavailable = -1;
int32_t field_l3_state = -1;
int32_t field_l3_cause_type = -1;
int32_t field_l3_link_control_function = -1;
// Seven bits from mask 0xFE, and a full octet in the lower part that follows: 15 bits between
// them.
int32_t field_l3_pstn_user_port_id = -1;
int32_t field_l3_pstn_user_port_id_lower = -1;
// Here the masks are 0xFC and, for the lower part, 0xFE, which makes 6 and 7 bits, 13 in all. The
// PSTN pair is split differently, so the ids can't stand in for each other.
int32_t field_l3_isdn_user_port_id = -1;
int32_t field_l3_user_port_id_lower = -1;
int32_t field_l3_isdn_user_port_ts_num = -1;
// A flag on bit 0x20, directly above the five bits of field_l3_v5_time_slot. The octet 0x25 has
// the override set and names time slot 5.
int32_t field_l3_override = -1;
int32_t field_l3_link_id = -1;
int32_t field_l3_v5_time_slot = -1;
// This field and field_l3_bcc_protocol_cause have the same mask 0x7F but separate text tables, so
// cause 1 in one need not read like cause 1 in the other.
int32_t field_l3_reject_cause_type = -1;
int32_t field_l3_bcc_protocol_cause = -1;
int32_t field_l3_connection_incomplete_reason = -1;
// Same mask as field_l3_control_function, with a different text table; mixing up the two ids would
// still show a number, but with the wrong name.
int32_t field_l3_control_function_element = -1;
int32_t field_l3_control_function = -1;
int32_t field_l3_variant = -1;
int32_t field_l3_interface_id = -1;
int32_t field_l3_performance_grading = -1;
int32_t field_l3_cp_rejection_cause = -1;
int32_t field_l3_pstn_sequence_number = -1;
// Six bits under mask 0x3F, so 0 to 63, shown in hexadecimal without a name.
int32_t field_l3_duration_type = -1;

namespace {

// Registration order is part of the interface: keep rows where they are.
field_descriptor field_descriptors[FIELD_COUNT] = {
    {&field_link_identifier, "Link Identifier", "v5ua.link_identifier", FIELD_UINT32, DISPLAY_DECIMAL, nullptr, 0xFFFFFFE0, "", HOST_MEMBERS},
    {&field_channel_identifier, "Channel Identifier", "v5ua.channel_identifier", FIELD_UINT8, DISPLAY_DECIMAL, nullptr, 0x1F, "", HOST_MEMBERS},
    {&field_adaptation_layer_id, "Adaptation Layer ID", "v5ua.adaptation_layer_id", FIELD_STRING, DISPLAY_NONE, nullptr, 0, "", HOST_MEMBERS},
    {&field_text_interface_identifier, "Text interface identifier", "v5ua.text_interface_identifier", FIELD_STRING, DISPLAY_NONE, nullptr, 0, "", HOST_MEMBERS},
    {&field_scn_protocol_id, "SCN Protocol Identifier", "v5ua.scn_protocol_id", FIELD_STRING, DISPLAY_NONE, nullptr, 0, "", HOST_MEMBERS},
    {&field_info_string, "Info String", "v5ua.info_string", FIELD_STRING, DISPLAY_NONE, nullptr, 0, "", HOST_MEMBERS},
    {&field_dlci_zero_bit, "Zero bit", "v5ua.dlci_zero_bit", FIELD_FLAG, DISPLAY_BITS_8, nullptr, 0x01, "", HOST_MEMBERS},
    {&field_dlci_spare_bit, "Spare bit", "v5ua.dlci_spare_bit", FIELD_FLAG, DISPLAY_BITS_8, nullptr, 0x02, "", HOST_MEMBERS},
    {&field_dlci_sapi, "SAPI", "v5ua.dlci_sapi", FIELD_UINT8, DISPLAY_HEX, nullptr, 0xFC, "", HOST_MEMBERS},
    {&field_dlci_one_bit, "One bit", "v5ua.dlci_one_bit", FIELD_FLAG, DISPLAY_BITS_8, nullptr, 0x01, "", HOST_MEMBERS},
    {&field_dlci_tei, "TEI", "v5ua.dlci_tei", FIELD_UINT8, DISPLAY_HEX, nullptr, 0xFE, "", HOST_MEMBERS},
    {&field_efa, "Envelope Function Ardess", "v5ua.efa", FIELD_UINT16, DISPLAY_DECIMAL, efa_values, 0, "", HOST_MEMBERS},
    {&field_efa_spare, "Envelope Function Ardess (spare)", "v5ua.efa", FIELD_UINT16, DISPLAY_DECIMAL, nullptr, 0xFFFFFFF8, "", HOST_MEMBERS},
    {&field_asp_reason, "Reason", "v5ua.asp_reason", FIELD_UINT32, DISPLAY_HEX, asp_reason_values, 0, "", HOST_MEMBERS},
    {&field_release_reason, "Release Reason", "v5ua.release_reason", FIELD_UINT32, DISPLAY_HEX, release_reason_values, 0, "", HOST_MEMBERS},
    {&field_tei_status, "TEI status", "v5ua.tei_status", FIELD_UINT32, DISPLAY_HEX, tei_status_values, 0, "", HOST_MEMBERS},
    {&field_tei_draft_status, "TEI status", "v5ua.tei_draft_status", FIELD_UINT32, DISPLAY_HEX, tei_draft_status_values, 0, "", HOST_MEMBERS},
    {&field_link_status, "Link Status", "v5ua.link_status", FIELD_UINT32, DISPLAY_HEX, nullptr, 0, "", HOST_MEMBERS},
    {&field_sa_bit_id, "BIT ID", "v5ua.sa_bit_id", FIELD_UINT16, DISPLAY_HEX, sa_bit_values, 0, "", HOST_MEMBERS},
    {&field_sa_bit_value, "Bit Value", "v5ua.sa_bit_value", FIELD_UINT16, DISPLAY_HEX, sa_bit_values, 0, "", HOST_MEMBERS},
    {&field_parameter_tag, "Parameter Tag", "v5ua.parameter_tag", FIELD_UINT16, DISPLAY_HEX, parameter_tag_values, 0, "", HOST_MEMBERS},
    {&field_parameter_tag_draft, "Parameter Tag", "v5ua.parameter_tag", FIELD_UINT16, DISPLAY_HEX, parameter_tag_draft_values, 0, "", HOST_MEMBERS},
    {&field_parameter_length, "Parameter length", "v5ua.parameter_length", FIELD_UINT16, DISPLAY_DECIMAL, nullptr, 0, "", HOST_MEMBERS},
    {&field_parameter_value, "Parameter value", "v5ua.parameter_value", FIELD_BYTES, DISPLAY_NONE, nullptr, 0, "", HOST_MEMBERS},
    {&field_parameter_padding, "Parameter padding", "v5ua.parameter_padding", FIELD_BYTES, DISPLAY_NONE, nullptr, 0, "", HOST_MEMBERS},
    {&field_version, "Version", "v5ua.version", FIELD_UINT8, DISPLAY_DECIMAL, version_values, 0, "", HOST_MEMBERS},
    {&field_reserved, "Reserved", "v5ua.reserved", FIELD_UINT8, DISPLAY_HEX, nullptr, 0, "", HOST_MEMBERS},
    {&field_msg_class, "Message class", "v5ua.msg_class", FIELD_UINT8, DISPLAY_DECIMAL, msg_class_values, 0, "", HOST_MEMBERS},
    {&field_msg_type, "Message Type", "v5ua.msg_type", FIELD_UINT8, DISPLAY_DECIMAL, nullptr, 0, "", HOST_MEMBERS},
    {&field_msg_type_id, "Message Type ID", "v5ua.msg_type_id", FIELD_UINT8, DISPLAY_DECIMAL, msg_class_type_values, 0, "", HOST_MEMBERS},
    {&field_msg_length, "Message length", "v5ua.msg_length", FIELD_UINT32, DISPLAY_DECIMAL, nullptr, 0, "", HOST_MEMBERS},
    {&field_diagnostic_info, "Diagnostic Information", "v5ua.diagnostic_info", FIELD_BYTES, DISPLAY_NONE, nullptr, 0, "", HOST_MEMBERS},
    {&field_interface_range_start, "Interface range Start", "v5ua.interface_range_start", FIELD_UINT32, DISPLAY_HEX, nullptr, 0, "", HOST_MEMBERS},
    {&field_interface_range_end, "Interface range End", "v5ua.interface_range_end", FIELD_UINT32, DISPLAY_HEX, nullptr, 0, "", HOST_MEMBERS},
    {&field_heartbeat_data, "Heartbeat data", "v5ua.heartbeat_data", FIELD_BYTES, DISPLAY_NONE, nullptr, 0, "", HOST_MEMBERS},
    {&field_traffic_mode_type, "Traffic mode type", "v5ua.traffic_mode_type", FIELD_UINT32, DISPLAY_HEX, traffic_mode_type_values, 0, "", HOST_MEMBERS},
    {&field_error_code, "Error code", "v5ua.error_code", FIELD_UINT32, DISPLAY_HEX, error_code_values, 0, "", HOST_MEMBERS},
    {&field_draft_error_code, "Error code (draft)", "v5ua.draft_error_code", FIELD_UINT32, DISPLAY_HEX, draft_error_code_values, 0, "", HOST_MEMBERS},
    {&field_status_type, "Status type", "v5ua.status_type", FIELD_UINT16, DISPLAY_DECIMAL, status_type_values, 0, "", HOST_MEMBERS},
    {&field_status_identification, "Status identification", "v5ua.status_identification", FIELD_UINT16, DISPLAY_DECIMAL, nullptr, 0, "", HOST_MEMBERS},
    {&field_error_reason, "Error Reason", "v5ua.error_reason", FIELD_UINT32, DISPLAY_HEX, error_reason_values, 0, "", HOST_MEMBERS},
    {&field_l3_protocol_disc, "Protocol Discriminator", "v5ua.l3_protocol_disc", FIELD_UINT8, DISPLAY_HEX, nullptr, 0, "", HOST_MEMBERS},
    {&field_l3_adress, "Layer3 adress", "v5ua.l3_adress", FIELD_UINT8, DISPLAY_HEX, nullptr, 0xFE, "", HOST_MEMBERS},
    {&field_l3_low_adress, "Layer3 low adress", "v5ua.l3_low_adress", FIELD_UINT8, DISPLAY_HEX, nullptr, 0, "", HOST_MEMBERS},
    {&field_l3_msg_type, "Layer3 message type", "v5ua.l3_msg_type", FIELD_UINT8, DISPLAY_HEX, l3_msg_type_values, 0, "", HOST_MEMBERS},
    {&field_l3_information_element, "Layer3 information element", "v5ua.l3_information_element", FIELD_UINT8, DISPLAY_HEX, l3_information_element_values, 0, "", HOST_MEMBERS},
    {&field_l3_line_info, "Line_Information", "v5ua.l3_line_info", FIELD_UINT8, DISPLAY_HEX, l3_line_info_values, 0x0F, "", HOST_MEMBERS},
    {&field_l3_cad_ringing, "Cadenced ringing type", "v5ua.l3_cad_ringing", FIELD_UINT8, DISPLAY_HEX, nullptr, 0x7F, "", HOST_MEMBERS},
    {&field_l3_pulse_type, "Pulse Type", "v5ua.l3_pulse_type", FIELD_UINT8, DISPLAY_HEX, l3_pulse_type_values, 0, "", HOST_MEMBERS},
    {&field_l3_suppression_indicator, "Supression indicator", "v5ua.l3_suppression_indicator", FIELD_UINT8, DISPLAY_HEX, l3_suppression_indicator_values, 0x60, "", HOST_MEMBERS},
    {&field_l3_pulse_duration, "Pulse duration type", "v5ua.l3_pulse_duration", FIELD_UINT8, DISPLAY_HEX, nullptr, 0x1F, "", HOST_MEMBERS},
    {&field_l3_ack_request_indicator, "Ack request indicator", "v5ua.l3_ack_request_indicator", FIELD_UINT8, DISPLAY_HEX, l3_ack_request_indicator_values, 0x60, "", HOST_MEMBERS},
    {&field_l3_number_of_pulses, "Number of pulses", "v5ua.l3_number_of_pulses", FIELD_UINT8, DISPLAY_DECIMAL, nullptr, 0x1F, "", HOST_MEMBERS},
    {&field_l3_steady_signal, "Steady Signal", "v5ua.l3_steady_signal", FIELD_UINT8, DISPLAY_HEX, l3_steady_signal_values, 0, "", HOST_MEMBERS},
    {&field_l3_auto_signalling_sequence, "Autonomous signalling sequence", "v5ua.l3_auto_signalling_sequence", FIELD_UINT8, DISPLAY_HEX, nullptr, 0x0F, "", HOST_MEMBERS},
    {&field_l3_sequence_number, "Sequence number", "v5ua.l3_sequence_number", FIELD_UINT8, DISPLAY_HEX, nullptr, 0x7F, "", HOST_MEMBERS},
    {&field_l3_pulse_notification, "Pulse notification", "v5ua.l3_pulse_notification", FIELD_UINT8, DISPLAY_HEX, nullptr, 0, "", HOST_MEMBERS},
    {&field_l3_sequence_response, "Sequence response", "v5ua.l3_sequence_response", FIELD_UINT8, DISPLAY_HEX, nullptr, 0x0F, "", HOST_MEMBERS},
    {&field_l3_digit_ack, "Digit ack request indication", "v5ua.l3_digit_ack", FIELD_UINT8, DISPLAY_HEX, l3_digit_ack_values, 0x40, "", HOST_MEMBERS},
    {&field_l3_digit_info, "Digit information", "v5ua.l3_digit_info", FIELD_UINT8, DISPLAY_HEX, nullptr, 0x0F, "", HOST_MEMBERS},
    {&field_l3_res_unavailable, "Resource unavailable", "v5ua.l3_res_unavailable", FIELD_STRING, DISPLAY_NONE, nullptr, 0, "", HOST_MEMBERS},
    {&field_l3_state, "PSTN FSM state", "v5ua.l3_state", FIELD_UINT8, DISPLAY_HEX, l3_state_values, 0x0F, "", HOST_MEMBERS},
    {&field_l3_cause_type, "Cause type", "v5ua.l3_cause_type", FIELD_UINT8, DISPLAY_HEX, l3_cause_type_values, 0x7F, "", HOST_MEMBERS},
    {&field_l3_link_control_function, "Link control function", "v5ua.l3_link_control_function", FIELD_UINT8, DISPLAY_HEX, l3_link_control_function_values, 0x7F, "", HOST_MEMBERS},
    {&field_l3_pstn_user_port_id, "PSTN User Port identification Value", "v5ua.l3_pstn_user_port_id", FIELD_UINT8, DISPLAY_HEX, nullptr, 0xFE, "", HOST_MEMBERS},
    {&field_l3_pstn_user_port_id_lower, "PSTN User Port Identification Value (lower)", "v5ua.l3_pstn_user_port_id_lower", FIELD_UINT8, DISPLAY_HEX, nullptr, 0, "", HOST_MEMBERS},
    {&field_l3_isdn_user_port_id, "ISDN User Port Identification Value", "v5ua.l3_isdn_user_port_id", FIELD_UINT8, DISPLAY_HEX, nullptr, 0xFC, "", HOST_MEMBERS},
    {&field_l3_user_port_id_lower, "ISDN User Port Identification Value (lower)", "v5ua.l3_user_port_id_lower", FIELD_UINT8, DISPLAY_HEX, nullptr, 0xFE, "", HOST_MEMBERS},
    {&field_l3_isdn_user_port_ts_num, "ISDN user port time slot number", "v5ua.l3_isdn_user_port_ts_num", FIELD_UINT8, DISPLAY_HEX, nullptr, 0x1F, "", HOST_MEMBERS},
    {&field_l3_override, "Override", "v5ua.l3_override", FIELD_FLAG, DISPLAY_BITS_8, nullptr, 0x20, "", HOST_MEMBERS},
    {&field_l3_link_id, "V5 2048 kbit/s Link Identifier", "v5ua.l3_link_id", FIELD_UINT8, DISPLAY_HEX, nullptr, 0, "", HOST_MEMBERS},
    {&field_l3_v5_time_slot, "V5 Time Slot Number", "v5ua.l3_v5_time_slot", FIELD_UINT8, DISPLAY_DECIMAL, nullptr, 0x1F, "", HOST_MEMBERS},
    {&field_l3_reject_cause_type, "Reject cause type", "v5ua.l3_reject_cause_type", FIELD_UINT8, DISPLAY_HEX, l3_reject_cause_type_values, 0x7F, "", HOST_MEMBERS},
    {&field_l3_bcc_protocol_cause, "BCC Protocol error cause type", "v5ua.l3_bcc_protocol_cause", FIELD_UINT8, DISPLAY_HEX, l3_bcc_protocol_error_cause_values, 0x7F, "", HOST_MEMBERS},
    {&field_l3_connection_incomplete_reason, "Reason", "v5ua.l3_connection_incomplete_reason", FIELD_UINT8, DISPLAY_HEX, l3_connection_incomplete_reason_values, 0, "", HOST_MEMBERS},
    {&field_l3_control_function_element, "Control function element", "v5ua.l3_control_function_element", FIELD_UINT8, DISPLAY_HEX, l3_control_function_element_values, 0x7F, "", HOST_MEMBERS},
    {&field_l3_control_function, "Control function ID", "v5ua.l3_control_function", FIELD_UINT8, DISPLAY_HEX, l3_control_function_id_values, 0x7F, "", HOST_MEMBERS},
    {&field_l3_variant, "Variant", "v5ua.l3_variant", FIELD_UINT8, DISPLAY_DECIMAL, nullptr, 0, "", HOST_MEMBERS},
    {&field_l3_interface_id, "Interface ID", "v5ua.l3_interface_id", FIELD_UINT32, DISPLAY_HEX, nullptr, 0, "", HOST_MEMBERS},
    {&field_l3_performance_grading, "Performance grading", "v5ua.l3_performance_grading", FIELD_UINT8, DISPLAY_HEX, l3_performance_grading_values, 0x0F, "", HOST_MEMBERS},
    {&field_l3_cp_rejection_cause, "Rejection cause", "v5ua.l3_cp_rejection_cause", FIELD_UINT8, DISPLAY_HEX, l3_cp_rejection_cause_values, 0x0F, "", HOST_MEMBERS},
    {&field_l3_pstn_sequence_number, "Sequence number", "v5ua.l3_pstn_sequence_number", FIELD_UINT8, DISPLAY_HEX, nullptr, 0x7F, "", HOST_MEMBERS},
    {&field_l3_duration_type, "Duration Type", "v5ua.l3_duration_type", FIELD_UINT8, DISPLAY_HEX, nullptr, 0x3F, "", HOST_MEMBERS},
};

// The order here is the registration order that fields.h promises. The entries are addresses, so a
// new subtree needs a variable, an entry here and a higher count in register_v5ua.
int32_t *const subtree_ids[] = {&subtree_message, &subtree_header, &subtree_parameter,
                                &subtree_layer3};

}  // namespace

// The protocol comes first because the field table is registered under the id it returns.
// plugin_init calls this after import_host_services, without which the three calls below would go
// through null slots.
void register_v5ua() {
  protocol_id = host::register_protocol("V5.2-User Adaptation Layer", "V5UA", "v5ua");
  // Passes the writable array itself and not a copy; its rows point at the id variables above,
  // which hold -1 until this call fills them.
  host::register_field_table(protocol_id, field_descriptors, FIELD_COUNT);
  // The 4 is the number of entries in subtree_ids and is not derived from it, so the two have to
  // change together.
  host::register_subtree_ids(subtree_ids, 4);
}

}  // namespace v5ua
