// How the pipeline feeds the terminal view: each worker reads the values of
// its frames (the expert view's extractor) into a note; the writer, in frame
// order, hands them to the dialog table and to an expert view of its own,
// whose findings the table counts. Live, the frames' bytes go into a bounded
// ring too, to be decoded again when shown.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dialogs.h"
#include "expert.h"
#include "frame_ring.h"
#include "pipeline.h"

namespace tui {

// The table and the lock the writer and the screen share.
struct SharedModel {
  explicit SharedModel(std::size_t max_dialogs) : table(max_dialogs) {}
  std::mutex mutex;
  DialogTable table;
};

// One frame's values as the note a worker leaves for the writer.
void encode_facts(const expert::FrameMessages &facts, const expert::Extractor &names, std::string &note);
// The note read back, names interned in `table`; false when it is cut short.
bool decode_facts(std::string_view note, DialogTable &table, expert::FrameMessages &facts);

class Feed : public pipeline::OrderedPart {
 public:
  // ring: where live frames are kept (null: a file, read again instead).
  Feed(SharedModel &model, const expert::Settings &settings, FrameRing *ring);
  pipeline::Consumer consumer();
  // The fields the workers' trees must keep.
  const std::vector<int32_t> &fields_read() const { return fields_; }
  void frame(uint64_t number, std::string_view note) override;
  void finish(const std::vector<pipeline::WorkerPart *> &workers) override;
  // From now on the workers stop the run at their next frame.
  void leave() { leaving_ = true; }

 private:
  SharedModel &model_;
  FrameRing *ring_;
  expert::Expert expert_;
  expert::FrameMessages facts_;
  std::vector<int32_t> fields_;
  std::atomic<bool> leaving_{false};
};

}  // namespace tui
