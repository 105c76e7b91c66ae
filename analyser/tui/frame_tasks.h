// What the view reads frames again for: a display filter's verdict, one
// message's decoded tree and bytes, and saving frames to a capture file.
// Each decodes with a plug-in instance of its own, never the pipeline's.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "dialogs.h"
#include "filter.h"
#include "frame_ring.h"
#include "reassembly.h"
#include "screens.h"

namespace tui {

struct Decoding {
  int32_t instance = 0;  // the plug-in instance
  dissectors::ReassemblyLimits reassembly;
};

// The frames from `first` on that the filter matches; stops early (with
// what it has) when `cancel` is set. `error` when the frames cannot be read.
FilterResult apply_filter(FrameStore &store, uint64_t first, const filter::Filter &filter,
                          const Decoding &decoding, const std::atomic<bool> &cancel,
                          std::string &error);

// Frame `frame` decoded again with the frames just before it (so that a
// message reassembled over several frames is whole), as its tree and bytes.
DetailState decode_frame(FrameStore &store, uint64_t frame, const Decoding &decoding);

// Writes the frames (increasing numbers) as captured to a pcapng file.
// Returns what happened, for the status line; `ok` says whether all went.
std::string save_frames(FrameStore &store, const std::vector<uint64_t> &frames,
                        const std::string &path, bool &ok);

}  // namespace tui
