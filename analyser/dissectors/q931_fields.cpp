/*
 * Defines the ids under which the Q.931 decoders add fields to a tree, and the table that says how
 * each field is labelled and shown. The ids start at -1, and register_fields hands their addresses
 * to the registry, so it has to run before a decoder uses them. The protocol is registered first
 * because the field table is registered under its id. A descriptor with a bit mask picks its bits
 * out of an octet, which is how the decoders can add several fields over the same position. Value
 * tables turn the codes into text.
 */
#include "q931_fields.h"

#include <iterator>

#include "q931_values.h"
#include "registry.h"

namespace dissectors::q931 {

// Stays at file level, not inside register_fields, so that other code can refer to the protocol
// after registration.
int32_t proto_q931 = -1;

// Mask 0 means the whole octet is looked up in the discriminator table.
int32_t field_disc = -1;
// Only the low four bits count, so the length shown lies between 0 and 15.
int32_t field_call_ref_len = -1;
// Takes the top bit of an octet, mask 0x80.
int32_t field_call_ref_flag = -1;
// A 32-bit number without a mask, so the descriptor does not remove the flag bit that
// field_call_ref_flag shows.
int32_t field_call_ref = -1;
int32_t field_message_type = -1;
// Raw bytes, with no table or mask.
int32_t field_message_body = -1;

int32_t field_ie_id = -1;
int32_t field_ie_length = -1;
// Uses the same value table as field_shift_codeset but no mask: it expects a plain codeset number,
// not an octet with other bits in it.
int32_t field_codeset = -1;
// The element decoders use it for octets they do not split, such as octet 5b under a rate adaption
// other than V.110/X.30 or V.120.
int32_t field_ie_content = -1;
// A set flag means that no further octet follows in the group: set for 0x90, clear for 0x10.
int32_t field_extension = -1;

// Shares its octet with the new codeset. In 0x9D the bit 0x08 is set and the low three bits give
// codeset 5.
int32_t field_shift_type = -1;
int32_t field_shift_codeset = -1;
// The level and the repeat indication each sit in the low four bits of their octet.
int32_t field_congestion_level = -1;
int32_t field_repeat_indicator = -1;

int32_t field_coding_standard = -1;
int32_t field_bearer_itc = -1;
// Mode (0x60) and rate (0x1F) fill octet 4 together with the extension bit.
int32_t field_transfer_mode = -1;
int32_t field_transfer_rate = -1;
// Seven bits with no value table, so the multiplier is shown as a plain number.
int32_t field_rate_multiplier = -1;
// Covers the same two bits that decode_bearer_capability switches on, so the tree shows why an
// octet was read as layer 1, 2 or 3.
int32_t field_layer_ident = -1;
// Besides being shown, these five bits decide which group of fields is used for octet 5b.
int32_t field_layer1_protocol = -1;
// Starts octet 5a: the masks 0x40, 0x20 and 0x1F plus the extension bit cover it completely.
int32_t field_sync_async = -1;
int32_t field_negotiation = -1;
int32_t field_user_rate = -1;
// Starts the V.110/X.30 reading of octet 5b: a two-bit rate, then four flags from 0x10 down to
// 0x02. Bit 0x01 has no field.
int32_t field_intermediate_rate = -1;
int32_t field_nic_tx = -1;
int32_t field_nic_rx = -1;
int32_t field_flow_control_tx = -1;
int32_t field_flow_control_rx = -1;
int32_t field_rate_adaption_header = -1;
int32_t field_multiple_frame = -1;
int32_t field_protocol_sensitive = -1;
int32_t field_lli_negotiation = -1;
int32_t field_assignor = -1;
int32_t field_inband_negotiation = -1;
// Starts octet 5c, which is divided into 0x60, 0x18 and 0x07.
int32_t field_stop_bits = -1;
int32_t field_data_bits = -1;
int32_t field_parity = -1;
int32_t field_duplex = -1;
// The low six bits of octet 5d, shown in hex because there is no value table for them.
int32_t field_modem_type = -1;
// Has the same mask as the layer 3 field but another table, which is why decode_bearer_layer2_or_3
// is given the id as a parameter.
int32_t field_layer2_protocol = -1;
int32_t field_layer3_protocol = -1;

// Shares table and mask with field_progress_location; the two ids keep the filter names
// q931.cause_location and q931.progress_location apart.
int32_t field_cause_location = -1;
int32_t field_cause_recommendation = -1;
// The upper three of the seven bits that field_cause_value covers, so both are added over one
// octet: cause 102 is 0x66, class 6.
int32_t field_cause_class = -1;
int32_t field_cause_value = -1;
int32_t field_cause_diagnostics = -1;

// Starts octet 3 of the channel identification, where bit 0x10 is the only one without a field.
int32_t field_interface_id_present = -1;
int32_t field_interface_type = -1;
int32_t field_preferred_exclusive = -1;
int32_t field_d_channel = -1;
// Has the mask of the primary rate field below but a different table, because the interface type
// decides what the code means.
int32_t field_channel_selection_basic = -1;
int32_t field_channel_selection_primary = -1;
// Holds seven bits of one octet; a longer identifier shows up as several of these fields.
int32_t field_interface_id = -1;
// Bit 0x10 of octet 3.2, the one that makes the decoder expect a slot map when set.
int32_t field_number_or_map = -1;
int32_t field_channel_type = -1;
// Can occur several times in one element, once for each listed channel.
int32_t field_channel_number = -1;
int32_t field_channel_slot_map = -1;

// Mask 0xC0 includes bit 8, so field_extension must not be added over this octet.
int32_t field_call_state_coding = -1;
int32_t field_call_state = -1;
int32_t field_progress_location = -1;
int32_t field_progress_description = -1;

// A string over the whole content, without mask or table, as is the keypad text.
int32_t field_display_text = -1;
int32_t field_keypad_text = -1;

// With the numbering plan and the extension bit this covers octet 3 of a party number completely.
int32_t field_type_of_number = -1;
int32_t field_numbering_plan = -1;
// Mask 0x60, while screening uses 0x03; the three bits between them are not shown.
int32_t field_presentation = -1;
int32_t field_screening = -1;
// The three digit fields are described alike and differ in label and filter name, so
// decode_party_number can serve all of them.
int32_t field_called_number_digits = -1;
int32_t field_calling_number_digits = -1;
int32_t field_connected_number_digits = -1;

int32_t field_restart_class = -1;
// The six date and time fields are whole octets shown in decimal, which would make a BCD octet
// 0x24 appear as 36.
int32_t field_year = -1;
int32_t field_month = -1;
int32_t field_day = -1;
int32_t field_hour = -1;
int32_t field_minute = -1;
int32_t field_second = -1;

// Subtree ids are registered separately from the field ids, through the list of addresses below
// the table.
int32_t subtree_message = -1;
int32_t subtree_element = -1;

namespace {

constexpr int32_t U8 = FIELD_UINT8;
// Rows of this type give DISPLAY_BITS_8 in the display column, where numeric rows give DEC or HEX.
constexpr int32_t FLAG = FIELD_FLAG;
constexpr int32_t DEC = DISPLAY_DECIMAL;
constexpr int32_t HEX = DISPLAY_HEX;

// A row holds the address of its id, not the value, since the ids are still -1 when the table is
// built. Then come label, filter name, type, display, value table, mask and description. A null
// table leaves the bare number and mask 0 takes the whole field. An id added above without a row
// here would stay at -1.
field_descriptor fields[] = {
    {&field_disc, "Protocol discriminator", "q931.disc", U8, HEX, protocol_discriminator_values, 0,
     "", HOST_MEMBERS},
    {&field_call_ref_len, "Call reference value length", "q931.call_ref_len", U8, DEC, nullptr,
     0x0F, "", HOST_MEMBERS},
    {&field_call_ref_flag, "Call reference flag", "q931.call_ref_flag", FLAG, DISPLAY_BITS_8,
     nullptr, 0x80, "Set when the message is sent to the side that allocated the call reference",
     HOST_MEMBERS},
    {&field_call_ref, "Call reference value", "q931.call_ref", FIELD_UINT32, HEX, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_message_type, "Message type", "q931.message_type", U8, HEX, message_type_values, 0, "",
     HOST_MEMBERS},
    {&field_message_body, "Message content", "q931.message_body", FIELD_BYTES, DISPLAY_NONE,
     nullptr, 0, "", HOST_MEMBERS},

    {&field_ie_id, "Information element", "q931.ie_id", U8, HEX, nullptr, 0, "", HOST_MEMBERS},
    {&field_ie_length, "Length", "q931.ie_length", U8, DEC, nullptr, 0, "", HOST_MEMBERS},
    {&field_codeset, "Codeset", "q931.codeset", U8, DEC, codeset_values, 0, "", HOST_MEMBERS},
    {&field_ie_content, "Content", "q931.ie_content", FIELD_BYTES, DISPLAY_NONE, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_extension, "Extension indicator (last octet)", "q931.extension", FLAG, DISPLAY_BITS_8,
     nullptr, 0x80, "", HOST_MEMBERS},

    {&field_shift_type, "Shift", "q931.shift_type", U8, DEC, shift_type_values, 0x08, "",
     HOST_MEMBERS},
    {&field_shift_codeset, "New codeset", "q931.shift_codeset", U8, DEC, codeset_values, 0x07, "",
     HOST_MEMBERS},
    {&field_congestion_level, "Congestion level", "q931.congestion_level", U8, HEX,
     congestion_level_values, 0x0F, "", HOST_MEMBERS},
    {&field_repeat_indicator, "Repeat indication", "q931.repeat_indicator", U8, HEX,
     repeat_indicator_values, 0x0F, "", HOST_MEMBERS},

    {&field_coding_standard, "Coding standard", "q931.coding_standard", U8, DEC,
     coding_standard_values, 0x60, "", HOST_MEMBERS},
    {&field_bearer_itc, "Information transfer capability", "q931.bearer_itc", U8, HEX,
     transfer_capability_values, 0x1F, "", HOST_MEMBERS},
    {&field_transfer_mode, "Transfer mode", "q931.transfer_mode", U8, DEC, transfer_mode_values,
     0x60, "", HOST_MEMBERS},
    {&field_transfer_rate, "Information transfer rate", "q931.transfer_rate", U8, HEX,
     transfer_rate_values, 0x1F, "", HOST_MEMBERS},
    {&field_rate_multiplier, "Rate multiplier", "q931.rate_multiplier", U8, DEC, nullptr, 0x7F, "",
     HOST_MEMBERS},
    {&field_layer_ident, "Layer identification", "q931.layer_ident", U8, DEC, layer_ident_values,
     0x60, "", HOST_MEMBERS},
    {&field_layer1_protocol, "User information layer 1 protocol", "q931.layer1_protocol", U8, HEX,
     layer1_protocol_values, 0x1F, "", HOST_MEMBERS},
    {&field_sync_async, "Synchronous/asynchronous", "q931.sync_async", U8, DEC, sync_async_values,
     0x40, "", HOST_MEMBERS},
    {&field_negotiation, "Negotiation", "q931.negotiation", U8, DEC, negotiation_values, 0x20, "",
     HOST_MEMBERS},
    {&field_user_rate, "User rate", "q931.user_rate", U8, HEX, user_rate_values, 0x1F, "",
     HOST_MEMBERS},
    {&field_intermediate_rate, "Intermediate rate", "q931.intermediate_rate", U8, DEC,
     intermediate_rate_values, 0x60, "", HOST_MEMBERS},
    {&field_nic_tx, "Network independent clock on transmission", "q931.nic_tx", FLAG,
     DISPLAY_BITS_8, nullptr, 0x10, "", HOST_MEMBERS},
    {&field_nic_rx, "Network independent clock on reception", "q931.nic_rx", FLAG, DISPLAY_BITS_8,
     nullptr, 0x08, "", HOST_MEMBERS},
    {&field_flow_control_tx, "Flow control on transmission", "q931.flow_control_tx", FLAG,
     DISPLAY_BITS_8, nullptr, 0x04, "", HOST_MEMBERS},
    {&field_flow_control_rx, "Flow control on reception", "q931.flow_control_rx", FLAG,
     DISPLAY_BITS_8, nullptr, 0x02, "", HOST_MEMBERS},
    {&field_rate_adaption_header, "Rate adaption header included", "q931.rate_adaption_header",
     FLAG, DISPLAY_BITS_8, nullptr, 0x40, "", HOST_MEMBERS},
    {&field_multiple_frame, "Multiple frame establishment supported", "q931.multiple_frame", FLAG,
     DISPLAY_BITS_8, nullptr, 0x20, "", HOST_MEMBERS},
    {&field_protocol_sensitive, "Protocol sensitive mode", "q931.protocol_sensitive", FLAG,
     DISPLAY_BITS_8, nullptr, 0x10, "", HOST_MEMBERS},
    {&field_lli_negotiation, "Full logical link identifier negotiation", "q931.lli_negotiation",
     FLAG, DISPLAY_BITS_8, nullptr, 0x08, "", HOST_MEMBERS},
    {&field_assignor, "Assignor only", "q931.assignor", FLAG, DISPLAY_BITS_8, nullptr, 0x04, "",
     HOST_MEMBERS},
    {&field_inband_negotiation, "In-band negotiation on logical link zero",
     "q931.inband_negotiation", FLAG, DISPLAY_BITS_8, nullptr, 0x02, "", HOST_MEMBERS},
    {&field_stop_bits, "Number of stop bits", "q931.stop_bits", U8, DEC, stop_bits_values, 0x60, "",
     HOST_MEMBERS},
    {&field_data_bits, "Number of data bits", "q931.data_bits", U8, DEC, data_bits_values, 0x18, "",
     HOST_MEMBERS},
    {&field_parity, "Parity", "q931.parity", U8, DEC, parity_values, 0x07, "", HOST_MEMBERS},
    {&field_duplex, "Mode", "q931.duplex", U8, DEC, duplex_values, 0x40, "", HOST_MEMBERS},
    {&field_modem_type, "Modem type", "q931.modem_type", U8, HEX, nullptr, 0x3F, "", HOST_MEMBERS},
    {&field_layer2_protocol, "User information layer 2 protocol", "q931.layer2_protocol", U8, HEX,
     layer2_protocol_values, 0x1F, "", HOST_MEMBERS},
    {&field_layer3_protocol, "User information layer 3 protocol", "q931.layer3_protocol", U8, HEX,
     layer3_protocol_values, 0x1F, "", HOST_MEMBERS},

    {&field_cause_location, "Location", "q931.cause_location", U8, HEX, location_values, 0x0F, "",
     HOST_MEMBERS},
    {&field_cause_recommendation, "Recommendation", "q931.cause_recommendation", U8, HEX,
     cause_recommendation_values, 0x7F, "", HOST_MEMBERS},
    {&field_cause_class, "Cause class", "q931.cause_class", U8, DEC, cause_class_values, 0x70, "",
     HOST_MEMBERS},
    {&field_cause_value, "Cause value", "q931.cause_value", U8, DEC, cause_values, 0x7F, "",
     HOST_MEMBERS},
    {&field_cause_diagnostics, "Diagnostics", "q931.cause_diagnostics", FIELD_BYTES, DISPLAY_NONE,
     nullptr, 0, "", HOST_MEMBERS},

    {&field_interface_id_present, "Interface identifier present", "q931.interface_id_present", U8,
     DEC, interface_id_present_values, 0x40, "", HOST_MEMBERS},
    {&field_interface_type, "Interface type", "q931.interface_type", U8, DEC, interface_type_values,
     0x20, "", HOST_MEMBERS},
    {&field_preferred_exclusive, "Preferred/exclusive", "q931.preferred_exclusive", U8, DEC,
     preferred_exclusive_values, 0x08, "", HOST_MEMBERS},
    {&field_d_channel, "D-channel indicator", "q931.d_channel", FLAG, DISPLAY_BITS_8, nullptr, 0x04,
     "", HOST_MEMBERS},
    {&field_channel_selection_basic, "Information channel selection",
     "q931.channel_selection_basic", U8, DEC, channel_selection_basic_values, 0x03, "",
     HOST_MEMBERS},
    {&field_channel_selection_primary, "Information channel selection",
     "q931.channel_selection_primary", U8, DEC, channel_selection_primary_values, 0x03, "",
     HOST_MEMBERS},
    {&field_interface_id, "Interface identifier", "q931.interface_id", U8, DEC, nullptr, 0x7F, "",
     HOST_MEMBERS},
    {&field_number_or_map, "Number/map", "q931.number_or_map", U8, DEC, number_or_map_values, 0x10,
     "", HOST_MEMBERS},
    {&field_channel_type, "Channel type", "q931.channel_type", U8, HEX, channel_type_values, 0x0F,
     "", HOST_MEMBERS},
    {&field_channel_number, "Channel number", "q931.channel_number", U8, DEC, nullptr, 0x7F, "",
     HOST_MEMBERS},
    {&field_channel_slot_map, "Slot map", "q931.channel_slot_map", FIELD_BYTES, DISPLAY_NONE,
     nullptr, 0, "", HOST_MEMBERS},

    {&field_call_state_coding, "Coding standard", "q931.call_state_coding", U8, DEC,
     coding_standard_values, 0xC0, "", HOST_MEMBERS},
    {&field_call_state, "Call state", "q931.call_state", U8, DEC, call_state_values, 0x3F, "",
     HOST_MEMBERS},
    {&field_progress_location, "Location", "q931.progress_location", U8, HEX, location_values, 0x0F,
     "", HOST_MEMBERS},
    {&field_progress_description, "Progress description", "q931.progress_description", U8, DEC,
     progress_description_values, 0x7F, "", HOST_MEMBERS},

    {&field_display_text, "Display information", "q931.display_text", FIELD_STRING, DISPLAY_NONE,
     nullptr, 0, "", HOST_MEMBERS},
    {&field_keypad_text, "Keypad facility", "q931.keypad_text", FIELD_STRING, DISPLAY_NONE, nullptr,
     0, "", HOST_MEMBERS},

    {&field_type_of_number, "Type of number", "q931.numbering_type", U8, DEC, type_of_number_values,
     0x70, "", HOST_MEMBERS},
    {&field_numbering_plan, "Numbering plan identification", "q931.numbering_plan", U8, DEC,
     numbering_plan_values, 0x0F, "", HOST_MEMBERS},
    {&field_presentation, "Presentation indicator", "q931.presentation", U8, DEC,
     presentation_values, 0x60, "", HOST_MEMBERS},
    {&field_screening, "Screening indicator", "q931.screening", U8, DEC, screening_values, 0x03, "",
     HOST_MEMBERS},
    {&field_called_number_digits, "Called party number digits", "q931.called_number_digits",
     FIELD_STRING, DISPLAY_NONE, nullptr, 0, "", HOST_MEMBERS},
    {&field_calling_number_digits, "Calling party number digits", "q931.calling_number_digits",
     FIELD_STRING, DISPLAY_NONE, nullptr, 0, "", HOST_MEMBERS},
    {&field_connected_number_digits, "Connected number digits", "q931.connected_number_digits",
     FIELD_STRING, DISPLAY_NONE, nullptr, 0, "", HOST_MEMBERS},

    {&field_restart_class, "Restart class", "q931.restart_class", U8, DEC, restart_class_values,
     0x07, "", HOST_MEMBERS},
    {&field_year, "Year", "q931.date_year", U8, DEC, nullptr, 0, "", HOST_MEMBERS},
    {&field_month, "Month", "q931.date_month", U8, DEC, nullptr, 0, "", HOST_MEMBERS},
    {&field_day, "Day", "q931.date_day", U8, DEC, nullptr, 0, "", HOST_MEMBERS},
    {&field_hour, "Hour", "q931.date_hour", U8, DEC, nullptr, 0, "", HOST_MEMBERS},
    {&field_minute, "Minute", "q931.date_minute", U8, DEC, nullptr, 0, "", HOST_MEMBERS},
    {&field_second, "Second", "q931.date_second", U8, DEC, nullptr, 0, "", HOST_MEMBERS},
};

// Const applies to the pointers, not to the ids they point to, so registration can still write
// through them.
int32_t *const subtrees[] = {&subtree_message, &subtree_element};

}  // namespace

int32_t register_fields() {
  model::Registry &reg = model::registry();
  // Has to come before register_fields, which would otherwise be given -1 as the protocol.
  proto_q931 = reg.register_protocol("Q.931", "Q.931", "q931");
  // The count is taken from the array itself, so a new row needs no change here.
  reg.register_fields(proto_q931, fields, int32_t(std::size(fields)));
  reg.register_subtrees(subtrees, int32_t(std::size(subtrees)));
  return proto_q931;
}

}  // namespace dissectors::q931
