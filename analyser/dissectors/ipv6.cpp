// IPv6 (RFC 8200): fixed header, extension headers, fragments reassembled.
#include <cstdio>
#include <cstring>

#include "field_helpers.h"
#include "ip_fragments.h"
#include "layers.h"
#include "registry.h"
#include "session.h"

namespace dissectors {
namespace {

// Decodes the fixed 40-byte IPv6 header, walks the chain of extension headers behind it and gives
// what follows to decode_ip_payload. A fragment header sends the walk through the session's
// fragment store: it resumes in the reassembled payload, or ends for this frame while pieces are
// missing. The addresses must be in the context before the walk, as they are part of the fragment
// key. The tree may be null throughout; the walk reads the same header bytes either way.
int32_t proto_ipv6 = -1;
int32_t field_version = -1;
int32_t field_traffic_class = -1;
int32_t field_flow_label = -1;
int32_t field_payload_length = -1;
int32_t field_next_header = -1;
int32_t field_hop_limit = -1;
int32_t field_src = -1;
int32_t field_dst = -1;
int32_t field_extension_length = -1;
int32_t field_fragment_offset = -1;
int32_t field_fragment_more = -1;
int32_t field_fragment_id = -1;
int32_t field_fragment = -1;
int32_t subtree_ipv6 = -1;
int32_t subtree_extension = -1;

// Version, traffic class and flow label share the first 32-bit word, and their masks cut it into
// 4, 8 and 20 bits: 0x60000000 is version 6 with the other two zero.
field_descriptor ipv6_fields[] = {
    {&field_version, "Version", "ipv6.version", FIELD_UINT32, DISPLAY_DECIMAL, nullptr, 0xf0000000,
     "", HOST_MEMBERS},
    {&field_traffic_class, "Traffic Class", "ipv6.tclass", FIELD_UINT32, DISPLAY_HEX, nullptr,
     0x0ff00000, "", HOST_MEMBERS},
    {&field_flow_label, "Flow Label", "ipv6.flow", FIELD_UINT32, DISPLAY_HEX, nullptr, 0x000fffff,
     "", HOST_MEMBERS},
    {&field_payload_length, "Payload Length", "ipv6.plen", FIELD_UINT16, DISPLAY_DECIMAL, nullptr,
     0, "", HOST_MEMBERS},
    {&field_next_header, "Next Header", "ipv6.nxt", FIELD_UINT8, DISPLAY_DECIMAL, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_hop_limit, "Hop Limit", "ipv6.hlim", FIELD_UINT8, DISPLAY_DECIMAL, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_src, "Source Address", "ipv6.src", FIELD_STRING, DISPLAY_NONE, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_dst, "Destination Address", "ipv6.dst", FIELD_STRING, DISPLAY_NONE, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_extension_length, "Length", "ipv6.ext_len", FIELD_UINT8, DISPLAY_DECIMAL, nullptr, 0,
     "", HOST_MEMBERS},
    {&field_fragment_offset, "Offset", "ipv6.fragment.offset", FIELD_UINT16, DISPLAY_DECIMAL,
     nullptr, 0xfff8, "", HOST_MEMBERS},
    {&field_fragment_more, "More Fragments", "ipv6.fragment.more", FIELD_FLAG, DISPLAY_NONE,
     nullptr, 0x0001, "", HOST_MEMBERS},
    {&field_fragment_id, "Identification", "ipv6.fragment.id", FIELD_UINT32, DISPLAY_HEX, nullptr,
     0, "", HOST_MEMBERS},
    {&field_fragment, "Fragment", "ipv6.fragment", FIELD_UINT32, DISPLAY_DECIMAL, nullptr, 0,
     "frame of a fragment of this datagram", HOST_MEMBERS},
};

// The headers the walk can step over. ESP (50) is not among them, so it ends the walk and is shown
// as an undecoded protocol.
bool is_extension_header(uint8_t next) {
  return next == 0 || next == 43 || next == 44 || next == 51 || next == 60;
}

// Reassembles a fragment; returns the reassembled payload, or null.
host_buffer *decode_fragment_header(FrameContext &ctx, host_buffer *b, int32_t offset,
                                    host_node *item, uint8_t next) {
  // Both values are read before items are added, so a header cut short raises its bounds error
  // first. The item for the header itself is already there, added by decode_extensions.
  uint16_t offset_flags = model::buffer_u16be(b, offset + 2);
  uint32_t id = model::buffer_u32be(b, offset + 4);
  model::tree_add_field(item, field_fragment_offset, b, offset + 2, 2);
  model::tree_add_field(item, field_fragment_more, b, offset + 2, 2);
  model::tree_add_field(item, field_fragment_id, b, offset + 4, 4);
  // The upper 13 bits count 8-byte units, so clearing the low three gives the offset in bytes
  // without a shift: 0x05a9 is byte 1448 with more fragments to follow.
  IpFragment fragment{uint32_t(offset_flags & 0xfff8), bool(offset_flags & 1)};
  // From behind the 8-byte fragment header to the end of the buffer.
  host_buffer *payload = model::buffer_slice(b, offset + 8, -1, -1);
  if (!fragment.more && fragment.offset == 0) return payload;  // an atomic fragment
  // IPv6 matches fragments by addresses and identification alone, so the protocol part of the key
  // is a constant 0. Filling in the next header would make the key stricter than the protocol's
  // rule.
  IpFragmentKey key{ctx.net_source, ctx.net_destination, id, 0};
  host_buffer *whole = add_ip_fragment(ctx, ctx.session->ipv6_fragments, key, fragment, payload,
                                       item, "IPv6", field_fragment);
  // The frame's info then describes the fragment, and the null returned below tells
  // decode_extensions to stop.
  if (!whole) {
    char text[96];
    std::snprintf(text, sizeof text, "IPv6 fragment (nxt=%s %u, off=%u, ID=0x%08x)",
                  ip_protocol_name(next), next, fragment.offset, id);
    ctx.transport_info = text;
  }
  return whole;
}

// Walks the extension headers from `next` on, then decodes the payload.
void decode_extensions(FrameContext &ctx, host_node *tree, uint8_t next, host_buffer *b) {
  // Counts from the start of the current `b`, which changes when a fragment header is passed.
  int32_t offset = 0;
  while (is_extension_header(next)) {
    // Read before `b` can change below, as it describes what follows this header. A chain that
    // runs past the end of the buffer stops here with a bounds error.
    uint8_t following = model::buffer_u8(b, offset);
    // A length field of 1 means 16 bytes in a routing header, and 4 means 24 bytes in an AH. The
    // fragment header has a fixed size and its second byte is not a length. Even a field of 0
    // gives 8 bytes, so each header that is stepped over moves the walk forward.
    uint8_t length_field = model::buffer_u8(b, offset + 1);
    // AH counts 4-byte words less 2; the others 8-byte words less 1.
    int32_t length = next == 44 ? 8 : next == 51 ? (length_field + 2) * 4 : (length_field + 1) * 8;
    // The claimed length may reach past the buffer, so the item is limited to the bytes that
    // remain. The walk itself still advances by the claimed length.
    host_node *item = model::tree_add_labelf(tree, b, offset, std::min(length, model::buffer_remaining(b, offset)),
                                             "%s Header, Next Header: %s (%u)",
                                             ip_protocol_name(next), ip_protocol_name(following),
                                             following);
    item = model::item_open_subtree(item, subtree_extension);
    model::tree_add_field(item, field_next_header, b, offset, 1);
    if (next == 44) {
      host_buffer *rest = decode_fragment_header(ctx, b, offset, item, following);
      if (!rest) return;
      // The new buffer begins right behind the fragment header, whether it is a slice of this
      // frame or the reassembled bytes, so the offset starts again at 0.
      b = rest;
      offset = 0;
    } else {
      model::tree_add_field(item, field_extension_length, b, offset + 1, 1);
      offset += length;
    }
    next = following;
  }
  if (next == 59) return;  // no next header
  // Whatever is left after the last extension header is the payload; the enclosing slice has
  // already left out any padding of the frame.
  decode_ip_payload(ctx, next, model::buffer_slice(b, offset, -1, -1));
}

}  // namespace

void decode_ipv6(FrameContext &ctx, host_buffer *b) {
  ctx.set_protocol("IPv6");
  // The reads down to the destination address touch bytes up to 39, so from there on the whole
  // fixed header is known to be present.
  uint16_t payload_length = model::buffer_u16be(b, 4);
  uint8_t next = model::buffer_u8(b, 6);
  const uint8_t *src = model::buffer_bytes(b, 8, 16);
  const uint8_t *dst = model::buffer_bytes(b, 24, 16);
  char src_text[46], dst_text[46], text[160];
  // Left unformatted in the sequential stage, which has no tree and so does not use the texts
  // further down.
  if (ctx.shown()) {
    format_ipv6(src, src_text);
    format_ipv6(dst, dst_text);
    ctx.source = src_text;
    ctx.destination = dst_text;
  }
  // An IPv6 address fills all 16 bytes, so nothing of an earlier address can remain in the key.
  std::memcpy(ctx.net_source.bytes, src, 16);
  ctx.net_source.length = 16;
  std::memcpy(ctx.net_destination.bytes, dst, 16);
  ctx.net_destination.length = 16;

  host_node *tree = nullptr;
  if (ctx.packet->root && ctx.packet->keeps_protocol(proto_ipv6)) {
    std::snprintf(text, sizeof text, "Internet Protocol Version 6, Src: %s, Dst: %s", src_text,
                  dst_text);
    // Always 40 bytes, as the fixed header has no options; extension headers get items of their
    // own under this one.
    tree = add_protocol_item(ctx.packet->root, proto_ipv6, b, 0, 40, subtree_ipv6, text);
    model::tree_add_field(tree, field_version, b, 0, 4);
    model::tree_add_field(tree, field_traffic_class, b, 0, 4);
    model::tree_add_field(tree, field_flow_label, b, 0, 4);
    model::tree_add_field(tree, field_payload_length, b, 4, 2);
    model::tree_add_field(tree, field_next_header, b, 6, 1);
    model::tree_add_field(tree, field_hop_limit, b, 7, 1);
    add_text_field(tree, field_src, b, 8, 16, src_text);
    add_text_field(tree, field_dst, b, 24, 16, dst_text);
  }
  // The payload length does not count the fixed header but does count the extension headers: with
  // a value of 100 the slice covers bytes 40 to 139, and bytes after that are not decoded.
  decode_extensions(ctx, tree, next, model::buffer_slice(b, 40, payload_length, payload_length));
}

void register_ipv6() {
  model::Registry &reg = model::registry();
  proto_ipv6 = reg.register_protocol("Internet Protocol Version 6", "IPv6", "ipv6");
  reg.register_fields(proto_ipv6, ipv6_fields, int32_t(std::size(ipv6_fields)));
  // The address ids exist only after register_fields, so the forms are set after it.
  reg.set_form(field_src, model::ValueForm::ipv6);
  reg.set_form(field_dst, model::ValueForm::ipv6);
  subtree_ipv6 = new_subtree_id();
  // One id serves all extension headers, separate from that of the IPv6 item.
  subtree_extension = new_subtree_id();
}

}  // namespace dissectors
