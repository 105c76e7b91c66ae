// Decodes captured frames one after the other: the packet is reused, the
// session (reassembly, first frame time) lives as long as the capture.
#pragma once

#include <cstdint>

#include "frame_context.h"
#include "packet.h"
#include "columns.h"
#include "session.h"

namespace app {

class FrameDecoder {
 public:
  explicit FrameDecoder(bool want_tree, dissectors::ReassemblyLimits limits = {});

  // Decodes frame `record`; the result stays in packet() until the next call.
  const model::Packet &decode(const dissectors::FrameRecord &record);
  const model::Packet &packet() const { return packet_; }
  // What the columns of the frame just decoded are made of besides the
  // packet; valid until the next call.
  const output::FrameFacts &facts() const { return facts_; }
  const dissectors::Session &session() const { return session_; }

 private:
  bool want_tree_;
  model::Packet packet_;
  dissectors::Session session_;
  dissectors::FrameContext context_;
  dissectors::FrameRecord record_;
  output::FrameFacts facts_;
};

}  // namespace app
