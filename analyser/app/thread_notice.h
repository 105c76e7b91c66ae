// The line a run says when it decodes on one thread although -j asked for
// more, so that an explicit -j N never silently does nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline.h"

namespace app {

// -j as the command line gave it; not_given when it did not.
struct ThreadsAsked {
  static constexpr int32_t not_given = -1;
  int32_t value = not_given;  // 0: one per core
};

// Whether the run has a pass before the one-thread one that does use -j
// (the expert view's first pass, which the report's trees show).
enum class FirstPass { none, on_threads };

// "v5ua-decode: MODE decodes on one thread; -j N has no effect\n" (or, with
// a first pass on threads, what -j still does), or "" when -j was not given
// or comes to one thread anyway.
std::string one_thread_notice(std::string_view mode, ThreadsAsked asked,
                              FirstPass first = FirstPass::none);

// "v5ua-decode: -q reads the frames on one thread without decoding them; -j N
// has no effect\n" (-q with nothing that decodes), or "" as above.
std::string no_decoding_notice(ThreadsAsked asked);

// The notice for a capture run of `consumers` (what pipeline::run decodes
// them on): "" when they run on the threads asked for.
std::string one_thread_notice(const std::vector<pipeline::Consumer> &consumers,
                              std::string_view mode, ThreadsAsked asked, FirstPass first);

}  // namespace app
