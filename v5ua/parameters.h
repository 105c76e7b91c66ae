// The decoders of single V5UA parameters. Each takes the parameter view (from
// the tag to the end of the padding; the value starts at offset 4), the
// parameter subtree that receives its fields and the parameter item that
// receives its summary.
#pragma once

#include "plugin_abi.h"

namespace v5ua {

using parameter_decoder = void (*)(host_buffer *view, host_node *subtree, host_node *item);

// A parameter whose tag has no decoder: its value as bytes.
void decode_unknown_parameter(host_buffer *view, host_node *subtree, host_node *item);

// Interface and link parameters.
void decode_int_interface_id(host_buffer *view, host_node *subtree, host_node *item);
void decode_text_interface_id(host_buffer *view, host_node *subtree, host_node *item);
void decode_adaptation_layer_id(host_buffer *view, host_node *subtree, host_node *item);
void decode_scn_protocol_id(host_buffer *view, host_node *subtree, host_node *item);
void decode_dlci(host_buffer *view, host_node *subtree, host_node *item);
void decode_int_range_interface_id(host_buffer *view, host_node *subtree, host_node *item);
void decode_link_status(host_buffer *view, host_node *subtree, host_node *item);
void decode_sa_bit_status(host_buffer *view, host_node *subtree, host_node *item);

// Management and status parameters.
void decode_info_string(host_buffer *view, host_node *subtree, host_node *item);
void decode_diagnostic_info(host_buffer *view, host_node *subtree, host_node *item);
void decode_heartbeat_data(host_buffer *view, host_node *subtree, host_node *item);
void decode_asp_reason(host_buffer *view, host_node *subtree, host_node *item);
void decode_traffic_mode_type(host_buffer *view, host_node *subtree, host_node *item);
void decode_error_code(host_buffer *view, host_node *subtree, host_node *item);
void decode_status(host_buffer *view, host_node *subtree, host_node *item);
void decode_release_reason(host_buffer *view, host_node *subtree, host_node *item);
void decode_tei_status(host_buffer *view, host_node *subtree, host_node *item);
void decode_error_reason(host_buffer *view, host_node *subtree, host_node *item);

// Values that a draft-layout tag-1 parameter carries behind its interface
// identifier and DLCI. The error code appends nothing to the item, so it
// does not take one.
void decode_draft_error_code(host_buffer *view, host_node *subtree);
void decode_draft_tei_status(host_buffer *view, host_node *subtree, host_node *item);

}  // namespace v5ua
