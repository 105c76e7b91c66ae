// Linux cooked captures ("any" device): the v1 and v2 pseudo headers.
#include <cstdio>

#include "field_helpers.h"
#include "layers.h"
#include "registry.h"

namespace dissectors {
namespace {

// Decodes the two pseudo headers of Linux cooked captures and passes the rest of the frame to
// decode_ethertype with the protocol number found there. The versions hold much the same values at
// different places and widths: v1 takes 16 bytes with the protocol last, v2 takes 20 with the
// protocol first and an interface index added. Both share one protocol id, one set of fields and
// one subtree id, set through register_linux_cooked.
int32_t proto_sll = -1;
int32_t field_packet_type = -1;
int32_t field_hardware_type = -1;
int32_t field_address_length = -1;
int32_t field_source = -1;
int32_t field_protocol = -1;
int32_t field_interface = -1;
int32_t subtree_sll = -1;

const value_string packet_type_values[] = {
    {0, "Unicast to us"},
    {1, "Broadcast"},
    {2, "Multicast"},
    {3, "Unicast to another host"},
    {4, "Sent by us"},
    {0, nullptr},
};

// The packet type and address length are declared with the 16-bit width they have in v1; the
// interface index is only added for v2.
field_descriptor sll_fields[] = {
    {&field_packet_type, "Packet type", "sll.pkttype", FIELD_UINT16, DISPLAY_DECIMAL,
     packet_type_values, 0, "", HOST_MEMBERS},
    {&field_hardware_type, "Link-layer address type", "sll.hatype", FIELD_UINT16, DISPLAY_DECIMAL,
     nullptr, 0, "", HOST_MEMBERS},
    {&field_address_length, "Link-layer address length", "sll.halen", FIELD_UINT16,
     DISPLAY_DECIMAL, nullptr, 0, "", HOST_MEMBERS},
    {&field_source, "Source", "sll.src", FIELD_BYTES, DISPLAY_NONE, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_protocol, "Protocol", "sll.etype", FIELD_UINT16, DISPLAY_HEX, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_interface, "Interface index", "sll.ifindex", FIELD_UINT32, DISPLAY_DECIMAL, nullptr,
     0, "", HOST_MEMBERS},
};

// The source address field is 8 bytes; only `length` of them are the address.
void add_source(host_node *tree, host_buffer *b, int32_t offset, uint32_t length) {
  // An Ethernet address of length 6 leaves the 2 padding bytes out, while a claimed length of 20
  // is held to the 8 bytes there are.
  model::tree_add_field(tree, field_source, b, offset, int32_t(std::min<uint32_t>(length, 8)));
}

}  // namespace

void decode_linux_cooked(FrameContext &ctx, host_buffer *b) {
  ctx.set_protocol("SLL");
  uint16_t protocol = model::buffer_u16be(b, 14);
  uint16_t address_length = model::buffer_u16be(b, 4);
  // The header is 16 bytes whatever the address length says: the address area always takes bytes 6
  // to 13, and the protocol follows at 14.
  host_node *tree = add_protocol_item(ctx.packet->root, proto_sll, b, 0, 16, subtree_sll,
                                      "Linux cooked capture v1");
  model::tree_add_field(tree, field_packet_type, b, 0, 2);
  model::tree_add_field(tree, field_hardware_type, b, 2, 2);
  model::tree_add_field(tree, field_address_length, b, 4, 2);
  add_source(tree, b, 6, address_length);
  model::tree_add_field(tree, field_protocol, b, 14, 2);
  decode_ethertype(ctx, protocol, model::buffer_slice(b, 16, -1, -1));
}

void decode_linux_cooked_v2(FrameContext &ctx, host_buffer *b) {
  ctx.set_protocol("SLL2");
  uint16_t protocol = model::buffer_u16be(b, 0);
  uint8_t address_length = model::buffer_u8(b, 11);
  host_node *tree = add_protocol_item(ctx.packet->root, proto_sll, b, 0, 20, subtree_sll,
                                      "Linux cooked capture v2");
  model::tree_add_field(tree, field_protocol, b, 0, 2);
  model::tree_add_field(tree, field_interface, b, 4, 4);
  model::tree_add_field(tree, field_hardware_type, b, 8, 2);
  // In v2 these two values are single bytes, narrower than their declared fields, so each value is
  // read here and handed over.
  model::tree_add_field_value(tree, field_packet_type, b, 10, 1, model::buffer_u8(b, 10));
  model::tree_add_field_value(tree, field_address_length, b, 11, 1, address_length);
  // The address area takes bytes 12 to 19, which puts the payload at 20.
  add_source(tree, b, 12, address_length);
  decode_ethertype(ctx, protocol, model::buffer_slice(b, 20, -1, -1));
}

void register_linux_cooked() {
  model::Registry &reg = model::registry();
  proto_sll = reg.register_protocol("Linux cooked capture", "SLL", "sll");
  reg.register_fields(proto_sll, sll_fields, int32_t(std::size(sll_fields)));
  subtree_sll = new_subtree_id();
}

}  // namespace dissectors
