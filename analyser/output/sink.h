// Buffered output: writers append to one string, flushed to the stream in
// large blocks (never line by line).
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

namespace output {

// Writes all of `bytes` to `stream`; returns 0, or the errno of the failure
// (EIO when the library gave none).
inline int write_bytes(std::FILE *stream, std::string_view bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size()) return 0;
  return errno ? errno : EIO;
}

// The stream's buffer out; 0 or the errno of the failure.
inline int flush_stream(std::FILE *stream) {
  errno = 0;
  if (std::fflush(stream) == 0) return 0;
  return errno ? errno : EIO;
}

// What a sink without a stream does with a full buffer: drops it (nothing
// is to be written), or keeps it until the owner takes it (a decoding
// thread's fragments).
enum class Unwritten { dropped, kept };

class Sink {
 public:
  static constexpr std::size_t BLOCK = std::size_t(1) << 18;
  explicit Sink(std::FILE *stream, Unwritten unwritten = Unwritten::dropped)
      : stream_(stream), keep_(unwritten == Unwritten::kept) {
    buffer_.reserve(BLOCK + (1 << 16));
  }
  ~Sink() { flush(); }
  Sink(const Sink &) = delete;
  Sink &operator=(const Sink &) = delete;

  std::string &buffer() { return buffer_; }
  void put(std::string_view s) { buffer_.append(s); }
  void put(char c) { buffer_.push_back(c); }
  // A large block written straight to the stream after what is buffered,
  // not copied into the buffer first; without a stream it is buffered.
  // Smaller blocks (a batch of summary lines) gather in the buffer first, so
  // that the stream is written in blocks of BLOCK bytes or more.
  void put_block(std::string_view block) {
    if (!stream_) {
      put(block);
      return;
    }
    if (buffer_.size() + block.size() < BLOCK) {
      put(block);
      maybe_flush();
      return;
    }
    write(buffer_);
    buffer_.clear();
    write(block);
  }
  // Call between packets.
  void maybe_flush() {
    if (buffer_.size() >= BLOCK && !keep_) flush();
  }
  void flush() {
    if (stream_) write(buffer_);
    buffer_.clear();
    if (stream_ && !error()) error_.store(flush_stream(stream_), std::memory_order_relaxed);
  }
  // The errno of the first write that failed (0: none). Once one has, the
  // rest is dropped: the stream is cut off, and its reader was told so.
  // Any thread may ask (the reader of a pipeline stops on it).
  int error() const { return error_.load(std::memory_order_relaxed); }

 private:
  void write(std::string_view bytes) {
    if (!bytes.empty() && !error()) error_.store(write_bytes(stream_, bytes), std::memory_order_relaxed);
  }

  std::FILE *stream_;
  bool keep_;
  std::string buffer_;
  std::atomic<int> error_{0};
};

}  // namespace output
