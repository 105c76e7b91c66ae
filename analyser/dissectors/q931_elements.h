// Decoders of the contents of Q.931 variable-length information elements.
#pragma once

#include <cstdint>

#include "buffer.h"
#include "tree.h"

namespace dissectors::q931 {

// A decoder of one element's contents: `content` holds exactly the octets
// its length octet counts, `tree` is the element's subtree and `item` the
// element's item, which gets a short summary appended. Returns the position
// behind the octets it decoded. Reads past the content throw a bounds error:
// the element was shorter than its fields.
using element_decoder = int32_t (*)(host_buffer *content, host_node *tree, host_node *item);

// The decoder of a codeset 0 element, or null when it is shown raw.
element_decoder find_element_decoder(uint8_t identifier);

}  // namespace dissectors::q931
