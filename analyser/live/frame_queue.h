// A bounded queue of frames from one producer thread (the capture) to one
// consumer thread (decoding). Frames are copied into one ring of bytes, so
// memory stays within the capacity whatever the load; a frame that finds no
// room is dropped and counted, never waited for. A consumer that decodes on
// several threads may hold the frames it took in the ring (no copy of them)
// and give their room back later, in order.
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
  // Consumer: the oldest frame, its bytes valid until the next pop (while
  // holding: until give_back of a position past it). Waits up to `wait_ms`
  // for one when the queue is empty.
  Pop pop(input::CaptureFrame &frame, int wait_ms);

  // Consumer: from now on pop() leaves the frames it handed out in the ring
  // until give_back(); after stop_holding() the next pop() gives back every
  // frame handed out before it. Only between pops, with no give_back()
  // running.
  void hold() { holding_ = true; }
  void stop_holding() { holding_ = false; }
  // Consumer: the position just past the frame handed out last, to give
  // back once it is done with.
  uint64_t handed_out() const { return consumed_; }
  // Any one thread at a time, in increasing positions: the room up to
  // `position` (a handed_out() value) is free for new frames.
  void give_back(uint64_t position) { read_position_.store(position, std::memory_order_release); }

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
  bool holding_ = false;   // consumer's
  std::atomic<uint64_t> dropped_{0};
  std::atomic<bool> closed_{false};
  std::atomic<bool> consumer_waiting_{false};
  std::mutex mutex_;
  std::condition_variable wakeup_;
};

}  // namespace live
