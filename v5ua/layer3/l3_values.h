// Value tables of the V5.2 layer 3 messages; each ends at the pair whose text is null.
#pragma once

#include "plugin_abi.h"

namespace v5ua {

// Makes the text tables usable from the decoders. No bounds are given, so code that sees only
// these declarations cannot take an array's size and has to rely on the closing pair. The defining
// file needs this header too: without a prior extern, a const array at namespace scope stays local
// to its file and linking fails.
extern const value_string l3_msg_type_values[];
extern const value_string l3_information_element_values[];
extern const value_string l3_line_info_values[];
extern const value_string l3_pulse_type_values[];
extern const value_string l3_suppression_indicator_values[];
extern const value_string l3_ack_request_indicator_values[];
extern const value_string l3_digit_ack_values[];
extern const value_string l3_state_values[];
extern const value_string l3_steady_signal_values[];
extern const value_string l3_cause_type_values[];
extern const value_string l3_reject_cause_type_values[];
extern const value_string l3_bcc_protocol_error_cause_values[];
extern const value_string l3_connection_incomplete_reason_values[];
extern const value_string l3_link_control_function_values[];
extern const value_string l3_performance_grading_values[];
extern const value_string l3_cp_rejection_cause_values[];
extern const value_string l3_control_function_element_values[];
extern const value_string l3_control_function_id_values[];

}  // namespace v5ua
