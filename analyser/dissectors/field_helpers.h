// Items the analyser's own decoders add beyond the contract's calls: fields
// whose value is a formatted text (addresses, times), and protocol items.
#pragma once

#include <cstdint>
#include <string_view>

#include "buffer.h"
#include "tree.h"

namespace dissectors {

// A string field whose value is `text` (copied into the packet's arena).
using model::add_text_field;

// The protocol item over [offset, offset + length) with its text replaced by
// `text`, and a subtree opened under it.
host_node *add_protocol_item(host_node *tree, int32_t protocol, host_buffer *b, int32_t offset,
                             int32_t length, int32_t subtree, std::string_view text);

// "aa:bb:cc:dd:ee:ff", "10.0.0.1", "2001:db8::1".
void format_mac(const uint8_t *p, char out[18]);
void format_ipv4(const uint8_t *p, char out[16]);
void format_ipv6(const uint8_t *p, char out[46]);

// A new subtree id from the registry.
int32_t new_subtree_id();

}  // namespace dissectors
