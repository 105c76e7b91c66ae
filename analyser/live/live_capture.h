// Live capture on a thread of its own (-i): frames are read from the kernel's
// buffer as they come, recorded (-w) on that thread, and handed to decoding
// through a bounded queue, so a slow decoder never holds the capture up.
// Nothing is lost without being counted: what the kernel dropped, what the
// interface dropped and what did not fit in the queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "capture_source.h"
#include "frame_queue.h"

namespace live {

struct LiveOptions {
  std::string interface;
  std::string filter;               // BPF; empty: everything
  uint64_t buffer_bytes = 64ull << 20;  // the kernel's buffer (-B)
  int snaplen = 262144;                 // bytes kept of each frame (-s)
  std::size_t queue_bytes = 64u << 20;  // frames waiting to be decoded
  bool decode = true;               // false: frames are only counted and recorded
  int64_t packet_limit = -1;        // stop after this many frames; -1: none
  int64_t duration_seconds = 0;     // stop after this long; 0: no limit
  uint64_t record_byte_limit = 0;   // stop once the recording holds this much; 0: none
  int warning_seconds = 10;         // at most one dropped-packets warning on stderr this often
};

struct LiveCounts {
  uint64_t captured = 0;           // read from the kernel's buffer
  uint64_t kernel_dropped = 0;     // never reached us: no room in the kernel's buffer
  uint64_t interface_dropped = 0;  // dropped by the interface or its driver
  uint64_t queue_dropped = 0;      // captured (and recorded) but not decoded: no room in the queue
  uint64_t dropped() const { return kernel_dropped + interface_dropped + queue_dropped; }
};

// "N packets captured" and one line per kind of drop, as printed at the end.
std::string counts_report(const LiveCounts &counts);
// The same on one line: "N packets captured, D dropped (kernel K, ...)".
// The warning while packets are dropped and the interval statistics use it.
std::string counts_line(const LiveCounts &counts);

class LiveCapture : public input::FrameSource {
 public:
  // Opens the interface and sets the filter; null with `error` when either
  // fails. Capturing into the kernel's buffer starts here.
  static std::unique_ptr<LiveCapture> open(const LiveOptions &options, std::string &error);
  ~LiveCapture() override;

  // Before start(): the source, to record from (record_to).
  input::CaptureSource &source() { return *source_; }
  // Starts the capture thread.
  void start();

  // Frames in the order captured; timeout when none came for a moment, end
  // once the capture stopped and every queued frame was handed out.
  Next next(input::CaptureFrame &frame) override;
  std::string error_text() const override { return error_; }
  bool recording_failed() const override { return recording_failed_; }
  int link_type() const override { return link_type_; }
  bool is_live() const override { return true; }
  // Stops the capture (safe in a signal handler). Frames that had reached
  // the kernel's buffer before it are still read.
  void interrupt() override;

  // Frames handed out stay in the queue's ring, not copied, until given
  // back (FrameQueue::hold); from the thread that calls next().
  void hold_frames() { queue_->hold(); }
  void stop_holding() { queue_->stop_holding(); }
  // Where the room of the frame handed out last ends, for give_back().
  uint64_t handed_out() const { return queue_->handed_out(); }
  // The room up to `position` is free again; from one thread at a time.
  void give_back(uint64_t position) { queue_->give_back(position); }

  // Counts so far; final once next() returned end or error.
  LiveCounts counts() const;

 private:
  LiveCapture() = default;
  void run();
  void refresh_counts();
  void drain();
  static bool on_frame(void *self, const input::CaptureFrame &frame);
  bool limit_reached() const;

  LiveOptions options_;
  std::unique_ptr<input::CaptureSource> source_;
  std::unique_ptr<FrameQueue> queue_;
  std::thread thread_;
  int link_type_ = 0;
  std::string error_;  // written by the capture thread before the queue closes
  bool failed_ = false;
  bool recording_failed_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> stop_time_ns_{0};  // wall clock of the stop request
  bool past_stop_ = false;                // capture thread: a frame from after the stop came
  std::atomic<uint64_t> captured_{0};     // written by the capture thread only
  bool just_timed_out_ = false;           // consumer: next() returned timeout last
  std::atomic<uint64_t> kernel_dropped_{0}, interface_dropped_{0};
};

}  // namespace live
