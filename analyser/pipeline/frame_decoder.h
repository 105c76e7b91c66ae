// Decodes captured frames one after the other: the packet is reused, the
// session (reassembly, first frame time) lives as long as the capture.
#pragma once

#include <cstdint>
#include <vector>

#include "columns.h"
#include "frame_context.h"
#include "message_items.h"
#include "packet.h"
#include "session.h"

namespace pipeline {

// What a frame's decoders build: no tree (the columns only), a tree of
// values only (for a filter or a count), or a tree with the items' texts.
enum class Tree : uint8_t { none, values, texts };

struct DecoderSettings {
  Tree tree = Tree::none;
  dissectors::ReassemblyLimits reassembly = {};
  // How the session is reached (see SessionUse).
  dissectors::SessionUse session = dissectors::SessionUse::direct;
  int32_t instance = 0;  // the plug-in instance that decodes the user messages
  // Whether each message gets its "V5.2 message" item (v5.*). A tree that
  // keeps only some fields gets it where they name it.
  bool message_items = true;
};

class FrameDecoder {
 public:
  explicit FrameDecoder(const DecoderSettings &settings);

  // Whether a decoder takes PAYLOAD_LINK_TYPE records (a plug-in decodes
  // V5UA payloads).
  static bool decodes_payloads();

  // Decodes frame `record`; the result stays in packet() until the next call.
  // `log`: what is recorded into or replayed from, unless used directly.
  const model::Packet &decode(const dissectors::FrameRecord &record,
                              dissectors::SessionLog *log = nullptr);
  const model::Packet &packet() const { return packet_; }
  // For adding the analyser's own items (findings) after decoding.
  model::Packet &packet_to_annotate() { return packet_; }
  // What the columns of the frame just decoded are made of besides the
  // packet; valid until the next call.
  const output::FrameSummary &facts() const { return facts_; }
  const dissectors::Session &session() const { return session_; }
  // The summary line's source and destination of the last frame.
  const std::string &source() const { return context_.source; }
  const std::string &destination() const { return context_.destination; }
  // From now on the tree keeps only the items of these fields (for a reader
  // that only looks them up, such as a filter); empty: every item again.
  void keep_only(const std::vector<int32_t> &fields);
  // As keep_only, without a tree: decoders add to a root that keeps no item
  // and these fields' values are recorded, each V5UA message's in its slots
  // (Packet::message_values, v5ua_view::Reader::record_slots), for a reader
  // that reads only those (the layer 3 column). Empty:
  // a tree of every item again.
  void record_only(const std::vector<int32_t> &fields);
  // The last frame's context: its summary addresses and data sources.
  const dissectors::FrameContext &context() const { return context_; }
  // The last frame's time since the first frame, as the summary line shows it.
  std::string relative_time() const;
  // Messages of the last frame handed to a decoder.
  int32_t messages() const { return context_.messages; }

 private:
  const model::Packet &decode_payload(const dissectors::FrameRecord &record);

  model::ItemTree tree_;
  host_dissector *payload_decoder_ = nullptr;  // looked up at the first payload
  model::Packet packet_;
  dissectors::Session session_;
  dissectors::FrameContext context_;
  dissectors::FrameRecord record_;
  output::FrameSummary facts_;
  std::vector<uint8_t> kept_;
  std::vector<uint8_t> record_slots_;  // by field id, while recording
  v5ua_view::MessageItems message_items_;  // the analyser's own fields of each message
  bool message_items_on_ = true;
};

}  // namespace pipeline
