// Decoders of the V5.2 layer 3 information elements, one per element group.
// Each decodes the element whose identifier octet is at `element` and returns
// the offset of the next one; the walk has already added the identifier item.
#pragma once

#include <cstdint>

#include "plugin_abi.h"

namespace v5ua {

// Message types 0x00 to 0x0F.
int32_t decode_l3_pstn_element(host_buffer *view, host_node *message_subtree,
                               host_node *message_item, int32_t element);
// Message types 0x10 to 0x1F: control and protection.
int32_t decode_l3_control_element(host_buffer *view, host_node *message_subtree,
                                  host_node *message_item, int32_t element);
// Message types 0x20 to 0x2F.
int32_t decode_l3_bcc_element(host_buffer *view, host_node *message_subtree,
                              host_node *message_item, int32_t element);
// Message types 0x30 to 0x3F.
int32_t decode_l3_link_control_element(host_buffer *view, host_node *message_subtree,
                                       host_node *message_item, int32_t element);

}  // namespace v5ua
