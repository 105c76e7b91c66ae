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
#include "facts_note.h"
#include "frame_ring.h"
#include "pipeline.h"

namespace tui {

// The table and the lock the writer and the screen share.
struct SharedModel {
  explicit SharedModel(std::size_t max_dialogs) : table(max_dialogs) {}
  std::mutex mutex;
  DialogTable table;
};

// A frame's values travel as the expert view's note (facts_note.h), after
// the frame's bytes when live; read back, their names are interned in the
// table.
expert::NameIds name_ids_of(DialogTable &table);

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
  expert::FactsDecoder decoder_;  // under model_.mutex: it interns in the table
  expert::FrameMessages facts_;
  std::vector<int32_t> fields_;
  std::atomic<bool> leaving_{false};
};

}  // namespace tui
