// The parameter walk. Parameters are not decoded yet: the walk lands with
// the parameter decoders.
#include "message.h"

namespace v5ua {

void decode_parameters(host_buffer *, packet_info *, host_node *) {}

}  // namespace v5ua
