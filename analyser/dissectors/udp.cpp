// UDP (RFC 768), decoded here only as the carrier of SCTP (RFC 6951).
#include <cstdio>

#include "field_helpers.h"
#include "layers.h"
#include "registry.h"

namespace dissectors {
namespace {

constexpr uint16_t SCTP_OVER_UDP_PORT = 9899;

int32_t proto_udp = -1;
int32_t field_src_port = -1;
int32_t field_dst_port = -1;
int32_t field_length = -1;
int32_t field_checksum = -1;
int32_t subtree_udp = -1;

field_descriptor udp_fields[] = {
    {&field_src_port, "Source Port", "udp.srcport", FIELD_UINT16, DISPLAY_DECIMAL, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_dst_port, "Destination Port", "udp.dstport", FIELD_UINT16, DISPLAY_DECIMAL, nullptr,
     0, "", HOST_MEMBERS},
    {&field_length, "Length", "udp.length", FIELD_UINT16, DISPLAY_DECIMAL, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_checksum, "Checksum", "udp.checksum", FIELD_UINT16, DISPLAY_HEX, nullptr, 0, "",
     HOST_MEMBERS},
};

// The handle "sctp" that --decode-as attaches to "udp.port": a port in that
// table makes this layer decode its payload as SCTP. The handle itself is
// only a name for the table; a decoder that calls it gets a note, not SCTP,
// since SCTP is decoded within a frame's layers, not from a bare buffer.
void sctp_by_name(host_buffer *b, packet_info *, host_node *tree) {
  model::tree_add_label(tree, b, 0, 0, "[SCTP is decoded only where IP or UDP carries it]");
}

bool sctp_port(uint16_t src, uint16_t dst) {
  if (src == SCTP_OVER_UDP_PORT || dst == SCTP_OVER_UDP_PORT) return true;
  const model::DispatchTable *by_port = model::registry().find_table("udp.port");
  return by_port && (by_port->lookup(src) || by_port->lookup(dst));
}

}  // namespace

void decode_udp(FrameContext &ctx, host_buffer *b) {
  ctx.set_protocol("UDP");
  uint16_t src = model::buffer_u16be(b, 0);
  uint16_t dst = model::buffer_u16be(b, 2);
  uint16_t length = model::buffer_u16be(b, 4);
  ctx.source_port = src;
  ctx.destination_port = dst;
  char text[96];
  host_node *tree = nullptr;
  if (ctx.packet->root) {
    std::snprintf(text, sizeof text, "User Datagram Protocol, Src Port: %u, Dst Port: %u", src,
                  dst);
    tree = add_protocol_item(ctx.packet->root, proto_udp, b, 0, 8, subtree_udp, text);
    model::tree_add_field(tree, field_src_port, b, 0, 2);
    model::tree_add_field(tree, field_dst_port, b, 2, 2);
    model::tree_add_field(tree, field_length, b, 4, 2);
    model::tree_add_field(tree, field_checksum, b, 6, 2);
  }
  if (length < 8) {
    model::tree_add_labelf(tree, nullptr, 0, 0, "[Bad length %u: less than the header]", length);
    ctx.transport_info = "Bad UDP length";
    return;
  }
  host_buffer *payload = model::buffer_slice(b, 8, length - 8, length - 8);
  if (sctp_port(src, dst)) {
    decode_sctp(ctx, payload);
    return;
  }
  std::snprintf(text, sizeof text, "UDP %u -> %u, not decoded", src, dst);
  ctx.transport_info = text;
  add_data_item(ctx, payload, 0);
}

void register_udp() {
  model::Registry &reg = model::registry();
  proto_udp = reg.register_protocol("User Datagram Protocol", "UDP", "udp");
  reg.register_fields(proto_udp, udp_fields, int32_t(std::size(udp_fields)));
  subtree_udp = new_subtree_id();
  reg.register_dissector("sctp", &sctp_by_name, -1);
}

}  // namespace dissectors
