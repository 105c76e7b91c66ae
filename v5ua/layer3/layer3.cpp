// Layer 3 content is not decoded yet; it lands with the element decoders.
#include "layer3.h"

namespace v5ua {

void decode_layer3(host_buffer *, host_node *, host_node *, packet_info *) {}

}  // namespace v5ua
