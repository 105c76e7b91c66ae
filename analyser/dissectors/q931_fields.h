// Field and subtree ids of the "q931" decoder, written by registration.
#pragma once

#include <cstdint>

namespace dissectors::q931 {

// Read the ids at the moment a field is added. A copy made during static initialisation, before
// register_fields has run, would keep the value -1.
extern int32_t proto_q931;

// Message header
extern int32_t field_disc;
extern int32_t field_call_ref_len;
extern int32_t field_call_ref_flag;
extern int32_t field_call_ref;
extern int32_t field_message_type;
extern int32_t field_message_body;

// Every information element
extern int32_t field_ie_id;
extern int32_t field_ie_length;
extern int32_t field_codeset;
// One such field covers a whole run of skipped octets, so two unknown extension octets appear as
// one entry.
extern int32_t field_ie_content;
extern int32_t field_extension;

// Single-octet elements
extern int32_t field_shift_type;
extern int32_t field_shift_codeset;
extern int32_t field_congestion_level;
extern int32_t field_repeat_indicator;

// Bearer capability
extern int32_t field_coding_standard;
extern int32_t field_bearer_itc;
extern int32_t field_transfer_mode;
extern int32_t field_transfer_rate;
// In the tree only when octet 4 has bit 8 clear and so announces octet 4.1.
extern int32_t field_rate_multiplier;
extern int32_t field_layer_ident;
extern int32_t field_layer1_protocol;
extern int32_t field_sync_async;
extern int32_t field_negotiation;
extern int32_t field_user_rate;
// This and the next four ids belong to octet 5b when the layer 1 protocol is 0x01.
extern int32_t field_intermediate_rate;
extern int32_t field_nic_tx;
extern int32_t field_nic_rx;
extern int32_t field_flow_control_tx;
extern int32_t field_flow_control_rx;
// From here to field_inband_negotiation the ids belong to octet 5b when the layer 1 protocol is
// 0x08.
extern int32_t field_rate_adaption_header;
extern int32_t field_multiple_frame;
extern int32_t field_protocol_sensitive;
extern int32_t field_lli_negotiation;
extern int32_t field_assignor;
extern int32_t field_inband_negotiation;
extern int32_t field_stop_bits;
extern int32_t field_data_bits;
extern int32_t field_parity;
extern int32_t field_duplex;
extern int32_t field_modem_type;
extern int32_t field_layer2_protocol;
extern int32_t field_layer3_protocol;

// Cause
extern int32_t field_cause_location;
extern int32_t field_cause_recommendation;
extern int32_t field_cause_class;
extern int32_t field_cause_value;
// Covers everything behind the cause value and is left out when nothing follows it.
extern int32_t field_cause_diagnostics;

// Channel identification
extern int32_t field_interface_id_present;
extern int32_t field_interface_type;
extern int32_t field_preferred_exclusive;
extern int32_t field_d_channel;
// Used when bit 0x20 of octet 3 is clear; the next id is used when it is set.
extern int32_t field_channel_selection_basic;
extern int32_t field_channel_selection_primary;
extern int32_t field_interface_id;
extern int32_t field_number_or_map;
extern int32_t field_channel_type;
extern int32_t field_channel_number;
// Takes the place of the channel numbers, so one element does not show both.
extern int32_t field_channel_slot_map;

// Call state, progress indicator
extern int32_t field_call_state_coding;
extern int32_t field_call_state;
extern int32_t field_progress_location;
extern int32_t field_progress_description;

// Texts
extern int32_t field_display_text;
// This text is also quoted in the element's summary, unlike the display text.
extern int32_t field_keypad_text;

// Party numbers
extern int32_t field_type_of_number;
extern int32_t field_numbering_plan;
extern int32_t field_presentation;
extern int32_t field_screening;
extern int32_t field_called_number_digits;
extern int32_t field_calling_number_digits;
extern int32_t field_connected_number_digits;

// Restart indicator, date/time
extern int32_t field_restart_class;
extern int32_t field_year;
extern int32_t field_month;
extern int32_t field_day;
// Added only if the content has a fourth octet; minute and second likewise need a fifth and a
// sixth.
extern int32_t field_hour;
extern int32_t field_minute;
extern int32_t field_second;

extern int32_t subtree_message;
extern int32_t subtree_element;

// Registers the protocol, the fields and the subtrees; returns the protocol id.
int32_t register_fields();

}  // namespace dissectors::q931
