/*
 * Resets one packet and context for each frame and runs the layer decoders over them. The summary
 * prefix is then put together from the record, the addresses left in the context and the session's
 * first frame time, so it describes the frame decoded last.
 */
#include "frame_decoder.h"

#include <cinttypes>
#include <cstdio>

#include "layers.h"
#include "time_text.h"

namespace app {

FrameDecoder::FrameDecoder(bool want_tree, dissectors::ReassemblyLimits limits)
    : want_tree_(want_tree), session_(limits) {}

const model::Packet &FrameDecoder::decode(const dissectors::FrameRecord &record) {
  // The context gets the address of this copy, so it does not depend on the caller's record.
  record_ = record;
  packet_.begin(record.number, want_tree_);
  context_.reset(&packet_, &session_, &record_);
  dissectors::decode_frame(context_);
  return packet_;
}

output::SummaryPrefix FrameDecoder::summary_prefix() const {
  const std::string time = model::time_difference_text(
      record_.seconds, record_.nanoseconds, session_.first_seconds, session_.first_nanoseconds);
  char text[256];
  std::snprintf(text, sizeof text, "%6" PRIu64 " %12s %-15s %-15s ", record_.number, time.c_str(),
                context_.source.c_str(), context_.destination.c_str());
  output::SummaryPrefix prefix{text};
  prefix.length = record_.wire_length;
  return prefix;
}

}  // namespace app
