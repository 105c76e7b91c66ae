// A bounded queue of frames from one producer thread (the capture) to one
// consumer thread (decoding). Frames are copied into one ring of bytes, so
// memory stays within the capacity whatever the load; a frame that finds no
// room is dropped and counted, never waited for.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "frame_source.h"

namespace live {

class FrameQueue {
 public:
  explicit FrameQueue(std::size_t capacity_bytes);

  // Producer. False when the frame did not fit: it is counted in dropped().
  bool push(const input::CaptureFrame &frame);
  // Producer: no frames after this; the consumer sees the end once the
  // queue is empty.
  void close();

  enum class Pop { frame, empty, closed };
  // Consumer: the oldest frame, its bytes valid until the next pop. Waits up
  // to `wait_ms` for one when the queue is empty.
  Pop pop(input::CaptureFrame &frame, int wait_ms);

  uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
  std::size_t capacity() const { return capacity_; }

 private:
  struct Header;
  void wake_consumer();

  const std::size_t capacity_;
  std::unique_ptr<uint8_t[]> ring_;
  // Positions grow without wrapping; the ring index is position % capacity.
  alignas(64) std::atomic<uint64_t> write_position_{0};
  alignas(64) std::atomic<uint64_t> read_position_{0};
  uint64_t consumed_ = 0;  // consumer: the end of the frame handed out last
  std::atomic<uint64_t> dropped_{0};
  std::atomic<bool> closed_{false};
  std::atomic<bool> consumer_waiting_{false};
  std::mutex mutex_;
  std::condition_variable wakeup_;
};

}  // namespace live
