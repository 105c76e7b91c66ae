// Buffered output: writers append to one string, flushed to the stream in
// large blocks (never line by line).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace output {

class Sink {
 public:
  // keep: without a stream, what is written stays in the buffer until the
  // owner takes it (a decoding thread's fragments), never dropped.
  explicit Sink(std::FILE *stream, bool keep = false) : stream_(stream), keep_(keep) {
    buffer_.reserve(1 << 17);
  }
  ~Sink() { flush(); }
  Sink(const Sink &) = delete;
  Sink &operator=(const Sink &) = delete;

  std::string &buffer() { return buffer_; }
  void put(std::string_view s) { buffer_.append(s); }
  void put(char c) { buffer_.push_back(c); }
  // A large block written straight to the stream after what is buffered,
  // not copied into the buffer first; without a stream it is buffered.
  void put_block(std::string_view block) {
    if (!stream_) {
      put(block);
      return;
    }
    if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), stream_);
    buffer_.clear();
    std::fwrite(block.data(), 1, block.size(), stream_);
  }
  // Call between packets.
  void maybe_flush() {
    if (buffer_.size() >= (1 << 16) && !keep_) flush();
  }
  void flush() {
    if (!buffer_.empty() && stream_) std::fwrite(buffer_.data(), 1, buffer_.size(), stream_);
    buffer_.clear();
    if (stream_) std::fflush(stream_);
  }

 private:
  std::FILE *stream_;
  bool keep_;
  std::string buffer_;
};

}  // namespace output
