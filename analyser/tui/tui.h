// The terminal view (--tui): the capture's V5.2 dialogs listed as frames are
// decoded, the ladder of the ones picked, a message's tree, a display filter
// applied as typed, the picked dialogs' frames saved. A job makes a View,
// runs the pipeline with its consumer on another thread, and calls show()
// on its own thread with the terminal; the screens are drawn there only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "expert.h"
#include "feed.h"
#include "frame_ring.h"
#include "frame_tasks.h"
#include "pipeline.h"
#include "terminal.h"

namespace tui {

struct Settings {
  std::size_t max_dialogs = 100'000;  // --tui-max-dialogs
  expert::Settings expert;
  std::string filter;  // -Y: the filter line's first text
  bool live = false;   // the header shows the capture's counts
  // Frames kept in a ring (of ring_bytes) to be read again: a live capture
  // or standard input, which cannot be read twice.
  bool frames_in_memory = false;
  std::size_t ring_bytes = 64u << 20;
  Decoding scan;    // the plug-in instance a filter is applied with
  Decoding detail;  // the one a message is decoded again with
};

// What the view asks of the job while it shows.
struct Hooks {
  std::function<bool()> reading;  // frames still coming
  // Live: what the capture has captured and dropped so far.
  std::function<void(uint64_t &captured, uint64_t &dropped)> live_counts;
};

class View {
 public:
  explicit View(const Settings &settings);
  ~View();
  pipeline::Consumer consumer() { return feed_.consumer(); }
  // The user has left: the decoding stops at its next frame.
  void leave() { feed_.leave(); }
  // Live: where the frames can be read again.
  FrameStore *ring() { return ring_.get(); }
  // A line the pipeline reports (a damaged file); shown on the status line.
  void message(std::string_view line);
  // Until the user leaves; `store` reads the frames again (the ring, live).
  void show(Terminal &terminal, FrameStore &store, const Hooks &hooks);

 private:
  Settings settings_;
  std::unique_ptr<FrameRing> ring_;
  SharedModel model_;
  Feed feed_;
  std::string last_message_;
  std::mutex message_mutex_;
};

}  // namespace tui
