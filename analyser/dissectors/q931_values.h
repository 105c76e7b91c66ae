// Value tables of ITU-T Q.931 (with the ETSI EN 300 403 additions in use on
// V5.2 ISDN ports). Each table ends with the pair whose text is null.
#pragma once

#include <cstdint>

#include "plugin_abi.h"

namespace dissectors::q931 {

// A const array at namespace scope is private to its source file unless an extern declaration was
// seen first. The definitions carry no extern of their own, so q931_values.cpp must keep including
// this header or the tables will not link. The arrays have no bound here, so users cannot take
// their size and must rely on the closing row.
extern const value_string protocol_discriminator_values[];
extern const value_string message_type_values[];
extern const value_string codeset_values[];
extern const value_string shift_type_values[];
extern const value_string congestion_level_values[];
extern const value_string repeat_indicator_values[];

// Single-octet information elements of codeset 0.
extern const value_string single_octet_element_values[];

// Variable-length information elements of codeset 0.
extern const value_string information_element_values[];

// The cause class is derived from the cause value, so one value serves two of these tables.
extern const value_string coding_standard_values[];
extern const value_string location_values[];
extern const value_string cause_recommendation_values[];
extern const value_string cause_class_values[];
extern const value_string cause_values[];

// Bearer capability tables; the layer number chooses among the three protocol tables.
extern const value_string transfer_capability_values[];
extern const value_string transfer_mode_values[];
extern const value_string transfer_rate_values[];
extern const value_string layer_ident_values[];
extern const value_string layer1_protocol_values[];
extern const value_string sync_async_values[];
extern const value_string negotiation_values[];
extern const value_string user_rate_values[];
extern const value_string intermediate_rate_values[];
extern const value_string stop_bits_values[];
extern const value_string data_bits_values[];
extern const value_string parity_values[];
extern const value_string duplex_values[];
extern const value_string layer2_protocol_values[];
extern const value_string layer3_protocol_values[];

// Channel identification tables; the interface type chooses between the basic and primary
// selection tables.
extern const value_string interface_id_present_values[];
extern const value_string interface_type_values[];
extern const value_string preferred_exclusive_values[];
extern const value_string channel_selection_basic_values[];
extern const value_string channel_selection_primary_values[];
extern const value_string number_or_map_values[];
extern const value_string channel_type_values[];

extern const value_string call_state_values[];
extern const value_string progress_description_values[];

// Each of these keys fills part of an octet, so mask and shift before looking it up.
extern const value_string type_of_number_values[];
extern const value_string numbering_plan_values[];
extern const value_string presentation_values[];
extern const value_string screening_values[];

extern const value_string restart_class_values[];

// The first text for `value`, or null.
const char *value_text(const value_string *table, uint32_t value);

}  // namespace dissectors::q931
