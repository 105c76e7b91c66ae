// IPv4 and IPv6 fragment reassembly: both keep byte ranges by offset.
#pragma once

#include <cstdint>

#include "frame_context.h"
#include "session.h"

namespace dissectors {

struct IpFragment {
  uint32_t offset = 0;  // in bytes
  bool more = false;    // more fragments follow
};

// Adds a fragment's bytes to its datagram. Returns the whole datagram's
// payload as a new data source in the frame that completes it, null before
// then. Adds the fragment's and the reassembly's items under `tree`.
host_buffer *add_ip_fragment(FrameContext &ctx, PieceStore<IpFragmentKey> &store,
                             const IpFragmentKey &key, const IpFragment &fragment,
                             host_buffer *payload, host_node *tree, const char *version,
                             int32_t fragment_field);

// "10.0.0.1" or "2001:db8::1".
std::string address_text(const NetworkAddress &address);

}  // namespace dissectors
