/*
 * Decodes one captured frame at a time into a packet, a context and a set of summary facts that
 * are reused for the next frame. decode() sends payload records to decode_payload() and takes the
 * rest through the session, which is used directly, recorded into a log or replayed from one.
 * keep_only() and record_only() narrow what later decodes store, so they are called before the
 * frames they should affect.
 */
#include "frame_decoder.h"

#include "layers.h"
#include "registry.h"
#include "time_text.h"

namespace pipeline {

// Values and texts both build a tree; render_texts alone tells them apart. A replaying decoder
// gets a capacity of 1, since its answers come from the log and not from its own session.
FrameDecoder::FrameDecoder(const DecoderSettings &settings)
    : tree_(settings.tree != Tree::none ? model::ItemTree::built : model::ItemTree::none),
      session_(settings.reassembly, settings.session == dissectors::SessionUse::replay
                                        ? 1
                                        : dissectors::Session::DELIVERED_CAPACITY) {
  packet_.render_texts = settings.tree != Tree::values;
  message_items_on_ = settings.message_items;
  packet_.instance = settings.instance;
  context_.session_use = settings.session;
}

void FrameDecoder::keep_only(const std::vector<int32_t> &fields) {
  const model::Registry &reg = model::registry();
  // One flag per field id, rebuilt from zero, so an earlier choice leaves nothing behind.
  kept_.assign(reg.size(), 0);
  // The analyser's own message fields are made from the plug-in's.
  std::vector<int32_t> wanted = fields;
  if (message_items_.any_of(fields) || message_items_.names_protocol(fields))
    wanted.insert(wanted.end(), message_items_.source_fields().begin(),
                  message_items_.source_fields().end());
  for (int32_t id : wanted) {
    if (id < 0 || std::size_t(id) >= kept_.size()) continue;
    kept_[std::size_t(id)] = 1;
    int32_t protocol = reg.field(id).protocol;
    if (protocol >= 0 && std::size_t(protocol) < kept_.size()) kept_[std::size_t(protocol)] = 1;
  }
  // The packet points at kept_ itself, and null means no restriction. The table changes in place
  // at the same address, so the packet has to be told to forget what it derived from the old
  // contents.
  packet_.kept_fields = fields.empty() ? nullptr : &kept_;
  packet_.forget_kept_fields();
}

// Builds on keep_only, then switches the packet to recording. The second forget_kept_fields() is
// needed because record_slots is set only after keep_only has made its own call.
void FrameDecoder::record_only(const std::vector<int32_t> &fields) {
  keep_only(fields);
  packet_.recording = !fields.empty();
  packet_.record_slots = nullptr;
  if (packet_.recording) {
    tree_ = model::ItemTree::built;
    packet_.render_texts = false;
    // Each V5UA message's values in place, for the one reader of recorded
    // values (the layer 3 column, whose values all take a slot).
    record_slots_ = v5ua_view::Reader().record_slots();
    packet_.record_slots = &record_slots_;
    packet_.forget_kept_fields();
  }
}

const model::Packet &FrameDecoder::decode(const dissectors::FrameRecord &record,
                                          dissectors::SessionLog *log) {
  if (record.link_type == dissectors::PAYLOAD_LINK_TYPE) return decode_payload(record);
  // The previous frame of the stream: this decoder's last one, or, replaying
  // (a worker sees only some frames), the recorded one.
  if (context_.session_use == dissectors::SessionUse::replay && log) {
    facts_.previous_seconds = log->previous_seconds;
    facts_.previous_nanoseconds = log->previous_nanoseconds;
  } else {
    // Frame numbers start at 1, so 0 means nothing was decoded yet. The first frame then counts as
    // its own predecessor and its time difference is zero.
    const bool first = record_.number == 0;
    facts_.previous_seconds = first ? record.seconds : record_.seconds;
    facts_.previous_nanoseconds = first ? record.nanoseconds : record_.nanoseconds;
    if (log) {
      log->previous_seconds = facts_.previous_seconds;
      log->previous_nanoseconds = facts_.previous_nanoseconds;
    }
  }
  // Overwrites the previous frame's record, so it must follow the reads of record_ above. The
  // context points at this copy, but the frame's bytes stay where the caller keeps them.
  record_ = record;
  context_.reset(&packet_, &session_, &record_);
  context_.log = log;
  // The sequential stage: most frames need no packet at all (the workers
  // decode them), only the session's answers.
  if (context_.session_use == dissectors::SessionUse::record &&
      dissectors::record_session_directly(context_))
    return packet_;
  packet_.begin(record.number, tree_);
  dissectors::decode_frame(context_);
  if (message_items_on_) message_items_.add(packet_);
  facts_.number = record.number;
  facts_.has_time = true;
  facts_.seconds = record.seconds;
  facts_.nanoseconds = record.nanoseconds;
  // Copied after decode_frame, so these hold what the session and context stand at once the frame
  // is done.
  facts_.first_seconds = session_.first_seconds;
  facts_.first_nanoseconds = session_.first_nanoseconds;
  facts_.source = context_.source;
  facts_.destination = context_.destination;
  facts_.source_port = context_.source_port;
  facts_.destination_port = context_.destination_port;
  facts_.length = record.wire_length;
  return packet_;
}

namespace {

host_dissector *payload_decoder() {
  constexpr uint32_t PPI_V5UA = 6;
  return model::registry().table("sctp.ppi").lookup(PPI_V5UA);
}

}  // namespace

bool FrameDecoder::decodes_payloads() { return payload_decoder() != nullptr; }

// The record's bytes are one message payload, so the frame layers are skipped and the decoder is
// called on them directly. Apart from the number, facts_ is reset, so no time or address of an
// earlier frame remains in it.
const model::Packet &FrameDecoder::decode_payload(const dissectors::FrameRecord &record) {
  if (!payload_decoder_) payload_decoder_ = payload_decoder();
  record_ = record;
  packet_.begin(record.number, tree_);
  context_.reset(&packet_, &session_, &record_);
  facts_ = {};
  facts_.number = record.number;
  // Without a decoder the packet stays as begin() left it, with no message added.
  if (!payload_decoder_) return packet_;
  host_buffer *b = model::make_buffer(&packet_, record.data, int32_t(record.captured));
  model::call_dissector(payload_decoder_, b, &packet_.pinfo, packet_.root);
  // Done before the Info column's size is taken below, so the message's recorded end covers
  // whatever the mark adds.
  if (packet_.malformed) model::mark_info_malformed(packet_.columns);
  // One message, as a frame of one SCTP user message records it.
  packet_.user_messages.push_back({uint32_t(packet_.columns.text[COLUMN_INFO].size()),
                                   packet_.root ? packet_.root->last_child : nullptr, 0,
                                   packet_.recorded_count()});
  if (message_items_on_) message_items_.add(packet_);
  return packet_;
}

std::string FrameDecoder::relative_time() const {
  return model::time_difference_text(record_.seconds, record_.nanoseconds,
                                     session_.first_seconds, session_.first_nanoseconds);
}

}  // namespace pipeline
