// SCTP (RFC 9260): common header with its CRC32c checked, then every chunk
// of the packet with its type, flags and length.
#include "sctp.h"

#include <cstdio>
#include <string>

#include "crc32c.h"
#include "errors.h"
#include "field_helpers.h"
#include "layers.h"
#include "registry.h"
#include "text_builder.h"

namespace dissectors {
namespace {

// Turns one SCTP packet into tree items and an info text. decode_sctp reads the common header,
// then walks the chunks from offset 12: decode_chunk labels a chunk, slices it out, passes it to
// decode_chunk_value to be shown by type and returns where the next one starts. DATA and I-DATA go
// on to decode_user_data_chunk together with the SctpDirection built from addresses, ports and
// tag. A bounds error inside a chunk's value is caught in decode_chunk, so the walk can go on
// behind it. The ids here start at -1 and are set through register_sctp, which has to run before
// the first packet.
int32_t proto_sctp = -1;
int32_t field_src_port = -1;
int32_t field_dst_port = -1;
int32_t field_verification_tag = -1;
int32_t field_checksum = -1;
int32_t field_checksum_status = -1;
int32_t field_chunk_type = -1;
int32_t field_chunk_flags = -1;
int32_t field_chunk_length = -1;
int32_t field_chunk_padding = -1;
int32_t field_chunk_value = -1;
int32_t field_t_bit = -1;
int32_t field_initiate_tag = -1;
int32_t field_a_rwnd = -1;
int32_t field_outbound_streams = -1;
int32_t field_inbound_streams = -1;
int32_t field_initial_tsn = -1;
int32_t field_cumulative_tsn_ack = -1;
int32_t field_gap_blocks = -1;
int32_t field_duplicate_tsns = -1;
int32_t subtree_sctp = -1;
int32_t subtree_chunk = -1;

// Serves both the chunk type field and chunk_name. The end is marked by the null text, not by the
// value 0, which is also DATA's type; a new row must go above that last one.
const value_string chunk_type_values[] = {
    {0, "DATA"},
    {1, "INIT"},
    {2, "INIT ACK"},
    {3, "SACK"},
    {4, "HEARTBEAT"},
    {5, "HEARTBEAT ACK"},
    {6, "ABORT"},
    {7, "SHUTDOWN"},
    {8, "SHUTDOWN ACK"},
    {9, "ERROR"},
    {10, "COOKIE ECHO"},
    {11, "COOKIE ACK"},
    {12, "ECNE"},
    {13, "CWR"},
    {14, "SHUTDOWN COMPLETE"},
    {15, "AUTH"},
    {64, "I-DATA"},
    {128, "ASCONF ACK"},
    {130, "RE-CONFIG"},
    {132, "PAD"},
    {192, "FORWARD TSN"},
    {193, "ASCONF"},
    {194, "I-FORWARD TSN"},
    {0, nullptr},
};

// Each row ties the address of an id variable to its name, filter key and display. The T-Bit row
// has the mask 0x01, so it picks one bit out of the flags byte it is added on.
field_descriptor sctp_fields[] = {
    {&field_src_port, "Source port", "sctp.srcport", FIELD_UINT16, DISPLAY_DECIMAL, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_dst_port, "Destination port", "sctp.dstport", FIELD_UINT16, DISPLAY_DECIMAL, nullptr,
     0, "", HOST_MEMBERS},
    {&field_verification_tag, "Verification tag", "sctp.verification_tag", FIELD_UINT32,
     DISPLAY_HEX, nullptr, 0, "", HOST_MEMBERS},
    {&field_checksum, "Checksum", "sctp.checksum", FIELD_UINT32, DISPLAY_HEX, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_checksum_status, "Checksum Status", "sctp.checksum.status", FIELD_STRING, DISPLAY_NONE,
     nullptr, 0, "Good, Bad or Unverified", HOST_MEMBERS},
    {&field_chunk_type, "Chunk type", "sctp.chunk_type", FIELD_UINT8, DISPLAY_DECIMAL,
     chunk_type_values, 0, "", HOST_MEMBERS},
    {&field_chunk_flags, "Chunk flags", "sctp.chunk_flags", FIELD_UINT8, DISPLAY_HEX, nullptr, 0,
     "", HOST_MEMBERS},
    {&field_chunk_length, "Chunk length", "sctp.chunk_length", FIELD_UINT16, DISPLAY_DECIMAL,
     nullptr, 0, "", HOST_MEMBERS},
    {&field_chunk_padding, "Chunk padding", "sctp.chunk_padding", FIELD_BYTES, DISPLAY_NONE,
     nullptr, 0, "", HOST_MEMBERS},
    {&field_chunk_value, "Chunk value", "sctp.chunk_value", FIELD_BYTES, DISPLAY_NONE, nullptr, 0,
     "", HOST_MEMBERS},
    {&field_t_bit, "T-Bit", "sctp.chunk_t_bit", FIELD_FLAG, DISPLAY_BITS_8, nullptr, 0x01, "",
     HOST_MEMBERS},
    {&field_initiate_tag, "Initiate tag", "sctp.init_initiate_tag", FIELD_UINT32, DISPLAY_HEX,
     nullptr, 0, "", HOST_MEMBERS},
    {&field_a_rwnd, "Advertised receiver window credit (a_rwnd)", "sctp.a_rwnd", FIELD_UINT32,
     DISPLAY_DECIMAL, nullptr, 0, "", HOST_MEMBERS},
    {&field_outbound_streams, "Number of outbound streams", "sctp.init_nr_out_streams",
     FIELD_UINT16, DISPLAY_DECIMAL, nullptr, 0, "", HOST_MEMBERS},
    {&field_inbound_streams, "Number of inbound streams", "sctp.init_nr_in_streams", FIELD_UINT16,
     DISPLAY_DECIMAL, nullptr, 0, "", HOST_MEMBERS},
    {&field_initial_tsn, "Initial TSN", "sctp.init_initial_tsn", FIELD_UINT32, DISPLAY_DECIMAL,
     nullptr, 0, "", HOST_MEMBERS},
    {&field_cumulative_tsn_ack, "Cumulative TSN ACK", "sctp.cumulative_tsn_ack", FIELD_UINT32,
     DISPLAY_DECIMAL, nullptr, 0, "", HOST_MEMBERS},
    {&field_gap_blocks, "Number of gap acknowledgement blocks", "sctp.sack_number_of_gap_blocks",
     FIELD_UINT16, DISPLAY_DECIMAL, nullptr, 0, "", HOST_MEMBERS},
    {&field_duplicate_tsns, "Number of duplicated TSNs", "sctp.sack_number_of_duplicated_tsns",
     FIELD_UINT16, DISPLAY_DECIMAL, nullptr, 0, "", HOST_MEMBERS},
};

// Scans the table up to its null text. The result is never null, so callers can append or print it
// directly: 3 gives "SACK", 200 gives "UNKNOWN".
const char *chunk_name(uint8_t type) {
  for (const value_string *row = chunk_type_values; row->text; ++row)
    if (row->value == type) return row->text;
  return "UNKNOWN";
}

// The CRC32c of the packet with its checksum field taken as zero; the result
// travels least significant byte first.
void add_checksum(host_node *tree, host_buffer *b) {
  // The CRC runs over the whole packet, so it is skipped when neither of the two fields that show
  // it is kept.
  if (!model::keeps_item(tree, field_checksum) && !model::keeps_item(tree, field_checksum_status))
    return;
  const uint8_t *field = model::buffer_bytes(b, 8, 4);
  // Puts the field together with its first byte lowest: the bytes 78 56 34 12 give 0x12345678,
  // which can be compared with the computed value as it is.
  uint32_t on_wire = uint32_t(field[0]) | (uint32_t(field[1]) << 8) | (uint32_t(field[2]) << 16) |
                     (uint32_t(field[3]) << 24);
  host_node *item = model::tree_add_field(tree, field_checksum, b, 8, 4);
  // The CRC covers the bytes the capture left out as well, so for a cut packet neither "Good" nor
  // "Bad" could be justified.
  if (b->captured < b->reported) {
    model::item_append_text(item, " [unverified: packet not captured whole]");
    add_text_field(tree, field_checksum_status, b, 8, 4, "Unverified");
    return;
  }
  // Stands in for the checksum field, so the packet's own bytes need not be changed or copied: the
  // CRC takes bytes 0-7, then these four, then the packet from byte 12 on.
  static const uint8_t zeros[4] = {0, 0, 0, 0};
  uint32_t state = model::crc32c_init();
  state = model::crc32c_update(state, model::buffer_bytes(b, 0, 8), 8);
  state = model::crc32c_update(state, zeros, 4);
  // The length passed to the CRC has to match what the -1 (up to the end) stands for, hence the 12
  // taken off. A packet that is just the common header adds zero bytes here.
  state = model::crc32c_update(state, model::buffer_bytes(b, 12, -1),
                               std::size_t(model::buffer_length(b) - 12));
  uint32_t computed = model::crc32c_final(state);
  if (computed == on_wire) {
    model::item_append_text(item, " [correct]");
    add_text_field(tree, field_checksum_status, b, 8, 4, "Good");
  } else {
    // Swaps the bytes back into packet order for the text: a computed 0x12345678 is shown as
    // 0x78563412, the order in which a correct field would hold them.
    uint32_t shown = (computed >> 24) | ((computed >> 8) & 0xff00) | ((computed << 8) & 0xff0000) |
                     (computed << 24);
    model::item_append_format(item, " [incorrect, should be 0x%08x]", shown);
    add_text_field(tree, field_checksum_status, b, 8, 4, "Bad");
  }
}

// INIT and INIT ACK share this layout. The offsets count from the chunk's first byte, so its
// 4-byte header is included and the fixed part ends at 20.
void decode_init_chunk(host_buffer *chunk, host_node *item) {
  model::tree_add_field(item, field_initiate_tag, chunk, 4, 4);
  model::tree_add_field(item, field_a_rwnd, chunk, 8, 4);
  model::tree_add_field(item, field_outbound_streams, chunk, 12, 2);
  model::tree_add_field(item, field_inbound_streams, chunk, 14, 2);
  model::tree_add_field(item, field_initial_tsn, chunk, 16, 4);
  // What follows the fixed part is the list of optional parameters, shown as raw bytes; a chunk of
  // exactly 20 bytes gets no such item.
  if (model::buffer_length(chunk) > 20) model::tree_add_field(item, field_chunk_value, chunk, 20, -1);
}

// The two counts in the chunk drive the loops, and both lists share one running offset: 2 gap
// blocks and 1 duplicate lie at 16, 20 and 24, for a chunk of 28 bytes. A count larger than the
// chunk can hold ends in a bounds error, which decode_chunk turns into a malformed item.
void decode_sack_chunk(host_buffer *chunk, host_node *item) {
  model::item_append_format(item, " (Cumulative TSN: %u)", model::buffer_u32be(chunk, 4));
  model::tree_add_field(item, field_cumulative_tsn_ack, chunk, 4, 4);
  model::tree_add_field(item, field_a_rwnd, chunk, 8, 4);
  uint16_t gaps = model::buffer_u16be(chunk, 12);
  uint16_t duplicates = model::buffer_u16be(chunk, 14);
  model::tree_add_field(item, field_gap_blocks, chunk, 12, 2);
  model::tree_add_field(item, field_duplicate_tsns, chunk, 14, 2);
  int32_t offset = 16;
  // Start and end are printed as sent, relative to the cumulative TSN: with a cumulative TSN of
  // 100, a block 2-3 acknowledges TSNs 102 to 103.
  for (uint16_t i = 0; i < gaps; ++i, offset += 4)
    model::tree_add_labelf(item, chunk, offset, 4, "Gap Acknowledgement: %u-%u",
                           model::buffer_u16be(chunk, offset), model::buffer_u16be(chunk, offset + 2));
  for (uint16_t i = 0; i < duplicates; ++i, offset += 4)
    model::tree_add_labelf(item, chunk, offset, 4, "Duplicate TSN: %u",
                           model::buffer_u32be(chunk, offset));
}

// A case that returns has shown the value itself; one that breaks leaves it to the raw bytes at
// the end. A new chunk type with its own decoder must return, or its value appears twice.
void decode_chunk_value(FrameContext &ctx, const SctpDirection &direction, host_buffer *chunk,
                        host_node *item, uint8_t type) {
  switch (type) {
    case 0:
      decode_user_data_chunk(ctx, direction, chunk, item, UserDataKind::data);
      return;
    case 64:
      decode_user_data_chunk(ctx, direction, chunk, item, UserDataKind::idata);
      return;
    case 1:
    case 2:
      decode_init_chunk(chunk, item);
      return;
    case 3:
      decode_sack_chunk(chunk, item);
      return;
    case 7:
      model::tree_add_field(item, field_cumulative_tsn_ack, chunk, 4, 4);
      return;
    case 6:
    // ABORT and SHUTDOWN COMPLETE get their T-Bit from the flags byte at offset 1, then still fall
    // to the raw value below.
    case 14:
      model::tree_add_field(item, field_t_bit, chunk, 1, 1);
      break;
    default:
      break;
  }
  // A bare 4-byte chunk, such as COOKIE ACK, has no value to show.
  if (model::buffer_length(chunk) > 4) model::tree_add_field(item, field_chunk_value, chunk, 4, -1);
}

// One chunk at `offset`; returns the offset of the next one, or -1 to stop.
int32_t decode_chunk(FrameContext &ctx, const SctpDirection &direction, host_buffer *b,
                     host_node *tree, int32_t offset) {
  uint8_t type = model::buffer_u8(b, offset);
  uint16_t length = model::buffer_u16be(b, offset + 2);
  int32_t available = model::buffer_remaining(b, offset);
  if (ctx.shown()) {
    // The names are joined in packet order, as in "SACK, DATA". This relies on decode_sctp
    // clearing the text before the first chunk.
    if (!ctx.transport_info.empty()) ctx.transport_info += ", ";
    ctx.transport_info += chunk_name(type);
  }
  // Keeps the highlighted range between the chunk header and the end of the packet: a length of 2
  // covers 4 bytes, a length of 100 with 60 bytes left covers 60.
  host_node *item = model::tree_add_labelf(tree, b, offset, std::min<int32_t>(std::max<int32_t>(length, 4), available),
                                           "%s chunk", chunk_name(type));
  item = model::item_open_subtree(item, subtree_chunk);
  model::tree_add_field(item, field_chunk_type, b, offset, 1);
  model::tree_add_field(item, field_chunk_flags, b, offset + 1, 1);
  host_node *length_item = model::tree_add_field(item, field_chunk_length, b, offset + 2, 2);
  // A length counts its own 4-byte header. With a length of 0 the next offset would equal this one
  // and the walk would not end, so -1 stops it here.
  if (length < 4) {
    model::item_append_text(length_item, " [bad: less than the chunk header]");
    return -1;
  }
  // The slice lets the chunk decoders count offsets from the chunk's own start.
  host_buffer *chunk = model::buffer_slice(b, offset, length, length);
  try {
    // A chunk that claims more bytes than the packet has (and not because
    // the capture cut it) is broken: its user data is never handed on.
    if (length > available && !ctx.packet->cut_short)
      model::throw_bounds(b, offset, length);
    decode_chunk_value(ctx, direction, chunk, item, type);
  } catch (const model::BoundsError &error) {
    // The damage is noted on this chunk's item alone. The next offset comes from the length field,
    // not from how far decoding got, so later chunks are still reached.
    model::add_malformed_item(item, "SCTP", error);
  }
  // The length field leaves the padding out. A length of 17 needs 3 bytes; for 20 the inner term
  // is 4, and the outer modulo makes it 0.
  int32_t padding = (4 - length % 4) % 4;
  int32_t next = offset + length;
  if (padding && model::buffer_remaining(b, next) > 0) {
    // The packet may end before the padding does, so the item covers what is there, while the
    // returned offset still counts the padding in full.
    int32_t present = std::min(padding, model::buffer_remaining(b, next));
    model::tree_add_field(item, field_chunk_padding, b, next, present);
  }
  return next + padding;
}

}  // namespace

void decode_sctp(FrameContext &ctx, host_buffer *b) {
  ctx.set_protocol("SCTP");
  uint16_t src = model::buffer_u16be(b, 0);
  uint16_t dst = model::buffer_u16be(b, 2);
  uint32_t tag = model::buffer_u32be(b, 4);
  ctx.source_port = src;
  ctx.destination_port = dst;
  // Stays null without a root or when the protocol is not kept. The chunks are walked all the
  // same, because user data has to reach reassembly and the decoders above.
  host_node *tree = nullptr;
  if (ctx.packet->root && ctx.packet->keeps_protocol(proto_sctp)) {
    TextBuilder text;
    text << "Stream Control Transmission Protocol, Src Port: " << int64_t(src)
         << ", Dst Port: " << int64_t(dst);
    tree = add_protocol_item(ctx.packet->root, proto_sctp, b, 0, -1, subtree_sctp, text.text());
    model::tree_add_field(tree, field_src_port, b, 0, 2);
    model::tree_add_field(tree, field_dst_port, b, 2, 2);
    model::tree_add_field(tree, field_verification_tag, b, 4, 4);
    add_checksum(tree, b);
  } else if (!ctx.packet->root) {
    // The checksum is only shown, but a packet too short to hold it ends
    // here with a tree or without one.
    model::check_read(b, 8, 4);
  }
  // Built once and passed to each chunk: the user data code uses it as part of its keys, which
  // keeps the two directions of an association apart.
  SctpDirection direction{ctx.net_source, ctx.net_destination, src, dst, tag};
  ctx.transport_info.clear();
  int32_t offset = 12;
  // Four bytes are the least a chunk header takes, so decode_chunk can read type, flags and length
  // without a further check. A returned -1 ends the walk.
  while (offset >= 0 && model::buffer_remaining(b, offset) >= 4)
    offset = decode_chunk(ctx, direction, b, tree, offset);
  // After a regular end, 1 to 3 bytes may be left over. After a bad chunk length the offset is -1
  // and this label is skipped.
  if (offset >= 0 && model::buffer_remaining(b, offset) > 0)
    model::tree_add_labelf(tree, b, offset, -1, "[%d trailing bytes, too short for a chunk]",
                           model::buffer_remaining(b, offset));
  if (ctx.transport_info.empty()) ctx.transport_info = "SCTP packet without chunks";
}

// The protocol comes first, because its id is what the packet fields and the user data fields are
// registered under.
void register_sctp() {
  model::Registry &reg = model::registry();
  proto_sctp = reg.register_protocol("Stream Control Transmission Protocol", "SCTP", "sctp");
  reg.register_fields(proto_sctp, sctp_fields, int32_t(std::size(sctp_fields)));
  register_sctp_user_data(proto_sctp);
  subtree_sctp = new_subtree_id();
  subtree_chunk = new_subtree_id();
}

}  // namespace dissectors
