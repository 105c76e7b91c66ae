/*
 * Reads frames back from a store for three jobs: judging them by a display filter, rendering one
 * as a tree and hex dump, and writing chosen ones to a file. Each job hands read_from a visitor
 * that returns false to stop the walk. Stopping that way does not count as a read failure, so the
 * visitors leave their outcome in captured variables, which are looked at after the walk.
 */
#include "frame_tasks.h"

#include <algorithm>
#include <memory>

#include "frame_decoder.h"
#include "recorder.h"
#include "sink.h"
#include "text_tree.h"

namespace tui {
namespace {

// Frames decoded before the one shown, for its reassembly: more than any
// message of this protocol spans.
constexpr uint64_t REASSEMBLY_WINDOW = 64;

// A final newline adds no empty line, while blank lines inside the text are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

FilterResult apply_filter(FrameStore &store, uint64_t first, const filter::Filter &f,
                          const Decoding &decoding, const std::atomic<bool> &cancel,
                          std::string &error) {
  FilterResult result;
  pipeline::FrameDecoder decoder({.tree = pipeline::Tree::values,
                                  .reassembly = decoding.reassembly,
                                  .instance = decoding.instance});
  decoder.keep_only(filter::fields_read(f));
  const bool read = store.read_from(first, [&](const dissectors::FrameRecord &r) {
    // Checked before the range grows, so that after a cancel first..last covers only frames that
    // were judged.
    if (cancel.load(std::memory_order_relaxed)) return false;
    if (!result.first) result.first = r.number;
    result.last = r.number;
    if (filter::matches(f, decoder.decode(r))) result.frames.push_back(r.number);
    return true;
  }, error);
  if (!read) result = {};
  return result;
}

DetailState decode_frame(FrameStore &store, uint64_t frame, const Decoding &decoding) {
  DetailState detail;
  detail.title = "Frame " + std::to_string(frame) + "  (Esc: back)";
  pipeline::FrameDecoder decoder({.tree = pipeline::Tree::texts,
                                  .reassembly = decoding.reassembly,
                                  .instance = decoding.instance});
  // Frame 100 starts at 36, with 64 frames decoded ahead of it; frame 64 or lower starts at 1,
  // where the unsigned subtraction could otherwise wrap.
  const uint64_t from = frame > REASSEMBLY_WINDOW ? frame - REASSEMBLY_WINDOW : 1;
  std::string error;
  bool found = false;
  output::Sink sink(nullptr, output::Unwritten::kept);
  const bool read = store.read_from(from, [&](const dissectors::FrameRecord &r) {
    if (r.number < frame) {
      decoder.decode(r);
      return true;
    }
    if (r.number == frame) {
      const model::Packet &packet = decoder.decode(r);
      output::write_tree(packet.root, sink);
      sink.put('\n');
      output::write_hex_dump(r.data, r.captured, sink);
      found = true;
    }
    // Reached at the wanted frame or, if the store lacks it, at the first later one, with found
    // still false.
    return false;
  }, error);
  if (!read)
    detail.lines = {"Frame " + std::to_string(frame) + " cannot be shown: " + error};
  else if (!found)
    detail.lines = {"Frame " + std::to_string(frame) + " is not in the capture any more."};
  else
    detail.lines = split_lines(sink.buffer());
  return detail;
}

std::string save_frames(FrameStore &store, const std::vector<uint64_t> &frames,
                        const std::string &path, bool &ok) {
  ok = false;
  if (frames.empty()) return "nothing to save: no dialog selected";
  std::unique_ptr<record::Recorder> recorder;
  std::string error;
  std::size_t next = 0;
  uint64_t written = 0;
  bool failed = false;
  // Both sequences increase, so one index is enough. next stays on a written frame until a later
  // one moves it: with {5, 9}, frame 6 advances it to 9 and frame 10 to the end, which stops the
  // walk.
  const bool read = store.read_from(frames.front(), [&](const dissectors::FrameRecord &r) {
    while (next < frames.size() && frames[next] < r.number) ++next;  // gone from memory
    if (next >= frames.size()) return false;
    if (frames[next] != r.number) return true;
    // Opened only at the first frame to write, since the link type is taken from it; when no frame
    // matches, no file is opened.
    if (!recorder) {
      record::RecordOptions options;
      options.path = path;
      options.format = record::Format::pcapng;
      recorder = record::Recorder::open(options, uint32_t(r.link_type), 262144,
                                        record::TimeResolution::nanosecond, error);
      if (!recorder) return failed = true, false;
    }
    if (!recorder->write({r.seconds, r.nanoseconds, r.data, r.captured, r.wire_length})) {
      error = recorder->error_text();
      return failed = true, false;
    }
    ++written;
    return true;
  }, error);
  // Closing can fail too and then counts as a failed save, but an earlier error keeps its own
  // text.
  if (recorder && !recorder->close() && !failed) {
    error = recorder->error_text();
    failed = true;
  }
  if (!read || failed) return "cannot save to " + path + ": " + error;
  ok = written == frames.size();
  std::string said = "saved " + std::to_string(written) + " frames to " + path;
  if (!ok) said += " (" + std::to_string(frames.size() - written) + " no longer in memory)";
  return said;
}

}  // namespace tui
