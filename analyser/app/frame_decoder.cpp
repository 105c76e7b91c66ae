#include "frame_decoder.h"

#include "layers.h"
#include "number_text.h"

namespace app {

FrameDecoder::FrameDecoder(bool want_tree, dissectors::ReassemblyLimits limits)
    : want_tree_(want_tree), session_(limits) {}

const model::Packet &FrameDecoder::decode(const dissectors::FrameRecord &record) {
  record_ = record;
  packet_.begin(record.number, want_tree_);
  context_.reset(&packet_, &session_, &record_);
  dissectors::decode_frame(context_);
  return packet_;
}

// Appended piece by piece into a reused string: formatting this per frame
// with snprintf cost as much as decoding the frame's lower layers.
const output::SummaryPrefix &FrameDecoder::summary_prefix() {
  int64_t nanoseconds = (record_.seconds - session_.first_seconds) * 1'000'000'000 +
                        (int64_t(record_.nanoseconds) - session_.first_nanoseconds);
  uint64_t magnitude = uint64_t(nanoseconds < 0 ? -nanoseconds : nanoseconds);
  // The relative time, "[-]seconds.nanoseconds" with nine digits.
  char time[40];
  char *end = time + sizeof time;
  char *p = end;
  uint64_t fraction = magnitude % 1'000'000'000;
  for (int i = 0; i < 9; ++i, fraction /= 10) *--p = char('0' + fraction % 10);
  *--p = '.';
  uint64_t whole = magnitude / 1'000'000'000;
  do {
    *--p = char('0' + whole % 10);
    whole /= 10;
  } while (whole);
  if (nanoseconds < 0) *--p = '-';

  std::string &text = prefix_.text;
  text.clear();
  output::append_decimal_right(record_.number, 6, text);
  text += ' ';
  std::size_t time_length = std::size_t(end - p);
  if (time_length < 12) text.append(12 - time_length, ' ');
  text.append(p, time_length);
  text += ' ';
  output::append_left(context_.source, 15, text);
  text += ' ';
  output::append_left(context_.destination, 15, text);
  text += ' ';
  prefix_.length = record_.wire_length;
  return prefix_;
}

}  // namespace app
