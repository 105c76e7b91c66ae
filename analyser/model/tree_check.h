// Structural checks of a decoded tree, for the fuzz targets and the
// regression tests that replay their findings: a tree a writer can walk
// without trusting anything a decoder did.
#pragma once

#include <cstdint>
#include <string>

#include "packet.h"

namespace model {

// "" when the packet's tree is well formed, else what is wrong with the first
// bad item. Items of source 0 must lie within the `frame_length` bytes at
// `frame`. Walks without recursion.
std::string find_tree_fault(const Packet &packet, const uint8_t *frame, int32_t frame_length);

}  // namespace model
