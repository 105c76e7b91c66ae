// --sqlite as a pipeline consumer: each shown frame's rows built on the
// thread that decoded it, written by the writer in frame order.
#pragma once

#include <memory>

#include "capture_input.h"
#include "expert.h"
#include "pipeline.h"
#include "store.h"

namespace app {

class StoreWriter;

// The consumer and the ordered part it points at (which must outlive the run).
struct StoreConsumer {
  pipeline::Consumer consumer;
  std::shared_ptr<StoreWriter> writer;
};

// Frames into `db`; each file of `input` a capture of its own, the first
// begun now.
StoreConsumer store_consumer(store::Store &db, const CaptureInput &input);

// The expert view's findings and calls into `rows`: unknown frames and
// durations as unset, the key's port, address and call reference apart.
void store_expert_rows(const expert::Expert &expert, store::ExpertRows &rows);

}  // namespace app
