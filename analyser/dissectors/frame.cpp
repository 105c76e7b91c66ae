// The frame: capture time and lengths, then the link layer by its type.
#include <pcap/pcap.h>

#include <cinttypes>
#include <cstdio>

#include "errors.h"
#include "field_helpers.h"
#include "layers.h"
#include "link_types.h"
#include "registry.h"
#include "session.h"
#include "text_builder.h"
#include "time_text.h"

namespace dissectors {
// Decodes a captured frame from the outside in. decode_frame settles the session's reference time,
// wraps the captured bytes in a buffer, adds the frame item and passes the buffer to the decoder
// for the link type. A bounds error thrown by one of the layers below comes back here and turns
// into a malformed mark in the tree. When recording, the work ends once the dropped reassemblies
// are in the log; otherwise they are reported and the info column is filled. The ids stay -1 until
// register_frame runs, so registration must come before decoding.
void register_frame();

namespace {

int32_t proto_frame = -1;
int32_t field_number = -1;
int32_t field_time_epoch = -1;
int32_t field_time_relative = -1;
int32_t field_length = -1;
int32_t field_captured = -1;
int32_t field_link_type = -1;
int32_t subtree_frame = -1;

// Each row starts with the variable that receives the field's id on registration. The two times
// are string fields because their values are added as ready-made text.
field_descriptor frame_fields[] = {
    {&field_number, "Frame Number", "frame.number", FIELD_UINT32, DISPLAY_DECIMAL, nullptr, 0,
     "", HOST_MEMBERS},
    {&field_time_epoch, "Epoch Time", "frame.time_epoch", FIELD_STRING, DISPLAY_NONE, nullptr, 0,
     "", HOST_MEMBERS},
    {&field_time_relative, "Time since first frame", "frame.time_relative", FIELD_STRING,
     DISPLAY_NONE, nullptr, 0, "", HOST_MEMBERS},
    {&field_length, "Frame Length", "frame.len", FIELD_UINT32, DISPLAY_DECIMAL, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_captured, "Capture Length", "frame.cap_len", FIELD_UINT32, DISPLAY_DECIMAL, nullptr, 0,
     "", HOST_MEMBERS},
    {&field_link_type, "Link Type", "frame.link_type", FIELD_UINT32, DISPLAY_DECIMAL, nullptr, 0,
     "", HOST_MEMBERS},
};


// pcap looks names up by DLT value while the record holds a LINKTYPE_ value, so it is converted
// first. The result is never null and can go straight to a %s.
const char *link_type_name(int32_t link_type) {
  const char *name = pcap_datalink_val_to_description(record::dlt_of_link_type(uint32_t(link_type)));
  return name ? name : "Unknown";
}

void add_frame_item(FrameContext &ctx, host_buffer *b) {
  // A tree that keeps only some fields may keep nothing of the frame item.
  if (!ctx.packet->root || !ctx.packet->keeps_protocol(proto_frame)) return;
  const FrameRecord &f = *ctx.frame;
  TextBuilder text;
  // The lengths are widened to 64 bits before the multiplication: 536870912 bytes are 4294967296
  // bits, which would wrap to 0 in 32 bits.
  text << "Frame " << f.number << ": " << uint64_t(f.wire_length) << " bytes on wire ("
       << uint64_t(f.wire_length) * 8 << " bits), " << uint64_t(f.captured) << " bytes captured ("
       << uint64_t(f.captured) * 8 << " bits)";
  host_node *tree = add_protocol_item(ctx.packet->root, proto_frame, b, 0, -1, subtree_frame,
                                     text.text());
  if (!tree) return;
  model::tree_add_field_value(tree, field_number, b, 0, 0, uint32_t(f.number));
  // Subtracting time zero leaves the capture time itself, so one function formats both this field
  // and the relative one.
  add_text_field(tree, field_time_epoch, b, 0, 0,
                 model::time_difference_text(f.seconds, f.nanoseconds, 0, 0));
  // begin_session_frame must have set this origin already; for the first frame the difference is
  // zero.
  const Session &s = *ctx.session;
  add_text_field(tree, field_time_relative, b, 0, 0,
                 model::time_difference_text(f.seconds, f.nanoseconds, s.first_seconds,
                                             s.first_nanoseconds));
  model::tree_add_field_value(tree, field_length, b, 0, 0, f.wire_length);
  model::tree_add_field_value(tree, field_captured, b, 0, 0, f.captured);
  model::tree_add_field_value_text(tree, field_link_type, b, 0, 0, uint32_t(f.link_type),
                                   "Link Type: %s (%d)", link_type_name(f.link_type),
                                   f.link_type);
}

void decode_link_layer(FrameContext &ctx, host_buffer *b) {
  namespace link = record::link_type;
  switch (uint32_t(ctx.frame->link_type)) {
    case link::ethernet:
      decode_ethernet(ctx, b);
      return;
    case link::linux_sll:
      decode_linux_cooked(ctx, b);
      return;
    case link::linux_sll2:
      decode_linux_cooked_v2(ctx, b);
      return;
    case link::null:
      decode_null(ctx, b);
      return;
    case link::loop:
      decode_loop(ctx, b);
      return;
    case link::raw:
    case link::ipv4:
    case link::ipv6:
      decode_raw_ip(ctx, b);
      return;
    default: {
      // The protocol column takes pcap's short name, the text below its longer description.
      const char *name = pcap_datalink_val_to_name(record::dlt_of_link_type(uint32_t(ctx.frame->link_type)));
      ctx.set_protocol(name ? name : "Unknown");
      char text[160];
      std::snprintf(text, sizeof text, "Link type %s (%d), not decoded", link_type_name(ctx.frame->link_type),
                    ctx.frame->link_type);
      // Becomes the info column through join_message_infos, as no user message is decoded on this
      // path.
      ctx.transport_info = text;
      model::tree_add_label(ctx.packet->root, b, 0, -1, text);
    }
  }
}

// The "[Malformed Packet: NAME]" mark: NAME is the protocol whose bytes ran
// out (each decoder names itself in the protocol column first), placed under
// the innermost protocol item.
void mark_malformed(FrameContext &ctx, const model::BoundsError &error) {
  host_node *root = ctx.packet->root;
  if (!root) return;
  // Each decoder overwrites this column, so it still holds the name of the one that was running
  // when the bytes ran out. It is empty if none had named itself yet.
  const std::string &decoding = ctx.packet->columns.text[COLUMN_PROTOCOL];
  std::string name = decoding.empty() ? "Frame" : decoding;
  // Protocol items are added side by side under the root, so the last child belongs to the
  // innermost layer. It can also be a plain label such as the data line; the mark then goes under
  // the root.
  host_node *innermost = root->last_child;
  const model::Registry &reg = model::registry();
  if (innermost && reg.valid(innermost->field) && reg.field(innermost->field).is_protocol)
    model::add_malformed_item(innermost, name, error);
  else
    model::add_malformed_item(root, name, error);
}

// Incomplete reassemblies dropped to stay within the memory bound.
void report_lost(FrameContext &ctx) {
  for (const LostMessage &lost : ctx.session->lost)
    model::tree_add_labelf(ctx.packet->root, nullptr, 0, 0,
                           "[Reassembly memory limit: dropped the incomplete %s, %zu piece%s "
                           "(%zu bytes) from frame %" PRIu64 " on]",
                           lost.what.c_str(), lost.pieces, lost.pieces == 1 ? "" : "s",
                           lost.bytes, lost.first_frame);
}

// The count decides, not the text: once a message was handed to a decoder its info is used, even
// if empty, and the chunk names are dropped.
void join_message_infos(FrameContext &ctx) {
  std::string &info = ctx.packet->columns.text[COLUMN_INFO];
  info = ctx.messages ? ctx.message_infos : ctx.transport_info;
}

}  // namespace

// Must run before the frame item is added, which reads the time origin. A replaying worker takes
// origin and losses from the log, since it may not have seen the first frame; the other modes take
// the origin from the first frame they meet and keep it.
void begin_session_frame(FrameContext &ctx) {
  Session &s = *ctx.session;
  if (ctx.session_use == SessionUse::replay) {
    s.first_seconds = ctx.log->first_seconds;
    s.first_nanoseconds = ctx.log->first_nanoseconds;
    s.lost = ctx.log->lost;
    return;
  }
  if (!s.started) {
    s.started = true;
    s.first_seconds = ctx.frame->seconds;
    s.first_nanoseconds = ctx.frame->nanoseconds;
  }
  // Emptied for each frame so that losses reported with an earlier one do not show up again.
  s.lost.clear();
  // The origin is known now and can be logged at once; the losses arise while decoding, so
  // decode_frame logs them at the end.
  if (ctx.session_use == SessionUse::record) {
    ctx.log->first_seconds = s.first_seconds;
    ctx.log->first_nanoseconds = s.first_nanoseconds;
  }
}


void decode_frame(FrameContext &ctx) {
  begin_session_frame(ctx);
  host_buffer *b = model::make_buffer(ctx.packet, ctx.frame->data, int32_t(ctx.frame->captured));
  // The buffer knows both lengths: a 1500-byte frame captured with a limit of 96 has 96 bytes to
  // read, a reported length of 1500, and counts as cut short.
  model::set_reported_length(b, ctx.frame->wire_length);
  ctx.packet->cut_short = ctx.frame->wire_length > ctx.frame->captured;
  add_frame_item(ctx, b);
  // Only bounds errors stop here; other exceptions pass to the caller. Items added before the
  // error stay in the tree.
  try {
    decode_link_layer(ctx, b);
  } catch (const model::BoundsError &error) {
    mark_malformed(ctx, error);
  }
  if (ctx.session_use == SessionUse::record) {
    if (!ctx.session->lost.empty()) ctx.log->lost = ctx.session->lost;
    return;
  }
  report_lost(ctx);
  join_message_infos(ctx);
}

// Shows the bytes from offset to the end as one line, for payloads without a decoder: offset 20 in
// a fully captured 60-byte buffer gives "Data (40 bytes)". Nothing is added when no bytes are
// left.
void add_data_item(FrameContext &ctx, host_buffer *b, int32_t offset) {
  int32_t n = model::buffer_remaining(b, offset);
  if (n == 0) return;
  model::tree_add_labelf(ctx.packet->root, b, offset, n, "Data (%d byte%s)", n, n == 1 ? "" : "s");
}

void register_ethernet();
void register_linux_cooked();
void register_null();
void register_ipv4();
void register_ipv6();
void register_udp();

void register_link_layers() {
  register_frame();
  register_ethernet();
  register_linux_cooked();
  register_null();
}

void register_ip() {
  register_ipv4();
  register_ipv6();
  register_udp();
}

void register_frame() {
  model::Registry &reg = model::registry();
  proto_frame = reg.register_protocol("Frame", "Frame", "frame");
  reg.register_fields(proto_frame, frame_fields, int32_t(std::size(frame_fields)));
  // The forms are attached by field id, so this has to follow register_fields.
  reg.set_form(field_time_epoch, model::ValueForm::epoch_time);
  reg.set_form(field_time_relative, model::ValueForm::relative_time);
  subtree_frame = new_subtree_id();
}

}  // namespace dissectors
