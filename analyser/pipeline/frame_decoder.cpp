#include "frame_decoder.h"

#include "layers.h"
#include "number_text.h"
#include "registry.h"
#include "time_text.h"

namespace pipeline {

FrameDecoder::FrameDecoder(bool want_tree, dissectors::ReassemblyLimits limits, bool want_texts,
                           dissectors::SessionUse use, int32_t instance)
    : want_tree_(want_tree),
      session_(limits, use == dissectors::SessionUse::replay
                           ? 1
                           : dissectors::Session::DELIVERED_CAPACITY) {
  packet_.render_texts = want_texts;
  packet_.instance = instance;
  context_.session_use = use;
}

void FrameDecoder::keep_only(const std::vector<int32_t> &fields) {
  const model::Registry &reg = model::registry();
  kept_.assign(reg.size(), false);
  for (int32_t id : fields) {
    if (id < 0 || std::size_t(id) >= kept_.size()) continue;
    kept_[std::size_t(id)] = true;
    int32_t protocol = reg.field(id).protocol;
    if (protocol >= 0 && std::size_t(protocol) < kept_.size()) kept_[std::size_t(protocol)] = true;
  }
  packet_.kept_fields = fields.empty() ? nullptr : &kept_;
}

const model::Packet &FrameDecoder::decode(const dissectors::FrameRecord &record,
                                          dissectors::SessionLog *log) {
  record_ = record;
  packet_.begin(record.number, want_tree_);
  context_.reset(&packet_, &session_, &record_);
  context_.log = log;
  dissectors::decode_frame(context_);
  return packet_;
}

// Appended piece by piece into a reused string: formatting this per frame
// with snprintf cost as much as decoding the frame's lower layers.
const output::SummaryPrefix &FrameDecoder::summary_prefix() {
  const std::string time = model::time_difference_text(
      record_.seconds, record_.nanoseconds, session_.first_seconds, session_.first_nanoseconds);
  std::string &text = prefix_.text;
  text.clear();
  output::append_decimal_right(record_.number, 6, text);
  text += ' ';
  if (time.size() < 12) text.append(12 - time.size(), ' ');
  text += time;
  text += ' ';
  output::append_left(context_.source, 15, text);
  text += ' ';
  output::append_left(context_.destination, 15, text);
  text += ' ';
  prefix_.length = record_.wire_length;
  return prefix_;
}

}  // namespace pipeline
