// Value tables of the V5UA message layer; each ends at the pair whose text is null.
#pragma once

#include "plugin_abi.h"

namespace v5ua {

// The arrays are declared without a bound, so sizeof and range-based for do not work on them
// outside values.cpp; the null text is the only end a reader can find.
extern const value_string version_values[];
extern const value_string msg_class_values[];
extern const value_string msg_class_type_values[];
extern const value_string parameter_tag_values[];
// The caller picks the table for the layout, as decode_parameter does; nothing in the table itself
// tells draft from standard.
extern const value_string parameter_tag_draft_values[];
extern const value_string efa_values[];
extern const value_string link_status_values[];
extern const value_string sa_bit_values[];
extern const value_string error_code_values[];
extern const value_string draft_error_code_values[];
extern const value_string status_type_values[];
extern const value_string status_type_id_values[];
extern const value_string tei_status_values[];
extern const value_string tei_draft_status_values[];
extern const value_string asp_reason_values[];
extern const value_string traffic_mode_type_values[];
extern const value_string release_reason_values[];
extern const value_string error_reason_values[];

}  // namespace v5ua
