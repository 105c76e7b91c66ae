/*
 * Records the frames that pass the display filter by carrying each one from its decoding thread to
 * the ordered writer inside a note. CopyShown packs a fixed header and the captured bytes, and
 * RecordShown::frame() unpacks them and writes them out. The first write error is kept and stops
 * further writing, until close() returns it.
 */
#include "record_shown.h"

#include <cstring>
#include <memory>

namespace app {
namespace {

// What the writer needs of a frame: its time and lengths, then its bytes.
struct NoteHeader {
  int64_t seconds;
  uint32_t nanoseconds;
  uint32_t wire_length;
};

class CopyShown : public pipeline::WorkerPart {
 public:
  pipeline::Verdict frame(const pipeline::DecodedFrame &f, std::string &, std::string &note) override {
    const NoteHeader h{f.record.seconds, f.record.nanoseconds, f.record.wire_length};
    note.assign(reinterpret_cast<const char *>(&h), sizeof h);
    // The captured length is not stored, as the note's size gives it: a 60-byte frame makes a
    // 76-byte note after the 16-byte header.
    note.append(reinterpret_cast<const char *>(f.record.data), f.record.captured);
    return pipeline::Verdict::show;
  }
};

}  // namespace

pipeline::Consumer RecordShown::consumer() {
  // Needs nothing of the tree: the frame's bytes travel in the note.
  return {{},
          [](const pipeline::WorkerInfo &) -> std::unique_ptr<pipeline::WorkerPart> {
            return std::make_unique<CopyShown>();
          },
          this};
}

void RecordShown::frame(uint64_t, std::string_view note) {
  record::Recorder *recorder = input_.shown_recorder();
  if (!recorder || !error_.empty() || note.size() < sizeof(NoteHeader)) return;
  NoteHeader h;
  // Copied out because the note's bytes need not be aligned for the header's 64-bit field.
  std::memcpy(&h, note.data(), sizeof h);
  const auto *data = reinterpret_cast<const uint8_t *>(note.data() + sizeof h);
  // The recording's own precision decides the unit: 1234567 nanoseconds become 1234 in a
  // microsecond file.
  const uint32_t fraction = recorder->nanosecond() ? h.nanoseconds : h.nanoseconds / 1000;
  if (!recorder->write({h.seconds, fraction, data, uint32_t(note.size() - sizeof h), h.wire_length}))
    error_ = recorder->error_text();
}

std::string RecordShown::close() {
  record::Recorder *recorder = input_.shown_recorder();
  // The recorder is closed even after a failed write, but an earlier error is kept over the one
  // from closing.
  if (recorder && !recorder->close() && error_.empty()) error_ = recorder->error_text();
  return error_;
}

}  // namespace app
