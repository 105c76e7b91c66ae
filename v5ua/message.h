// Message entry: columns, protocol item, the layout decision, and the split
// into common header and parameters.
#pragma once

#include "plugin_abi.h"

namespace v5ua {

// The decoder entry the analyser calls for every V5UA payload; tree may be null.
void v5ua_decode_packet(host_buffer *payload, packet_info *pinfo, host_node *tree);

void decode_message(host_buffer *payload, packet_info *pinfo, host_node *message_subtree);

// The common header (8 bytes): info column, header item, draft snapshot.
void decode_common_header(host_buffer *header_view, packet_info *pinfo,
                          host_node *message_subtree);

// Every parameter behind the common header.
void decode_parameters(host_buffer *parameters_view, packet_info *pinfo,
                       host_node *message_subtree);

}  // namespace v5ua
