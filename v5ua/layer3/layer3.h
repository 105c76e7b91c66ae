// The layer 3 content of a V5UA message: V5.2 layer 3 messages are decoded
// here, anything else goes to the analyser's Q.931 decoder.
#pragma once

#include "plugin_abi.h"

namespace v5ua {

// Items go to message_subtree; parameter_item only gets the hand-off's byte count.
void decode_layer3(host_buffer *view, host_node *message_subtree, host_node *parameter_item,
                   packet_info *pinfo);

}  // namespace v5ua
