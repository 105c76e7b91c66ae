/*
 * Moves frames through a byte ring without a lock on the usual path: push copies a header and the
 * frame's bytes in, then publishes them by advancing write_position_, and pop hands out pointers
 * into the ring. Room comes back to push when read_position_ advances, at a later pop or through
 * give_back. The mutex and condition variable serve a consumer that found the ring empty.
 */
#include "frame_queue.h"

#include <chrono>
#include <cstring>

namespace live {

struct FrameQueue::Header {
  static constexpr uint32_t WRAP = 0xFFFFFFFFu;  // the rest of the ring is unused
  uint32_t record_size;                          // header, bytes, padding
  uint32_t captured;
  uint32_t wire_length;
  uint32_t nanoseconds;
  int64_t seconds;
};

namespace {
constexpr std::size_t ALIGN = 8;
// Relies on ALIGN being a power of two: a 24-byte header and 60 bytes of frame make 84, rounded to
// 88.
std::size_t aligned(std::size_t n) { return (n + ALIGN - 1) & ~(ALIGN - 1); }
}  // namespace

FrameQueue::FrameQueue(std::size_t capacity_bytes)
    : capacity_(aligned(capacity_bytes < 4096 ? 4096 : capacity_bytes)),
      // Left uninitialised: pages are only taken from the system once used.
      ring_(new uint8_t[capacity_]) {}

bool FrameQueue::push(const input::CaptureFrame &frame) {
  const std::size_t size = aligned(sizeof(Header) + frame.captured);
  const uint64_t write = write_position_.load(std::memory_order_relaxed);
  const uint64_t read = read_position_.load(std::memory_order_acquire);
  const std::size_t at = std::size_t(write % capacity_);
  const std::size_t to_end = capacity_ - at;
  // A record never wraps: when it does not fit before the end, the rest is
  // skipped (marked) and it goes to the start.
  const std::size_t needed = size <= to_end ? size : to_end + size;
  // The room needed includes the skipped tail. With capacity 4096, write at 4000 and size 128,
  // to_end is 96 and needed 224, so read must have reached 128.
  if (size > capacity_ || write + needed - read > capacity_) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  uint64_t position = write;
  if (size > to_end) {
    Header wrap{Header::WRAP, 0, 0, 0, 0};
    // Only the marker word is written: the tail may be just 8 bytes, too short for a whole Header.
    std::memcpy(&ring_[at], &wrap, sizeof(uint32_t));
    position += to_end;
  }
  const std::size_t start = std::size_t(position % capacity_);
  Header header{uint32_t(size), frame.captured, frame.wire_length, frame.nanoseconds, frame.seconds};
  std::memcpy(&ring_[start], &header, sizeof header);
  std::memcpy(&ring_[start + sizeof header], frame.data, frame.captured);
  // Sequentially consistent, against the consumer's check of its flag.
  write_position_.store(position + size, std::memory_order_seq_cst);
  if (consumer_waiting_.load(std::memory_order_seq_cst)) wake_consumer();
  return true;
}

void FrameQueue::close() {
  closed_.store(true, std::memory_order_seq_cst);
  wake_consumer();
}

void FrameQueue::wake_consumer() {
  // With the mutex taken, the consumer is either waiting already or has yet to test its condition,
  // so the notification cannot fall between the two.
  std::lock_guard<std::mutex> lock(mutex_);
  wakeup_.notify_one();
}

FrameQueue::Pop FrameQueue::pop(input::CaptureFrame &frame, int wait_ms) {
  // The frame handed out last is done with now, unless it is held.
  if (!holding_) read_position_.store(consumed_, std::memory_order_release);
  uint64_t write = write_position_.load(std::memory_order_acquire);
  if (write == consumed_) {
    // Read before write_position_ is read again: if it is set, that second read shows every frame
    // pushed before close().
    bool closed = closed_.load(std::memory_order_seq_cst);
    write = write_position_.load(std::memory_order_acquire);
    if (write == consumed_) {
      if (closed) return Pop::closed;
      std::unique_lock<std::mutex> lock(mutex_);
      // Set before the condition is tested, while push stores its position before reading this
      // flag: at least one side sees the other.
      consumer_waiting_.store(true, std::memory_order_seq_cst);
      wakeup_.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] {
        return write_position_.load(std::memory_order_seq_cst) != consumed_ ||
               closed_.load(std::memory_order_seq_cst);
      });
      consumer_waiting_.store(false, std::memory_order_relaxed);
      write = write_position_.load(std::memory_order_acquire);
      if (write == consumed_) return closed_.load() ? Pop::closed : Pop::empty;
    }
  }
  std::size_t at = std::size_t(consumed_ % capacity_);
  uint32_t record_size;
  std::memcpy(&record_size, &ring_[at], sizeof record_size);
  if (record_size == Header::WRAP) {
    consumed_ += capacity_ - at;
    at = 0;
  }
  Header header;
  std::memcpy(&header, &ring_[at], sizeof header);
  frame.data = &ring_[at + sizeof header];
  frame.captured = header.captured;
  frame.wire_length = header.wire_length;
  frame.nanoseconds = header.nanoseconds;
  frame.seconds = header.seconds;
  consumed_ += header.record_size;
  return Pop::frame;
}

}  // namespace live
