// Ethernet II and 802.1Q / 802.1ad VLAN tags (QinQ: any number of them).
#include <cstdio>

#include "field_helpers.h"
#include "layers.h"
#include "registry.h"
#include "text_builder.h"

namespace dissectors {
namespace {

// The ids stay -1 until register_ethernet has run. The descriptors below hold the addresses of the
// field ids, which is how registration can fill them in.
int32_t proto_eth = -1;
int32_t field_eth_dst = -1;
int32_t field_eth_src = -1;
int32_t field_eth_type = -1;
int32_t subtree_eth = -1;

int32_t proto_vlan = -1;
int32_t field_vlan_priority = -1;
int32_t field_vlan_dei = -1;
int32_t field_vlan_id = -1;
int32_t field_vlan_type = -1;
int32_t subtree_vlan = -1;

// Supplies texts for display and does not steer decoding: ARP has a name here, yet
// decode_ethertype shows it as plain data. The entry with the null text ends the list.
const value_string ethertype_values[] = {
    {0x0800, "IPv4"},
    {0x86dd, "IPv6"},
    {0x8100, "802.1Q Virtual LAN"},
    {0x88a8, "802.1ad Provider Bridge (Q-in-Q)"},
    {0x9100, "VLAN tag (Q-in-Q)"},
    {0x0806, "ARP"},
    {0, nullptr},
};

field_descriptor eth_fields[] = {
    {&field_eth_dst, "Destination", "eth.dst", FIELD_STRING, DISPLAY_NONE, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_eth_src, "Source", "eth.src", FIELD_STRING, DISPLAY_NONE, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_eth_type, "Type", "eth.type", FIELD_UINT16, DISPLAY_HEX, ethertype_values, 0, "",
     HOST_MEMBERS},
};

// The first three masks split one 16-bit word without overlap: 3 bits, 1 bit and 12 bits. The last
// field has no mask because it fills its own two bytes.
field_descriptor vlan_fields[] = {
    {&field_vlan_priority, "Priority", "vlan.priority", FIELD_UINT16, DISPLAY_DECIMAL, nullptr,
     0xe000, "", HOST_MEMBERS},
    {&field_vlan_dei, "DEI", "vlan.dei", FIELD_FLAG, DISPLAY_NONE, nullptr, 0x1000, "",
     HOST_MEMBERS},
    {&field_vlan_id, "ID", "vlan.id", FIELD_UINT16, DISPLAY_DECIMAL, nullptr, 0x0fff, "",
     HOST_MEMBERS},
    {&field_vlan_type, "Type", "vlan.etype", FIELD_UINT16, DISPLAY_HEX, ethertype_values, 0, "",
     HOST_MEMBERS},
};

// A type added here makes decode_ethertype strip four more bytes, so it must belong to a tag with
// the same layout.
bool is_vlan_tag(uint16_t type) { return type == 0x8100 || type == 0x88a8 || type == 0x9100; }

// One 802.1Q tag; returns the type it carries.
uint16_t decode_vlan_tag(FrameContext &ctx, host_buffer *b) {
  // The buffer starts just after the type that announced the tag, so the control word comes first
  // and the next type second. Both are read outside the tree block because the caller needs the
  // inner type even when no tree is built.
  uint16_t tci = model::buffer_u16be(b, 0);
  uint16_t inner = model::buffer_u16be(b, 2);
  if (ctx.packet->root && ctx.packet->keeps_protocol(proto_vlan)) {
    char text[96];
    // For the control word 0xa064 this prints PRI 5, DEI 0 and ID 100.
    std::snprintf(text, sizeof text, "802.1Q Virtual LAN, PRI: %u, DEI: %u, ID: %u", tci >> 13,
                  (tci >> 12) & 1u, tci & 0x0fffu);
    host_node *tree = add_protocol_item(ctx.packet->root, proto_vlan, b, 0, 4, subtree_vlan, text);
    // Three fields cover the same two bytes, and their masks pick out the bits.
    model::tree_add_field(tree, field_vlan_priority, b, 0, 2);
    model::tree_add_field(tree, field_vlan_dei, b, 0, 2);
    model::tree_add_field(tree, field_vlan_id, b, 0, 2);
    model::tree_add_field(tree, field_vlan_type, b, 2, 2);
  }
  return inner;
}

}  // namespace

// Expects b to start right after the type field. With the types 0x88a8, 0x8100 and 0x0800 in a
// row, the loop runs twice, moves b on by 8 bytes and hands the rest to decode_ipv4.
void decode_ethertype(FrameContext &ctx, uint16_t type, host_buffer *b) {
  // A loop, not a call per tag: a frame may stack tags by the ten thousand.
  while (is_vlan_tag(type)) {
    type = decode_vlan_tag(ctx, b);
    b = model::buffer_slice(b, 4, -1, -1);
  }
  if (type == 0x0800) {
    decode_ipv4(ctx, b);
  } else if (type == 0x86dd) {
    decode_ipv6(ctx, b);
  } else {
    char text[48];
    std::snprintf(text, sizeof text, "Ethernet type 0x%04x", type);
    ctx.transport_info = text;
    add_data_item(ctx, b, 0);
  }
}

void decode_ethernet(FrameContext &ctx, host_buffer *b) {
  ctx.set_protocol("Ethernet");
  char dst[18], src[18];
  const uint8_t *dst_bytes = model::buffer_bytes(b, 0, 6);
  const uint8_t *src_bytes = model::buffer_bytes(b, 6, 6);
  uint16_t type = model::buffer_u16be(b, 12);
  if (ctx.shown()) {
    format_mac(dst_bytes, dst);
    format_mac(src_bytes, src);
    ctx.source = src;
    ctx.destination = dst;
  }
  if (ctx.packet->root && ctx.packet->keeps_protocol(proto_eth)) {
    TextBuilder text;
    text << "Ethernet II, Src: " << src << ", Dst: " << dst;
    host_node *tree =
        add_protocol_item(ctx.packet->root, proto_eth, b, 0, 14, subtree_eth, text.text());
    add_text_field(tree, field_eth_dst, b, 0, 6, dst);
    add_text_field(tree, field_eth_src, b, 6, 6, src);
    model::tree_add_field(tree, field_eth_type, b, 12, 2);
  }
  // Up to 1500 the field is an IEEE 802.3 payload length, not a type. The return keeps that length
  // from being looked up as a type, and the data item starts after the 14 header bytes.
  if (type <= 1500) {
    ctx.transport_info = "IEEE 802.3 frame, not decoded";
    add_data_item(ctx, b, 14);
    return;
  }
  decode_ethertype(ctx, type, model::buffer_slice(b, 14, -1, -1));
}

// The order matters: fields are registered under the protocol id just obtained, and set_form needs
// field ids that register_fields has already set. std::size counts the descriptors, so those
// arrays need no end entry.
void register_ethernet() {
  model::Registry &reg = model::registry();
  proto_eth = reg.register_protocol("Ethernet", "Ethernet", "eth");
  reg.register_fields(proto_eth, eth_fields, int32_t(std::size(eth_fields)));
  reg.set_form(field_eth_dst, model::ValueForm::ethernet);
  reg.set_form(field_eth_src, model::ValueForm::ethernet);
  subtree_eth = new_subtree_id();
  proto_vlan = reg.register_protocol("802.1Q Virtual LAN", "VLAN", "vlan");
  reg.register_fields(proto_vlan, vlan_fields, int32_t(std::size(vlan_fields)));
  subtree_vlan = new_subtree_id();
}

}  // namespace dissectors
