/*
 * Turns hex text into frame records for the decoding pipeline and runs that pipeline with a
 * printer behind an optional filter. The pipeline pulls records through next(), which works as a
 * small state machine: payloads first, then the file, then the end. Each call returns one record,
 * one message or the end, so a bad payload costs a message and the following call carries on after
 * it. What was read, missed or reported becomes the exit status once the run is over.
 */
#include "hex_input.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "exit_status.h"
#include "frame_consumers.h"
#include "frame_decoder.h"
#include "hex_payload.h"

namespace app {
namespace {

const char NO_DECODER[] = "v5ua-decode: no plug-in decodes V5UA payloads (none loaded?)\n";

}  // namespace

HexInput::HexInput(const std::vector<std::string> &payloads, std::string path, Decoder decoder)
    : payloads_(payloads), path_(std::move(path)), decodable_(decoder == Decoder::present) {
  // With neither payloads nor a path both tests apply, and the first next() already says end. The
  // payload list is held by reference, so the caller's vector has to outlive this object.
  if (payloads_.empty()) part_ = Part::file;
  if (part_ == Part::file && path_.empty()) part_ = Part::end;
}

bool HexInput::open_file(std::string &message) {
  if (path_ == "-") {
    lines_ = std::make_unique<input::HexLines>(std::cin);
    return true;
  }
  std::error_code ec;
  // Asked before opening, because on some platforms a folder opens as a stream and fails only when
  // read. If the query itself fails it gives false, and the open below reports the reason.
  if (std::filesystem::is_directory(path_, ec)) {
    message = "v5ua-decode: " + path_ + ": is a folder, not a file\n";
    return false;
  }
  file_.open(path_);
  if (!file_) {
    message = "v5ua-decode: " + path_ + ": " + std::strerror(errno) + "\n";
    return false;
  }
  lines_ = std::make_unique<input::HexLines>(file_);
  return true;
}

pipeline::Input::Next HexInput::frame_of(dissectors::FrameRecord &frame) {
  frame = {};
  // Counts only records that parsed: if payload 2 of 3 is bad, payload 3 becomes frame 2, though
  // messages go by position. The data points into bytes_, which the next parse overwrites.
  frame.number = ++number_;
  frame.link_type = dissectors::PAYLOAD_LINK_TYPE;
  frame.data = bytes_.data();
  frame.captured = frame.wire_length = uint32_t(bytes_.size());
  if (part_ == Part::file) frame.file_name = &path_;
  return Next::frame;
}

void HexInput::next_part() {
  part_ = path_.empty() ? Part::end : Part::file;
  started_ = false;
  number_ = at_ = 0;
}

pipeline::Input::Next HexInput::next(dissectors::FrameRecord &frame, std::string &message) {
  for (;;) {
    // Standard output cut off: said at the end.
    if (part_ == Part::end || (watched_ && watched_->write_error())) return Next::end;
    const bool first = !started_;
    started_ = true;
    if (part_ == Part::payloads) {
      // Tested only on entering the part, so a missing decoder is reported once and not for each
      // payload.
      if (first && !decodable_) {
        missed_one_ = true;
        message = NO_DECODER;
        next_part();
        return Next::message;
      }
      read_one_ |= first;
      if (at_ == payloads_.size()) {
        next_part();
        continue;
      }
      // Advanced before parsing, so a refused payload is not tried again. With the second one bad,
      // i is 1 and the message says payload 2.
      const std::size_t i = at_++;
      if (auto error = input::parse_hex(payloads_[i], bytes_)) {
        message = "v5ua-decode: --hex payload " + std::to_string(i + 1) + ", column " +
                  std::to_string(error->column) + ": " + error->message + "\n";
        return Next::message;
      }
      return frame_of(frame);
    }
    if (first) {
      const bool opened = open_file(message);
      read_one_ |= opened && decodable_;
      // A file that cannot be opened keeps open_file()'s message, even when the decoder is missing
      // as well.
      if (!opened || !decodable_) {
        if (opened) message = NO_DECODER;
        missed_one_ = true;
        part_ = Part::end;
        return Next::message;
      }
    }
    const auto got = lines_->next(line_, refused_);
    if (got == input::HexLines::Next::end) {
      part_ = Part::end;
      continue;
    }
    const std::string name = path_ == "-" ? "<stdin>" : path_;
    const std::string where = "v5ua-decode: " + name + ":" + std::to_string(lines_->number()) + ":";
    // Unlike a line that is not hex, a refusal by the line reader ends the part.
    if (got == input::HexLines::Next::refused) {
      message = where + std::to_string(refused_.column) + ": " + refused_.message +
                "; reading stopped\n";
      part_ = Part::end;
      return Next::message;
    }
    if (input::is_skipped_line(line_)) continue;
    if (auto error = input::parse_hex(input::without_comment(line_), bytes_)) {
      message = where + std::to_string(error->column) + ": " + error->message + "\n";
      return Next::message;
    }
    return frame_of(frame);
  }
}

ExitStatus run_hex(const std::vector<std::string> &payloads, const std::string &path,
                   output::Printer &printer, const filter::Filter *display_filter) {
  HexInput input(payloads, path,
                 pipeline::FrameDecoder::decodes_payloads() ? HexInput::Decoder::present
                                                            : HexInput::Decoder::missing);
  input.stop_when_output_fails(printer);
  PrinterOutput output(printer);
  std::vector<pipeline::Consumer> consumers;
  // Goes in before the printer, since a filter hides frames only from the consumers after it.
  if (display_filter) consumers.push_back(filter_consumer(*display_filter));
  consumers.push_back(printing_consumer(printer));
  const bool ok = pipeline::run(input, pipeline::Settings{}, consumers, output);
  return reading_status({.read_one = input.read_one(),
                         .missed_one = input.missed_one(),
                         .wrote_error = !ok || output.wrote_error()});
}

}  // namespace app
