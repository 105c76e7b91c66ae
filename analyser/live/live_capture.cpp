/*
 * Runs a capture on its own thread and feeds the frames to the thread that calls next(). After
 * open() and start(), run() dispatches frames to on_frame until a stop, a limit or an error,
 * drains what a stop left behind, closes the recording and last of all closes the queue. next()
 * pops from that queue and, once it is closed, joins the thread before reading the result. Counts
 * and the stop request are atomics because several threads use them; error_ and the failure flags
 * are plain, so they are ready to read only after that join.
 */
#include "live_capture.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "ticker.h"

namespace live {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int KERNEL_TIMEOUT_MS = 100;
constexpr auto COUNTS_REFRESH = std::chrono::milliseconds(500);
// After a stop, frames already in the kernel's buffer are read for at most this long.
constexpr auto DRAIN_LIMIT = std::chrono::seconds(2);

// Compared with the times of frames, so it must be the wall clock; the steady clock serves the
// periods and the deadline.
int64_t wall_clock_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);  // async-signal-safe, unlike the chrono clocks
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

std::string counts_report(const LiveCounts &c) {
  // Four counts of at most 20 digits and the text come to 196 characters, so nothing is cut.
  char text[320];
  std::snprintf(text, sizeof text,
                "%llu packets captured\n%llu packets dropped by kernel\n"
                "%llu packets dropped by interface\n%llu packets dropped by the analyser's queue\n",
                static_cast<unsigned long long>(c.captured),
                static_cast<unsigned long long>(c.kernel_dropped),
                static_cast<unsigned long long>(c.interface_dropped),
                static_cast<unsigned long long>(c.queue_dropped));
  return text;
}

std::string counts_line(const LiveCounts &c) {
  char text[256];
  std::snprintf(text, sizeof text,
                "%llu packets captured, %llu dropped (kernel %llu, interface %llu, "
                "analyser's queue %llu)",
                static_cast<unsigned long long>(c.captured),
                static_cast<unsigned long long>(c.dropped()),
                static_cast<unsigned long long>(c.kernel_dropped),
                static_cast<unsigned long long>(c.interface_dropped),
                static_cast<unsigned long long>(c.queue_dropped));
  return text;
}

std::unique_ptr<LiveCapture> LiveCapture::open(const LiveOptions &options, std::string &error) {
  input::LiveSettings settings;
  settings.buffer_bytes = options.buffer_bytes;
  settings.snaplen = options.snaplen;
  settings.timeout_ms = KERNEL_TIMEOUT_MS;
  auto source = input::CaptureSource::open_live(options.interface, settings, error);
  if (!source) return nullptr;
  if (!source->set_filter(options.filter, error)) {
    error = "bad capture filter \"" + options.filter + "\": " + error;
    return nullptr;
  }
  std::unique_ptr<LiveCapture> capture(new LiveCapture);
  capture->options_ = options;
  capture->link_type_ = source->link_type();
  capture->source_ = std::move(source);
  capture->queue_ = std::make_unique<FrameQueue>(options.queue_bytes);
  return capture;
}

LiveCapture::~LiveCapture() {
  // Not joinable when start() was never called or next() has joined already. A running thread must
  // be joined here, as destroying a joinable std::thread terminates the program.
  if (thread_.joinable()) {
    interrupt();
    thread_.join();
  }
}

void LiveCapture::start() { thread_ = std::thread([this] { run(); }); }

void LiveCapture::interrupt() {
  // The time goes in before the flag, as on_frame uses it once it sees the flag. A further call
  // keeps the first time.
  if (!stop_.load()) stop_time_ns_.store(wall_clock_ns());
  stop_.store(true);
  source_->interrupt();
}

LiveCounts LiveCapture::counts() const {
  return {captured_.load(std::memory_order_relaxed), kernel_dropped_.load(),
          interface_dropped_.load(), queue_->dropped()};
}

void LiveCapture::refresh_counts() {
  input::KernelCounts k = source_->kernel_counts();
  kernel_dropped_.store(k.kernel_dropped);
  interface_dropped_.store(k.interface_dropped);
}

bool LiveCapture::limit_reached() const {
  if (options_.packet_limit >= 0 && int64_t(captured_.load()) >= options_.packet_limit) return true;
  auto *recorder = source_->recorder();
  return options_.record_byte_limit && recorder &&
         recorder->bytes_written() >= options_.record_byte_limit;
}

bool LiveCapture::on_frame(void *self, const input::CaptureFrame &frame) {
  auto &c = *static_cast<LiveCapture *>(self);
  // A stop at 100.5 s is 100500000000 ns, so a frame at 100 s and 600000000 ns is refused, while
  // one at 100 s and 400000000 ns is still taken.
  if (c.stop_.load(std::memory_order_relaxed) &&
      frame.seconds * 1000000000 + frame.nanoseconds > c.stop_time_ns_.load()) {
    c.past_stop_ = true;
    return false;
  }
  // -a filesize: the recording holds enough; this frame is the first one left out.
  if (c.options_.record_byte_limit && c.source_->recorder() &&
      c.source_->recorder()->bytes_written() >= c.options_.record_byte_limit)
    return false;
  // A separate load and store suffice with one writing thread; the atomic is for readers on other
  // threads.
  c.captured_.store(c.captured_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  // A full queue does not end the capture: push counts the drop itself, and the frame still counts
  // in captured_.
  if (c.options_.decode) c.queue_->push(frame);
  return true;
}

void LiveCapture::run() {
  const auto start = Clock::now();
  Ticker refresh(COUNTS_REFRESH, start);
  DropWarnings warnings(std::chrono::seconds(options_.warning_seconds));
  const auto deadline = options_.duration_seconds > 0
                            ? start + std::chrono::seconds(options_.duration_seconds)
                            : Clock::time_point::max();
  bool limited = false;
  while (!stop_.load()) {
    int limit = -1;
    // With a limit of 1000 and 990 captured, 10 is passed on; the clamp keeps a large remainder
    // within int.
    if (options_.packet_limit >= 0)
      limit = int(std::min<int64_t>(options_.packet_limit - int64_t(captured_.load()), INT32_MAX));
    int n = source_->dispatch(limit, on_frame, this);
    if (n < 0) {
      failed_ = true;
      recording_failed_ = source_->recording_failed();
      error_ = source_->error_text();
      break;
    }
    // A reached limit also skips drain(), which would read on for frames that are no longer
    // wanted.
    if ((limited = limit_reached())) break;
    const auto now = Clock::now();
    if (now >= deadline) {
      // Sets the stop time too, so that drain() can tell frames from before the deadline from
      // later ones.
      interrupt();
      break;
    }
    if (refresh.due(now)) refresh_counts();
    // Kernel and interface drops are as of the last refresh; the queue's are current.
    if (warnings.due(now, counts().dropped()))
      std::fprintf(stderr, "v5ua-decode: warning: packets are being dropped: %s\n",
                   counts_line(counts()).c_str());
    if (n == 0) {
      if (auto *recorder = source_->recorder()) recorder->flush();
      source_->wait_for_frames(KERNEL_TIMEOUT_MS);
    }
  }
  if (!failed_ && !limited) drain();
  refresh_counts();
  // A failed close counts as a recording failure, unless an earlier error already stands in
  // error_.
  if (auto *recorder = source_->recorder(); recorder && !recorder->close() && !failed_) {
    failed_ = recording_failed_ = true;
    error_ = recorder->error_text();
  }
  // Must come last: it lets next() report the end, and by then the counts and error_ have to be
  // final.
  queue_->close();
}

// What had reached the kernel's buffer before the stop is still read: up to
// the first frame stamped after it, or until the buffer stays empty for two
// of the kernel's hand-over periods.
void LiveCapture::drain() {
  source_->wait_for_frames(0);  // clears the wake-up of the stop itself
  const auto give_up = Clock::now() + DRAIN_LIMIT;
  while (!past_stop_ && Clock::now() < give_up) {
    int limit = -1;
    if (options_.packet_limit >= 0)
      limit = int(std::min<int64_t>(options_.packet_limit - int64_t(captured_.load()), INT32_MAX));
    int n = source_->dispatch(limit, on_frame, this);
    if (n < 0) {
      failed_ = true;
      recording_failed_ = source_->recording_failed();
      error_ = source_->error_text();
      return;
    }
    if (limit_reached()) return;
    if (n == 0 && !source_->wait_for_frames(2 * KERNEL_TIMEOUT_MS)) return;
  }
}

LiveCapture::Next LiveCapture::next(input::CaptureFrame &frame) {
  // Once empty, say so at once (the caller flushes its output), then wait.
  switch (queue_->pop(frame, just_timed_out_ ? KERNEL_TIMEOUT_MS : 0)) {
    case FrameQueue::Pop::frame:
      just_timed_out_ = false;
      return Next::frame;
    case FrameQueue::Pop::empty:
      just_timed_out_ = true;
      return Next::timeout;
    case FrameQueue::Pop::closed:
      break;
  }
  // The join makes the capture thread's plain fields readable here; a repeated call finds nothing
  // to join and gives the same result.
  if (thread_.joinable()) thread_.join();
  return failed_ ? Next::error : Next::end;
}

}  // namespace live
