// SCTP user data: DATA and I-DATA chunks, reassembly of fragmented user
// messages per direction and stream, and the hand-off of each complete
// message to the decoder its payload protocol identifier or port selects.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "field_helpers.h"
#include "ip_fragments.h"
#include "registry.h"
#include "sctp.h"
#include "session.h"
#include "text_builder.h"

namespace dissectors {
namespace {

// Decodes SCTP user data and puts fragmented messages back together. decode_user_data_chunk fills
// the tree and hands whole messages to a decoder, while record_user_data does just the session's
// part from raw bytes. Both first ask delivered_before whether the data was seen already, then
// send an unseen fragment through fragment_step. The Session holds the shared state: pieces still
// waiting, and TSNs or message keys already delivered. The two paths have to put the same
// questions to it in the same order, so a change to one of them needs its match in the other.
int32_t field_flag_i = -1;
int32_t field_flag_u = -1;
int32_t field_flag_b = -1;
int32_t field_flag_e = -1;
int32_t field_tsn = -1;
int32_t field_sid = -1;
int32_t field_ssn = -1;
int32_t field_reserved = -1;
int32_t field_mid = -1;
int32_t field_fsn = -1;
int32_t field_ppid = -1;
int32_t field_user_data = -1;
int32_t field_fragment = -1;
int32_t field_reassembled_length = -1;
int32_t field_retransmission_of = -1;

// Names for display; which decoder gets a message is settled in decoder_for. The null text ends
// the table, since the value 0 is an entry of its own.
const value_string ppid_values[] = {
    {0, "Not specified"},
    {2, "M3UA"},
    {3, "SUA"},
    {5, "M2UA"},
    {6, "V5UA"},
    {0, nullptr},
};

// The four flag rows are added on the same byte and told apart by their masks. The masks of U, B
// and E must agree with the FLAG_ constants below, which the reassembly tests.
field_descriptor user_data_fields[] = {
    {&field_flag_i, "I-Bit", "sctp.data_i_bit", FIELD_FLAG, DISPLAY_BITS_8, nullptr, 0x08, "",
     HOST_MEMBERS},
    {&field_flag_u, "U-Bit", "sctp.data_u_bit", FIELD_FLAG, DISPLAY_BITS_8, nullptr, 0x04, "",
     HOST_MEMBERS},
    {&field_flag_b, "B-Bit", "sctp.data_b_bit", FIELD_FLAG, DISPLAY_BITS_8, nullptr, 0x02, "",
     HOST_MEMBERS},
    {&field_flag_e, "E-Bit", "sctp.data_e_bit", FIELD_FLAG, DISPLAY_BITS_8, nullptr, 0x01, "",
     HOST_MEMBERS},
    {&field_tsn, "Transmission sequence number", "sctp.data_tsn", FIELD_UINT32, DISPLAY_DECIMAL,
     nullptr, 0, "", HOST_MEMBERS},
    {&field_sid, "Stream identifier", "sctp.data_sid", FIELD_UINT16, DISPLAY_DECIMAL, nullptr, 0,
     "", HOST_MEMBERS},
    {&field_ssn, "Stream sequence number", "sctp.data_ssn", FIELD_UINT16, DISPLAY_DECIMAL, nullptr,
     0, "", HOST_MEMBERS},
    {&field_reserved, "Reserved", "sctp.data_reserved", FIELD_UINT16, DISPLAY_HEX, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_mid, "Message identifier", "sctp.data_mid", FIELD_UINT32, DISPLAY_DECIMAL, nullptr, 0,
     "", HOST_MEMBERS},
    {&field_fsn, "Fragment sequence number", "sctp.data_fsn", FIELD_UINT32, DISPLAY_DECIMAL,
     nullptr, 0, "", HOST_MEMBERS},
    {&field_ppid, "Payload protocol identifier", "sctp.data_payload_proto_id", FIELD_UINT32,
     DISPLAY_DECIMAL, ppid_values, 0, "", HOST_MEMBERS},
    {&field_user_data, "SCTP data", "sctp.data", FIELD_BYTES, DISPLAY_NONE, nullptr, 0,
     "a user message no decoder claims", HOST_MEMBERS},
    {&field_fragment, "Fragment", "sctp.fragment", FIELD_UINT32, DISPLAY_DECIMAL, nullptr, 0,
     "frame of a piece of this user message", HOST_MEMBERS},
    {&field_reassembled_length, "Reassembled length", "sctp.reassembled_length", FIELD_UINT32,
     DISPLAY_DECIMAL, nullptr, 0, "", HOST_MEMBERS},
    {&field_retransmission_of, "Retransmission of data first in frame", "sctp.retransmission",
     FIELD_UINT32, DISPLAY_DECIMAL, nullptr, 0, "", HOST_MEMBERS},
};

constexpr uint8_t FLAG_E = 0x01, FLAG_B = 0x02, FLAG_U = 0x04;

// Holds the header of either chunk kind, so that the later steps can share one type. Values the
// chunk does not carry stay 0; fsn relies on this, because a first I-DATA fragment has its PPID
// where the others have the FSN.
struct UserDataChunk {
  bool idata = false;
  uint8_t flags = 0;
  uint32_t tsn = 0;
  uint16_t stream = 0;
  uint32_t message_id = 0;  // I-DATA
  uint32_t ppid = 0;        // DATA, and the first I-DATA fragment
  uint32_t fsn = 0;         // I-DATA: 0 for the first fragment
};

// Makes a 64-bit frame number match %llu on platforms where uint64_t is a different type.
unsigned long long as_ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// The payload protocol identifier wins over the ports. Of the ports the lower is tried first,
// whichever side it is on, so both directions find the same decoder: with 40000 and 2905 it is
// 2905 that is looked up first. Null means nobody claims the message.
host_dissector *decoder_for(uint32_t ppid, uint16_t port_a, uint16_t port_b) {
  const model::Registry &reg = model::registry();
  if (const auto *by_ppid = reg.find_table_kept(model::Registry::TABLE_SCTP_PPI))
    if (host_dissector *h = by_ppid->lookup(ppid)) return h;
  if (const auto *by_port = reg.find_table_kept(model::Registry::TABLE_SCTP_PORT)) {
    if (host_dissector *h = by_port->lookup(std::min(port_a, port_b))) return h;
    return by_port->lookup(std::max(port_a, port_b));
  }
  return nullptr;
}

// A complete user message: to its decoder at the top level of the tree, the
// info it leaves kept in order; unclaimed, shown as SCTP data. The
// sequential stage only keeps the session, so it hands nothing on.
void dispatch_message(FrameContext &ctx, const SctpDirection &direction, uint32_t ppid,
                      host_buffer *message, host_node *chunk_tree) {
  if (ctx.session_use == SessionUse::record) return;
  host_dissector *handle = decoder_for(ppid, direction.source_port, direction.destination_port);
  if (!handle) {
    int32_t n = model::buffer_length(message);
    host_node *item = model::tree_add_field(chunk_tree, field_user_data, message, 0, -1);
    // There may be no item, for instance without a tree, and then there is nothing to label.
    if (item) {
      item->has_text = true;
      char text[48];
      std::snprintf(text, sizeof text, "SCTP data (%d byte%s)", n, n == 1 ? "" : "s");
      model::text_append(item->packet, item->text, text);
    }
    return;
  }
  model::Packet &packet = *ctx.packet;
  // Emptied so that after the call the column holds what this message's decoder wrote, ready to be
  // added to message_infos.
  packet.columns.text[COLUMN_INFO].clear();
  // Malformed anywhere inside (a Q.931 message the plug-in handed on, too).
  const int32_t malformed_before = packet.malformed;
  // This and the recorded count are taken before the call; comparing them afterwards shows which
  // item and which records the message brought.
  const host_node *last_before = packet.root ? packet.root->last_child : nullptr;
  const uint32_t recorded_before = packet.recorded_count();
  model::call_dissector(handle, message, &packet.pinfo, packet.root);
  // Compares with the count from before the call, so an earlier malformed message in the same
  // packet does not mark this one. It comes before the column is copied below.
  if (packet.malformed != malformed_before) model::mark_info_malformed(packet.columns);
  if (ctx.messages++) ctx.message_infos += " | ";
  ctx.message_infos += packet.columns.text[COLUMN_INFO];
  const host_node *item = packet.root ? packet.root->last_child : nullptr;
  // Stores where this message's text ends within the joined string: for "A | B" the first ends at
  // 1 and the second at 5. The item is null when the decoder added nothing to the root.
  packet.user_messages.push_back({uint32_t(ctx.message_infos.size()),
                                  item != last_before ? item : nullptr, recorded_before,
                                  packet.recorded_count()});
}

// Both fragment stores pass this to enforce_limits inside a callback, as the readable name of a
// key.
std::string describe_stream(const SctpDirection &d, uint16_t stream) {
  return "SCTP message " + address_text(d.source) + ":" + std::to_string(d.source_port) + " -> " +
         address_text(d.destination) + ":" + std::to_string(d.destination_port) + " stream " +
         std::to_string(stream);
}

using Kind = ReassemblyOutcome::Kind;

// The chunk's payload, read before the session is asked anything, so that a
// bounds error strikes in the same place whether the step runs or is replayed.
struct PayloadBytes {
  // Points into the packet's bytes and does not own them; make_piece copies what has to outlast
  // the packet.
  const uint8_t *data;
  int32_t length;
};

// Copies the payload, because the piece waits in the session for fragments from later frames. The
// frame number goes along so that the finished message can name its sources.
Piece make_piece(FrameContext &ctx, const UserDataChunk &c, PayloadBytes payload) {
  Piece piece;
  piece.frame = ctx.frame->number;
  piece.flags = c.flags;
  piece.ppid = c.ppid;
  piece.bytes.assign(payload.data, payload.data + payload.length);
  return piece;
}

// A whole message into the outcome: its bytes and where its pieces came from.
template <typename Pieces>
void complete(ReassemblyOutcome &out, const Pieces &pieces, uint32_t ppid) {
  out.kind = Kind::complete;
  out.ppid = ppid;
  // The pieces must come in message order, since their bytes are simply joined. They are pointers
  // into the fragment store, so both callers remove the stored pieces after this, not before.
  for (const auto &[position, piece] : pieces) {
    out.bytes.insert(out.bytes.end(), piece->bytes.begin(), piece->bytes.end());
    out.pieces.push_back({position, piece->frame, piece->bytes.size()});
  }
}

// The reassembled message as a new data source, with an item naming the
// frames its pieces came in.
host_buffer *assemble(FrameContext &ctx, const ReassemblyOutcome &o, host_node *chunk_tree,
                      const char *position_name) {
  // The message has no single place in the packet, so it becomes a source of its own, and the
  // items describing it are added with no buffer and an empty range.
  host_buffer *message = ctx.new_source(o.bytes.data(), o.bytes.size());
  host_node *item = model::tree_add_field_value_text(
      chunk_tree, field_reassembled_length, nullptr, 0, 0, uint32_t(o.bytes.size()),
      "[Reassembled SCTP message: %zu bytes in %zu fragments]", o.bytes.size(), o.pieces.size());
  for (const auto &piece : o.pieces)
    model::tree_add_field_value_text(item, field_fragment, nullptr, 0, 0, uint32_t(piece.frame),
                                     "Fragment: frame %llu, %s %u (%zu bytes)",
                                     as_ull(piece.frame), position_name, piece.position,
                                     piece.size);
  return message;
}

void mark_incomplete(host_node *chunk_tree, const char *position_name, uint32_t position) {
  model::tree_add_labelf(chunk_tree, nullptr, 0, 0,
                         "[Fragment of a user message (%s %u); message not complete yet]",
                         position_name, position);
}

// DATA: the fragments of one message have consecutive TSNs from the one with
// B to the one with E.
void data_fragment_step(FrameContext &ctx, const SctpDirection &direction, const UserDataChunk &c,
                        PayloadBytes payload, ReassemblyOutcome &out) {
  // Several messages of one stream can wait under the same key, so the message around the new
  // chunk has to be found by walking from its TSN. If 10 (B) and 12 (E) are stored and 11 arrives,
  // the walk goes back to 10, forward to 12, and delivers all three.
  Session &s = *ctx.session;
  DataStreamKey key{direction, c.stream};
  auto &m = s.data_fragments.get(key);
  // A piece already stored under this TSN is the answer: the chunk is a repeat of a fragment whose
  // message is still waiting.
  if (const Piece *earlier = s.data_fragments.add(m, c.tsn, make_piece(ctx, c, payload))) {
    out.kind = Kind::duplicate;
    out.earlier_frame = earlier->frame;
    return;
  }
  // The limits are applied after the piece was added. On false the step ends at once, without
  // using m again.
  if (!s.data_fragments.enforce_limits(
          key, [](const DataStreamKey &k) { return describe_stream(k.direction, k.stream); },
          s.lost)) {
    out.kind = Kind::dropped;
    return;
  }
  // Gives null for a TSN that is not stored, which the walks below read as a gap.
  auto at = [&m](uint32_t tsn) -> const Piece * {
    auto it = m.pieces.find(tsn);
    return it == m.pieces.end() ? nullptr : &it->second;
  };
  uint32_t first = c.tsn, last = c.tsn;
  std::size_t steps = m.pieces.size();
  // Goes back until a piece with B. The piece at first exists, as it was just added and each step
  // checks its neighbour before moving. A gap, or a neighbour with E that closes the message
  // before, means the start is missing; the step then returns with out untouched. The counter
  // keeps the walk from taking more steps than there are other pieces.
  for (const Piece *p = at(first); !(p->flags & FLAG_B); p = at(first)) {
    if (--steps == 0 || !at(first - 1) || (at(first - 1)->flags & FLAG_E)) return;
    --first;
  }
  steps = m.pieces.size();
  // The same walk forward to the piece with E. A neighbour with B opens the next message, so this
  // one still lacks its end.
  for (const Piece *p = at(last); !(p->flags & FLAG_E); p = at(last)) {
    if (--steps == 0 || !at(last + 1) || (at(last + 1)->flags & FLAG_B)) return;
    ++last;
  }
  std::vector<std::pair<uint32_t, const Piece *>> pieces;
  // Stops on equality instead of comparing with less-than, because TSNs wrap: a message from
  // 4294967295 to 0 is two pieces, not none.
  for (uint32_t tsn = first;; ++tsn) {
    pieces.emplace_back(tsn, at(tsn));
    if (tsn == last) break;
  }
  complete(out, pieces, pieces.front().second->ppid);
  // Each TSN is remembered, so that a later repeat of a single fragment is recognised by
  // delivered_before. The pieces are removed one by one, as others under this key may belong to a
  // different message.
  for (const auto &entry : pieces) {
    s.delivered_tsns.remember({direction, entry.first}, ctx.frame->number);
    s.data_fragments.remove_piece(m, entry.first);
  }
  if (m.pieces.empty()) s.data_fragments.erase(key);
}

// I-DATA: the fragments of one message share its message identifier and
// count from 0 (the one with B) to the one with E.
void idata_fragment_step(FrameContext &ctx, const SctpDirection &direction, const UserDataChunk &c,
                         PayloadBytes payload, ReassemblyOutcome &out) {
  Session &s = *ctx.session;
  // Ordered and unordered messages number their identifiers separately, so the U bit is part of
  // the key. One key stands for one message here, unlike DATA's key, which stands for a stream.
  IDataKey key{direction, c.stream, bool(c.flags & FLAG_U), c.message_id};
  auto &m = s.idata_fragments.get(key);
  if (const Piece *earlier = s.idata_fragments.add(m, c.fsn, make_piece(ctx, c, payload))) {
    out.kind = Kind::duplicate;
    out.earlier_frame = earlier->frame;
    return;
  }
  if (!s.idata_fragments.enforce_limits(
          key, [](const IDataKey &k) { return describe_stream(k.direction, k.stream); }, s.lost)) {
    out.kind = Kind::dropped;
    return;
  }
  const auto &first = *m.pieces.begin();
  const auto &last = *m.pieces.rbegin();
  // Positions are unique and sorted, so the count proves there is no gap: 0, 1, 2 with E on 2 has
  // 3 pieces and is whole, while 0, 1, 3 has 3 where 4 are needed and goes on waiting.
  bool whole = first.first == 0 && (first.second.flags & FLAG_B) &&
               (last.second.flags & FLAG_E) && m.pieces.size() == std::size_t(last.first) + 1;
  if (!whole) return;
  std::vector<std::pair<uint32_t, const Piece *>> pieces;
  for (const auto &[fsn, piece] : m.pieces) pieces.emplace_back(fsn, &piece);
  complete(out, pieces, first.second.ppid);
  // Comes after complete, since first and the piece pointers refer to what is erased here.
  s.idata_fragments.erase(key);
  // One entry covers the whole message, because a repeat of any of its fragments leads to the same
  // key.
  s.delivered_messages.remember(key, ctx.frame->number);
}

const ReassemblyOutcome &fragment_step(FrameContext &ctx, const SctpDirection &direction,
                                       const UserDataChunk &c, PayloadBytes bytes) {
  // The one place where fragments change the session. Decoding and recording both come through it,
  // so the outcome is worked out by the same code.
  return session_step(ctx, [&](ReassemblyOutcome &out) {
    if (c.idata)
      idata_fragment_step(ctx, direction, c, bytes, out);
    else
      data_fragment_step(ctx, direction, c, bytes, out);
  });
}

void handle_fragment(FrameContext &ctx, const SctpDirection &direction, const UserDataChunk &c,
                     host_buffer *payload, host_node *chunk_tree) {
  const PayloadBytes bytes{model::buffer_bytes(payload, 0, -1), model::buffer_length(payload)};
  const ReassemblyOutcome &o = fragment_step(ctx, direction, c, bytes);
  const char *position_name = c.idata ? "FSN" : "TSN";
  const uint32_t position = c.idata ? c.fsn : c.tsn;
  // A dropped fragment gets no item; the limits were handed the session's lost list for that case.
  // A complete one leaves the switch and is decoded below.
  switch (o.kind) {
    case Kind::duplicate:
      model::tree_add_field_value_text(chunk_tree, field_retransmission_of, nullptr, 0, 0,
                                       uint32_t(o.earlier_frame),
                                       "[Duplicate fragment: %s %u, first in frame %llu]",
                                       position_name, position, as_ull(o.earlier_frame));
      return;
    case Kind::dropped:
      return;
    case Kind::incomplete:
      mark_incomplete(chunk_tree, position_name, position);
      return;
    case Kind::complete:
      break;
  }
  // The PPID passed on is the outcome's, not the chunk's: the fragment that completes a message
  // need not be its first, and a later I-DATA fragment carries none.
  host_buffer *message = assemble(ctx, o, chunk_tree, position_name);
  dispatch_message(ctx, direction, o.ppid, message, chunk_tree);
}

// A chunk whose data was already delivered (in `frame`): shown, not decoded
// again.
void mark_retransmission(host_node *chunk_tree, const UserDataChunk &c, uint64_t frame) {
  // The field value takes the low 32 bits of the frame number, while the text prints it in full.
  model::tree_add_field_value_text(chunk_tree, field_retransmission_of, nullptr, 0, 0,
                                   uint32_t(frame),
                                   "[Retransmission: TSN %u, its message was decoded in frame %llu]",
                                   c.tsn, as_ull(frame));
}

// Must give the same key as idata_fragment_step, which remembers finished messages under it;
// otherwise their repeats would not be found.
IDataKey idata_key(const SctpDirection &direction, const UserDataChunk &c) {
  return {direction, c.stream, bool(c.flags & FLAG_U), c.message_id};
}

// Looks at B and E alone, so 0x07, an unordered message in one chunk, counts as whole too.
bool is_whole(const UserDataChunk &c) { return (c.flags & (FLAG_B | FLAG_E)) == (FLAG_B | FLAG_E); }

// The delivered stores' answer for the chunk: the frame its data was decoded
// in before, or 0. A whole message is remembered as delivered now unless it
// was before: one probe of the store for both. `direction_hash()` gives
// hash_direction(direction), asked only when the store is.
template <typename DirectionHash>
uint64_t delivered_before(FrameContext &ctx, const SctpDirection &direction,
                          const UserDataChunk &c, DirectionHash direction_hash) {
  Session &s = *ctx.session;
  const uint64_t number = ctx.frame->number;
  // A whole chunk is delivered as soon as it is seen, so asking and remembering can be one call.
  // I-DATA is remembered by its message key, DATA by its TSN.
  if (is_whole(c))
    return session_probe(ctx, [&] {
      const uint64_t h = direction_hash();
      if (c.idata) {
        const IDataKey key = idata_key(direction, c);
        return s.delivered_messages.remember_if_new(key, number, hash_with_direction(h, key));
      }
      const TsnKey key{direction, c.tsn};
      return s.delivered_tsns.remember_if_new(key, number, hash_with_direction(h, key));
    });
  // A fragment is looked up but not remembered yet: that happens in the fragment steps once its
  // message is complete. Remembered here, it would count as delivered while its message still
  // waits.
  return session_probe(ctx, [&] {
    const uint64_t h = direction_hash();
    if (c.idata) {
      const IDataKey key = idata_key(direction, c);
      return s.delivered_messages.seen(key, hash_with_direction(h, key));
    }
    const TsnKey key{direction, c.tsn};
    return s.delivered_tsns.seen(key, hash_with_direction(h, key));
  });
}

void handle_user_data(FrameContext &ctx, const SctpDirection &direction, const UserDataChunk &c,
                      host_buffer *payload, host_node *chunk_tree) {
  const auto direction_hash = [&] { return ctx.session->direction_hash(direction); };
  // The question comes first, so that a repeat neither reaches a decoder a second time nor enters
  // the fragment store as a new piece.
  if (const uint64_t earlier = delivered_before(ctx, direction, c, direction_hash))
    mark_retransmission(chunk_tree, c, earlier);
  else if (is_whole(c))
    dispatch_message(ctx, direction, c.ppid, payload, chunk_tree);
  else
    handle_fragment(ctx, direction, c, payload, chunk_tree);
}

// These two read network byte order from a bare pointer with no bounds check; record_user_data
// compares the length with the header size before it uses them.
uint16_t be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t *p) {
  // The bytes are widened before the shift, since a first byte of 0x80 or more would overflow a
  // signed int when moved up by 24.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

const char *segment_text(uint8_t flags) {
  switch (flags & (FLAG_B | FLAG_E)) {
    case FLAG_B | FLAG_E:
      return "complete segment";
    case FLAG_B:
      return "first segment";
    case FLAG_E:
      return "last segment";
    default:
      return "middle segment";
  }
}

// " (ordered, complete segment, TSN: 1, SID: 0, SSN: 0, PPID: 6, payload
// length: 24 bytes)" built in one buffer: three formatted appends per chunk
// were a twentieth of the JSON run.
void append_chunk_summary(host_node *item, const UserDataChunk &c, uint16_t ssn,
                          int32_t payload_length) {
  TextBuilder t;
  t << " (" << (c.flags & FLAG_U ? "unordered" : "ordered") << ", " << segment_text(c.flags)
    << ", TSN: " << int64_t(c.tsn) << ", SID: " << int64_t(c.stream) << ", ";
  // For I-DATA the ssn argument is left out, as those two bytes are reserved there. The value
  // after the MID follows the B bit: the PPID on a first fragment, the FSN on the others.
  if (c.idata)
    t << "MID: " << int64_t(c.message_id) << ", " << (c.flags & FLAG_B ? "PPID" : "FSN") << ": "
      << int64_t(c.flags & FLAG_B ? c.ppid : c.fsn) << ", ";
  else
    t << "SSN: " << int64_t(ssn) << ", PPID: " << int64_t(c.ppid) << ", ";
  t << "payload length: " << int64_t(payload_length) << " bytes)";
  model::item_append_text(item, t.text());
}

}  // namespace

// Collects the header into a UserDataChunk while adding its fields, then passes the payload to
// handle_user_data. A header read that goes out of bounds leaves before the session is asked,
// which record_user_data mirrors with its length check.
void decode_user_data_chunk(FrameContext &ctx, const SctpDirection &direction, host_buffer *chunk,
                            host_node *item, UserDataKind kind) {
  const bool idata = kind == UserDataKind::idata;
  UserDataChunk c;
  c.idata = idata;
  c.flags = model::buffer_u8(chunk, 1);
  for (int32_t field : {field_flag_i, field_flag_u, field_flag_b, field_flag_e})
    model::tree_add_field(item, field, chunk, 1, 1);
  c.tsn = model::buffer_u32be(chunk, 4);
  c.stream = model::buffer_u16be(chunk, 8);
  model::tree_add_field(item, field_tsn, chunk, 4, 4);
  model::tree_add_field(item, field_sid, chunk, 8, 2);
  // Both sizes include the 4-byte chunk header; I-DATA is longer by the 4 bytes of its FSN or PPID
  // word.
  int32_t header = idata ? 20 : 16;
  if (idata) {
    c.message_id = model::buffer_u32be(chunk, 12);
    // The word at 16 has two meanings: with B set it is the PPID and the FSN is taken as 0,
    // otherwise it is the FSN. The field shown and the member filled are chosen by the same bit.
    uint32_t last = model::buffer_u32be(chunk, 16);
    model::tree_add_field(item, field_reserved, chunk, 10, 2);
    model::tree_add_field(item, field_mid, chunk, 12, 4);
    model::tree_add_field(item, c.flags & FLAG_B ? field_ppid : field_fsn, chunk, 16, 4);
    (c.flags & FLAG_B ? c.ppid : c.fsn) = last;
  } else {
    c.ppid = model::buffer_u32be(chunk, 12);
    model::tree_add_field(item, field_ssn, chunk, 10, 2);
    model::tree_add_field(item, field_ppid, chunk, 12, 4);
  }
  int32_t length = model::buffer_u16be(chunk, 2);
  // Building the text costs time for each chunk, so it is done just when there is an item and its
  // packet renders texts.
  if (item && item->packet->render_texts)
    append_chunk_summary(item, c, model::buffer_u16be(chunk, 10), std::max(length - header, 0));
  if (length < header) {
    model::tree_add_labelf(item, nullptr, 0, 0,
                           "[Bad chunk length %d: the chunk header alone has %d bytes]", length,
                           header);
    return;
  }
  // A chunk of exactly the header size passes the check above and goes on with an empty payload.
  host_buffer *payload = model::buffer_slice(chunk, header, length - header, length - header);
  handle_user_data(ctx, direction, c, payload, item);
}

void record_user_data(FrameContext &ctx, const SctpDirection &direction, uint64_t direction_hash,
                      const uint8_t *chunk, int32_t length, UserDataKind kind) {
  const bool idata = kind == UserDataKind::idata;
  // What decode_user_data_chunk reads before it asks the session; a chunk
  // too short for it ends there (malformed, or a bad length) and asks nothing.
  const int32_t header = idata ? 20 : 16;
  // Has to stand before the reads below, which do not check bounds themselves. A length equal to
  // the header is accepted, as it is when decoding.
  if (length < header) return;
  UserDataChunk c;
  c.idata = idata;
  c.flags = chunk[1];
  c.tsn = be32(chunk + 4);
  c.stream = be16(chunk + 8);
  if (idata) {
    c.message_id = be32(chunk + 12);
    (c.flags & FLAG_B ? c.ppid : c.fsn) = be32(chunk + 16);
  } else {
    c.ppid = be32(chunk + 12);
  }
  // A whole message is finished here, because delivered_before has just remembered it. What
  // remains is a fragment of a message not yet delivered.
  if (delivered_before(ctx, direction, c, [&] { return direction_hash; }) || is_whole(c)) return;
  // The outcome is not used; what counts is the change the step makes to the session.
  fragment_step(ctx, direction, c, {chunk + header, length - header});
}

// Called by register_sctp with the id it has just obtained, so these fields appear under the same
// protocol as those of the packet header.
void register_sctp_user_data(int32_t protocol) {
  model::registry().register_fields(protocol, user_data_fields,
                                    int32_t(std::size(user_data_fields)));
}

}  // namespace dissectors
