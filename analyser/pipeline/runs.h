// The two ways pipeline::run goes: all inline on the caller's thread, or
// the stages on threads of their own.
#pragma once

#include <vector>

#include "pipeline.h"

namespace pipeline {

// One thread: the stages one after the other for each frame.
bool run_inline(Input &input, const Settings &settings, const Decoding &decoding,
                const std::vector<Consumer> &consumers, Output &output);

// The reader on the caller's thread, the sequential stage, `settings.threads`
// workers and the ordered writer on threads of their own, batches between
// them.
bool run_threaded(Input &input, const Settings &settings, const Decoding &decoding,
                  const std::vector<Consumer> &consumers, Output &output);

}  // namespace pipeline
