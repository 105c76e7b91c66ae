// Value tables of the V5.2 layer 3 messages, as data.
#include "l3_values.h"

namespace v5ua {

// Turns the codes carried in layer 3 messages into display text. The arrays hold data only: the
// layer 3 header decoder, for one, hands l3_msg_type_values to lookup_value_text with the code and
// a fallback for codes that have no entry. A null text marks the end, not the 0 beside it, because
// 0 is a real code in many tables, such as Establish here; a null text higher up would cut off the
// entries below it. Text and decoding are independent: message type 0x2B has no text, yet its high
// nibble 2 still selects decode_l3_bcc_element.
const value_string l3_msg_type_values[] = {
    {0x00, "Establish"},
    {0x01, "Establish Ack"},
    {0x02, "Signal"},
    {0x03, "Signal Ack"},
    {0x08, "Disconnect"},
    {0x09, "Disconnect Complete"},
    {0x0C, "Status Enqueiry"},
    {0x0D, "Status"},
    {0x0E, "Protocol Parameter"},
    {0x10, "Port Control"},
    {0x11, "Port Control Ack"},
    {0x12, "Common Control"},
    {0x13, "Common Control Ack"},
    {0x18, "Switch-Over Request"},
    {0x19, "Switch-Over Com"},
    {0x1A, "OS-Switch-Over Com"},
    {0x1B, "Switch-Over Ack"},
    {0x1C, "Switch-Over Reject"},
    {0x1D, "Protection Protocol Error"},
    {0x1E, "Reset SN Com"},
    {0x1F, "Reset SN Ack"},
    {0x20, "Allocation"},
    {0x21, "Allocation Complete"},
    {0x22, "Allocation Reject"},
    {0x23, "DE Allocation"},
    {0x24, "DE Allocation Complete"},
    {0x25, "DE Allocation Reject"},
    {0x26, "Audit"},
    {0x27, "Audit Complete"},
    {0x28, "AN Fault"},
    {0x29, "AN Fault Ack"},
    {0x2A, "BCC Protocol Error"},
    {0x30, "Link Control"},
    {0x31, "Link Control Ack"},
    {0, nullptr},
};

// Keys from 0x80 up have a low nibble of 0, which leaves that nibble free for a value in the same
// octet: 0x93 finds State only once reduced to 0x90. Keys below 0x80 need the whole octet, since
// 0x13 masked the same way would turn Cause into Recognition time. The order is not ascending, so
// a binary search would miss entries, and texts repeat: Sequence number stands for both 0x00 and
// 0x50.
const value_string l3_information_element_values[] = {
    {0xC0, "Pulse notification"},
    {0x80, "Line information"},
    {0x90, "State"},
    {0xA0, "Autonomous signal sequence"},
    {0xB0, "Sequence response"},
    {0x00, "Sequence number"},
    {0x01, "Cadenced ringing"},
    {0x02, "Pulsed signal"},
    {0x03, "Steady signal"},
    {0x04, "Digit signal"},
    {0x10, "Recognition time"},
    {0x11, "Enable autonomous acknowledge"},
    {0x12, "Disable autonomous acknowledge"},
    {0x13, "Cause"},
    {0x14, "Resource unavailable"},
    {0xE0, "Performance grading"},
    {0xF0, "Rejection cause"},
    {0x20, "Control function element"},
    {0x21, "Control function ID"},
    {0x22, "Variant"},
    {0x23, "Interface ID"},
    {0x30, "Link control funktion"},
    {0x40, "User port ID"},
    {0x41, "ISDN port channel ID"},
    {0x42, "V5 time slot ID"},
    {0x43, "Multi slot map"},
    {0x44, "Reject cause"},
    {0x45, "Protocol error cause"},
    {0x46, "Connection incomplete"},
    {0x50, "Sequence number"},
    {0x51, "C-Channel ID"},
    {0x52, "Rejection cause"},
    {0x53, "Protocol error"},
    {0, nullptr},
};

// Keys are bare values without the identifier nibble of the 0x80 element, so an octet of 0x82 has
// to be cut to 0x02 before it matches.
const value_string l3_line_info_values[] = {
    {0x00, "Impedance marker reset"},
    {0x01, "Impedance marker set"},
    {0x02, "Low loop impedance"},
    {0x03, "Anomalous loop impedance"},
    {0x04, "Anomalous line condition received"},
    {0, nullptr},
};

// Keys run down without a gap from 0xFF to 0xEB and include the top bit. A value masked to seven
// bits, such as 0x7F for 0xFF, would match nothing.
const value_string l3_pulse_type_values[] = {
    {0xFF, "Pulsed normal polarity"},
    {0xFE, "Pulsed reversed polarity"},
    {0xFD, "Pulsed battery on c-wire"},
    {0xFC, "Pulsed on hook"},
    {0xFB, "Pulsed reduced battery"},
    {0xFA, "Pulsed no battery"},
    {0xF9, "Initial ring"},
    {0xF8, "Meter pulse"},
    {0xF7, "50 Hz pulse"},
    {0xF6, "Register recall (timed loop open)"},
    {0xF5, "Pulsed off hook (pulsed loop closed)"},
    {0xF4, "Pulsed b-wire connected to earth"},
    {0xF3, "Earth loop pulse"},
    {0xF2, "Pulsed b-wire connected to battery"},
    {0xF1, "Pulsed a-wire connected to earth"},
    {0xF0, "Pulsed a-wire connected to battery"},
    {0xEF, "Pulsed c-wire connected to earth"},
    {0xEE, "Pulsed c-wire disconnected"},
    {0xED, "Pulsed normal battery"},
    {0xEC, "Pulsed a-wire disconnected"},
    {0xEB, "Pulsed b-wire disconnected"},
    {0, nullptr},
};

// The codes combine like two flags: 0x01 is the LE message, 0x02 the TE line signal, and 0x03
// allows either. Together they cover every two-bit value.
const value_string l3_suppression_indicator_values[] = {
    {0x00, "No suppression"},
    {0x01, "Suppression allowed by pre-defined V5.1 SIGNAL msg from LE"},
    {0x02, "Suppression allowed by pre-defined line signal from TE"},
    {0x03, "Suppression allowed by pre-defined V5.1 SIGNAL msg from LE or line signal from TE"},
    {0, nullptr},
};

// Unlike the suppression codes, these are not flags: 0x03 asks for an acknowledgement at the start
// of the pulse, not for both kinds of ending acknowledgement.
const value_string l3_ack_request_indicator_values[] = {
    {0x00, "No acknowledgement requested"},
    {0x01, "Ending acknowledgement requested when finished each pulses"},
    {0x02, "Ending acknowledgement requested when finished all pulses"},
    {0x03, "Start of pulse acknowledgement requested"},
    {0, nullptr},
};

// Two entries cover a one-bit value, so the bit has to be shifted down to 0 or 1 before the
// lookup.
const value_string l3_digit_ack_values[] = {
    {0x00, "No ending acknowledgement requested"},
    {0x01, "Ending acknowledgement requested when digit transmission is finished"},
    {0, nullptr},
};

// The number in the text equals the key. Values from 0x08 up have no entry, so they get whatever
// fallback the caller supplies.
const value_string l3_state_values[] = {
    {0x00, "AN0"},
    {0x01, "AN1"},
    {0x02, "AN2"},
    {0x03, "AN3"},
    {0x04, "AN4"},
    {0x05, "AN5"},
    {0x06, "AN6"},
    {0x07, "AN7"},
    {0, nullptr},
};

// Keys keep the top bit, as the pulse types do, but run upwards from 0x80 to 0x9A. Steady and
// pulsed codes do not overlap.
const value_string l3_steady_signal_values[] = {
    {0x80, "Normal polarity"},
    {0x81, "Reversed polarity"},
    {0x82, "Battery on c-wire"},
    {0x83, "No battery on c-wire"},
    {0x84, "Off hook (loop closed)"},
    {0x85, "On hook (loop open)"},
    {0x86, "Battery on a-wire"},
    {0x87, "A-wire on earth"},
    {0x88, "No battery on a-wire"},
    {0x89, "No batery on b-wire"},
    {0x8A, "Reduced battery"},
    {0x8B, "No battery"},
    {0x8C, "Alternate reduced power / no power"},
    {0x8D, "Normal battery"},
    {0x8E, "Stop ringing"},
    {0x8F, "Start pilot frequency"},
    {0x90, "Stop pilot frequency"},
    {0x91, "Low impedance on b-wire"},
    {0x92, "B-wire connected to earth"},
    {0x93, "B-wire disconnected from earth"},
    {0x94, "Battery on b-wire"},
    {0x95, "Low loop impedance"},
    {0x96, "High loop impedance"},
    {0x97, "Anomalous loop impedance"},
    {0x98, "A-wire disconnected from earth"},
    {0x99, "C-wire on earth"},
    {0x9A, "C-wire disconnected from earth"},
    {0, nullptr},
};

// Code 0x02 has no entry. The BCC error causes share many of these numbers but not all: 0x00 and
// 0x03 exist only here, so the two tables cannot stand in for each other.
const value_string l3_cause_type_values[] = {
    {0x00, "Response to STATUS ENQUIRY"},
    {0x01, "Protocol discriminator error"},
    {0x03, "L3 address error"},
    {0x04, "Message type unrecognized"},
    {0x05, "Out of sequence information element"},
    {0x06, "Repeated optional information element"},
    {0x07, "Mandatory information element missing"},
    {0x08, "Unrecognized information element"},
    {0x09, "Mandatory information element content error"},
    {0x0A, "Optional information element content error"},
    {0x0B, "Message not compatible with path state"},
    {0x0C, "Repeated mandatory information element"},
    {0x0D, "Too many information elements"},
    {0, nullptr},
};

// The keys run without a gap to 0x10, which needs a fifth bit: a four-bit mask would show a
// blocked V5 link as Unspecified.
const value_string l3_reject_cause_type_values[] = {
    {0x00, "Unspecified"},
    {0x01, "Access network fault"},
    {0x02, "Access network blocked (internally)"},
    {0x03, "Connection already present at the PSTN user port to a different V5 time slot"},
    {0x04, "Connection already present at the V5 time slot(s) to a different port or ISDN user port time slot(s)"},
    {0x05, "Connection already present at the ISDN user port time slot(s) to a different V5 time slot(s)"},
    {0x06, "User port unavailable (blocked)"},
    {0x07, "De-allocation cannot completeddue to incompatible data content"},
    {0x08, "De-allocation cannot completeddue to V5 time slot(s) data incompatibility"},
    {0x09, "De-allocation cannot completeddue to port data incompatibility"},
    {0x0A, "De-allocation cannot completeddue to user port time slot(s) data incompatibility"},
    {0x0B, "User port not provisioned"},
    {0x0C, "Invalid V5 time slot(s) indication(s)"},
    {0x0D, "Invalid V5 2048 kbit/s link indication"},
    {0x0E, "Invalid user time slot(s) indication(s)"},
    {0x0F, "V5 time slot(s) being used as physikal C-channel(s)"},
    {0x10, "V5 link unavailable (blocked)"},
    {0, nullptr},
};

// Has no entry for 0x00, so a zero cause goes to the fallback, whereas l3_cause_type_values has a
// text for it. Code 0x0F occurs only in this table.
const value_string l3_bcc_protocol_error_cause_values[] = {
    {0x01, "Protocol discriminator error"},
    {0x04, "Message type unrecognized"},
    {0x05, "Out of sequence information element"},
    {0x06, "Repeated optional information element"},
    {0x07, "Mandatory information element missing"},
    {0x08, "Unrecognized information element"},
    {0x09, "Mandatory information element content error"},
    {0x0A, "Optional infromation element content error"},
    {0x0B, "Message not compatible with the BCC protocol state"},
    {0x0C, "Repeated mandatory information element"},
    {0x0D, "Too many information element"},
    {0x0F, "BCC Reference Number coding error"},
    {0, nullptr},
};

// Numbered separately from the reject causes, even where the wording agrees: User port not
// provisioned is 0x02 here but 0x0B there.
const value_string l3_connection_incomplete_reason_values[] = {
    {0x00, "Incomplete normal"},
    {0x01, "Access network fault"},
    {0x02, "User port not provisioned"},
    {0x03, "Invalid V5 time slot identification"},
    {0x04, "Invalid V5 2048 kbit/s link identification"},
    {0x05, "Time slot being used as physikal C-channel"},
    {0, nullptr},
};

// Codes 0x04 and 0x05 each stand for a pair of FE numbers, so the text names both; the code alone
// does not tell which one is meant.
const value_string l3_link_control_function_values[] = {
    {0x00, "FE-IDReq"},
    {0x01, "FE-IDAck"},
    {0x02, "FE-IDRel"},
    {0x03, "FE-IDRej"},
    {0x04, "FE301/302 (link unblock)"},
    {0x05, "FE303/304 (link block)"},
    {0x06, "FE305 (deferred link block request"},
    {0x07, "FE306 (non-deferred link block request)"},
    {0, nullptr},
};

const value_string l3_performance_grading_values[] = {
    {0x00, "normal grade"},
    {0x01, "degraded"},
    {0, nullptr},
};

// Concerns variants and re-provisioning, unlike l3_reject_cause_type_values, which gives the same
// numbers other meanings: 0x01 there is an access network fault.
const value_string l3_cp_rejection_cause_values[] = {
    {0x00, "variant unknown"},
    {0x01, "variant known, not ready"},
    {0x02, "re-provisioning in progress (re-pro)"},
    {0, nullptr},
};

// The low nibble follows the last digit of the FE number, and the high nibble separates the 100s
// from the 200s: 0x16 is FE206. A paired entry uses the code of its first number, 0x11 for
// FE201/202, which leaves 0x12 and 0x14 without entries.
const value_string l3_control_function_element_values[] = {
    {0x01, "FE101 (activate access)"},
    {0x02, "FE102 (activation initiated by user)"},
    {0x03, "FE103 (DS activated)"},
    {0x04, "FE104 (access activated)"},
    {0x05, "FE105 (deactivate access)"},
    {0x06, "FE106 (access deactivated)"},
    {0x11, "FE201/202 (unblock)"},
    {0x13, "FE203/204 (block)"},
    {0x15, "FE205 (block request)"},
    {0x16, "FE206 (performance grading)"},
    {0x17, "FE207 (D-channel block)"},
    {0x18, "FE208 (D-channel unblock)"},
    {0, nullptr},
};

// Shares numbers with l3_control_function_element_values, so the element identifier must pick the
// table: 0x11 is Restart complete under 0x21 but unblock under 0x20. Codes 0x09 to 0x0F have no
// entry.
const value_string l3_control_function_id_values[] = {
    {0x00, "Verify re-provisioning"},
    {0x01, "Ready for re-provisioning"},
    {0x02, "Not ready for re-provisioning"},
    {0x03, "Switch-over to new variant"},
    {0x04, "Re-provisioning started"},
    {0x05, "Cannot re-provision"},
    {0x06, "Request variant and interface ID"},
    {0x07, "Variant and interface ID"},
    {0x08, "Blocking started"},
    {0x10, "Restart request"},
    {0x11, "Restart complete"},
    {0, nullptr},
};
}  // namespace v5ua
