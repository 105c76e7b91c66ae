// IPv4 (RFC 791): header with options, fragments reassembled.
#include <cstdio>
#include <cstring>

#include "field_helpers.h"
#include "ip_fragments.h"
#include "layers.h"
#include "registry.h"
#include "session.h"
#include "text_builder.h"

namespace dissectors {
namespace {

// Decodes an IPv4 header and passes the payload on by its protocol number. The fixed header is
// read before anything enters the tree, and the addresses go into the context twice, as text for
// the summary and as bytes for the keys. A fragment is put into the session's store, and decoding
// goes on only in the frame that completes the datagram. The protocol names and the payload
// dispatch also serve the IPv6 decoder.
int32_t proto_ip = -1;
int32_t field_version = -1;
int32_t field_header_length = -1;
int32_t field_dsfield = -1;
int32_t field_total_length = -1;
int32_t field_id = -1;
int32_t field_flag_df = -1;
int32_t field_flag_mf = -1;
int32_t field_fragment_offset = -1;
int32_t field_ttl = -1;
int32_t field_protocol = -1;
int32_t field_checksum = -1;
int32_t field_src = -1;
int32_t field_dst = -1;
int32_t field_options = -1;
int32_t field_fragment = -1;
int32_t subtree_ip = -1;

// The null text ends the table, not the value 0, which is a real protocol number in the first row.
const value_string protocol_values[] = {
    {0, "IPv6 Hop-by-Hop Option"},
    {1, "ICMP"},
    {6, "TCP"},
    {17, "UDP"},
    {41, "IPv6"},
    {43, "IPv6 Routing"},
    {44, "IPv6 Fragment"},
    {50, "ESP"},
    {51, "AH"},
    {58, "ICMPv6"},
    {59, "IPv6 No Next Header"},
    {60, "IPv6 Destination Options"},
    {132, "SCTP"},
    {0, nullptr},
};

// Fields that share bytes are told apart by their masks: version and header length in byte 0, the
// two flags and the offset in the 16 bits at offset 6. The offset field shows the raw count of
// 8-byte units, so 185 there means byte 1480.
field_descriptor ip_fields[] = {
    {&field_version, "Version", "ip.version", FIELD_UINT8, DISPLAY_DECIMAL, nullptr, 0xf0, "",
     HOST_MEMBERS},
    {&field_header_length, "Header Length", "ip.hdr_len", FIELD_UINT8, DISPLAY_DECIMAL, nullptr,
     0x0f, "", HOST_MEMBERS},
    {&field_dsfield, "Differentiated Services Field", "ip.dsfield", FIELD_UINT8, DISPLAY_HEX,
     nullptr, 0, "", HOST_MEMBERS},
    {&field_total_length, "Total Length", "ip.len", FIELD_UINT16, DISPLAY_DECIMAL, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_id, "Identification", "ip.id", FIELD_UINT16, DISPLAY_HEX, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_flag_df, "Don't fragment", "ip.flags.df", FIELD_FLAG, DISPLAY_NONE, nullptr, 0x4000,
     "", HOST_MEMBERS},
    {&field_flag_mf, "More fragments", "ip.flags.mf", FIELD_FLAG, DISPLAY_NONE, nullptr, 0x2000,
     "", HOST_MEMBERS},
    {&field_fragment_offset, "Fragment Offset", "ip.frag_offset", FIELD_UINT16, DISPLAY_DECIMAL,
     nullptr, 0x1fff, "", HOST_MEMBERS},
    {&field_ttl, "Time to Live", "ip.ttl", FIELD_UINT8, DISPLAY_DECIMAL, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_protocol, "Protocol", "ip.proto", FIELD_UINT8, DISPLAY_DECIMAL, protocol_values, 0, "",
     HOST_MEMBERS},
    {&field_checksum, "Header Checksum", "ip.checksum", FIELD_UINT16, DISPLAY_HEX, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_src, "Source Address", "ip.src", FIELD_STRING, DISPLAY_NONE, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_dst, "Destination Address", "ip.dst", FIELD_STRING, DISPLAY_NONE, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_options, "Options", "ip.options", FIELD_BYTES, DISPLAY_NONE, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_fragment, "Fragment", "ip.fragment", FIELD_UINT32, DISPLAY_DECIMAL, nullptr, 0,
     "frame of a fragment of this datagram", HOST_MEMBERS},
};

// Writes only the first `length` bytes, while comparing two addresses covers all 16. For IPv4 the
// other 12 must already be zero, which FrameContext::reset sees to; leftovers there would make
// equal addresses differ as keys.
void set_address(NetworkAddress &a, const uint8_t *p, uint8_t length) {
  std::memcpy(a.bytes, p, length);
  a.length = length;
}

}  // namespace

// Never returns null, so callers can print the result with %s.
const char *ip_protocol_name(uint8_t protocol) {
  for (const value_string *row = protocol_values; row->text; ++row)
    if (row->value == protocol) return row->text;
  return "Unknown";
}

// Takes the payload of either IP version, whole or reassembled. A protocol other than SCTP and UDP
// is named in the info and its bytes are shown as data.
void decode_ip_payload(FrameContext &ctx, uint8_t protocol, host_buffer *b) {
  switch (protocol) {
    case 132:
      decode_sctp(ctx, b);
      return;
    case 17:
      decode_udp(ctx, b);
      return;
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "IP protocol %s (%u), not decoded",
                    ip_protocol_name(protocol), protocol);
      ctx.transport_info = text;
      add_data_item(ctx, b, 0);
    }
  }
}

void decode_ipv4(FrameContext &ctx, host_buffer *b) {
  ctx.set_protocol("IPv4");
  // These reads reach to byte 19, so a header cut short raises its bounds error before an item is
  // added. The protocol column is set first so that the malformed mark names IPv4.
  uint8_t version_ihl = model::buffer_u8(b, 0);
  // The low four bits count 4-byte words: 0x45 gives 20 bytes, 0x46 gives 24 with 4 bytes of
  // options.
  int32_t header_length = (version_ihl & 0x0f) * 4;
  uint16_t total_length = model::buffer_u16be(b, 2);
  uint16_t id = model::buffer_u16be(b, 4);
  uint16_t flags_offset = model::buffer_u16be(b, 6);
  uint8_t protocol = model::buffer_u8(b, 9);
  const uint8_t *src = model::buffer_bytes(b, 12, 4);
  const uint8_t *dst = model::buffer_bytes(b, 16, 4);
  char src_text[16], dst_text[16], text[96];
  // The sequential stage skips the formatting. It has no tree either, so the texts left unset here
  // are not read below.
  if (ctx.shown()) {
    format_ipv4(src, src_text);
    format_ipv4(dst, dst_text);
    ctx.source = src_text;
    ctx.destination = dst_text;
  }
  // Needed in every mode, as the fragment key below is built from these bytes.
  set_address(ctx.net_source, src, 4);
  set_address(ctx.net_destination, dst, 4);

  host_node *tree = nullptr;
  if (ctx.packet->root && ctx.packet->keeps_protocol(proto_ip)) {
    TextBuilder item_text;
    item_text << "Internet Protocol Version 4, Src: " << src_text << ", Dst: " << dst_text;
    // The item covers at least the fixed 20 bytes and at most what the buffer holds: a claimed 12
    // becomes 20, and a claimed 60 in a 40-byte buffer becomes 40.
    tree = add_protocol_item(ctx.packet->root, proto_ip, b, 0,
                             std::min(std::max(header_length, 20), model::buffer_length(b)),
                             subtree_ip, item_text.text());
    model::tree_add_field(tree, field_version, b, 0, 1);
    model::item_append_format(model::tree_add_field(tree, field_header_length, b, 0, 1),
                              " (%d bytes)", header_length);
    model::tree_add_field(tree, field_dsfield, b, 1, 1);
    model::tree_add_field(tree, field_total_length, b, 2, 2);
    model::tree_add_field(tree, field_id, b, 4, 2);
    model::tree_add_field(tree, field_flag_df, b, 6, 2);
    model::tree_add_field(tree, field_flag_mf, b, 6, 2);
    model::tree_add_field(tree, field_fragment_offset, b, 6, 2);
    model::tree_add_field(tree, field_ttl, b, 8, 1);
    model::tree_add_field(tree, field_protocol, b, 9, 1);
    model::tree_add_field(tree, field_checksum, b, 10, 2);
    add_text_field(tree, field_src, b, 12, 4, src_text);
    add_text_field(tree, field_dst, b, 16, 4, dst_text);
  }
  // Checked after the fields are added, so that a bad header can still be inspected in the tree.
  // Past this point the payload length cannot be negative. A total length of 0 ends here too,
  // being less than any header length.
  if ((version_ihl >> 4) != 4 || header_length < 20 || total_length < header_length) {
    model::tree_add_labelf(tree, nullptr, 0, 0,
                           "[Bad header: version %u, header length %d, total length %u]",
                           version_ihl >> 4, header_length, total_length);
    ctx.transport_info = "Bad IPv4 header";
    return;
  }
  // The check above leaves 20 to 60 bytes of header, so the options take 4 to 40.
  if (header_length > 20) model::tree_add_field(tree, field_options, b, 20, header_length - 20);

  // The payload is what the total length claims; a frame's Ethernet padding
  // beyond it is not part of it.
  int32_t payload_length = total_length - header_length;
  // With a total length of 40 and a 20-byte header the payload is 20 bytes; in a 46-byte Ethernet
  // payload the last 6 are padding and stay out.
  host_buffer *payload = model::buffer_slice(b, header_length, payload_length, payload_length);
  // The low 13 bits count 8-byte units: 185 is byte 1480, and the largest, 8191, is byte 65528.
  uint32_t fragment_offset = uint32_t(flags_offset & 0x1fff) * 8;
  bool more = flags_offset & 0x2000;
  // The first fragment has offset 0 but the flag set, the last has the flag clear but an offset.
  // Only a datagram with neither is whole.
  if (more || fragment_offset) {
    // The identification alone can repeat between hosts and protocols, so addresses and protocol
    // belong to the key.
    IpFragmentKey key{ctx.net_source, ctx.net_destination, id, protocol};
    host_buffer *whole = add_ip_fragment(ctx, ctx.session->ipv4_fragments, key,
                                         {fragment_offset, more}, payload, tree, "IPv4",
                                         field_fragment);
    // Pieces are still missing, so the transport header is not decoded in this frame; the info
    // describes the fragment instead.
    if (!whole) {
      std::snprintf(text, sizeof text, "Fragmented IP protocol (proto=%s %u, off=%u, ID=%04x)",
                    ip_protocol_name(protocol), protocol, fragment_offset, id);
      ctx.transport_info = text;
      return;
    }
    payload = whole;
  }
  decode_ip_payload(ctx, protocol, payload);
}

void register_ipv4() {
  model::Registry &reg = model::registry();
  proto_ip = reg.register_protocol("Internet Protocol Version 4", "IPv4", "ip");
  reg.register_fields(proto_ip, ip_fields, int32_t(std::size(ip_fields)));
  // Needs the ids that register_fields has just filled in.
  reg.set_form(field_src, model::ValueForm::ipv4);
  reg.set_form(field_dst, model::ValueForm::ipv4);
  subtree_ip = new_subtree_id();
}

}  // namespace dissectors
