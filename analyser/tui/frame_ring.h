// Where the frames of a capture can be read again, to show a message's tree,
// apply a filter or save frames: the files (read anew by the job that made
// the view), or, live, a bounded ring of the latest frames in memory.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame_context.h"

namespace tui {

class FrameStore {
 public:
  virtual ~FrameStore() = default;
  // Each frame from number `first` on (0: the first there is), in order, until `frame` returns
  // false or the frames end. False with `error` when they cannot be read.
  using Visit = std::function<bool(const dissectors::FrameRecord &)>;
  virtual bool read_from(uint64_t first, const Visit &frame, std::string &error) = 0;
};

class FrameRing : public FrameStore {
 public:
  // Keeps at most this many bytes of frames: the oldest go first.
  explicit FrameRing(std::size_t max_bytes) : max_bytes_(max_bytes) {}
  // The writer's thread adds, any other reads.
  void add(const dissectors::FrameRecord &frame);
  bool read_from(uint64_t first, const Visit &frame, std::string &error) override;
  // The oldest frame still held; 0 when none is.
  uint64_t first_number() const;

 private:
  struct Stored {
    dissectors::FrameRecord record;  // data points into bytes
    std::vector<uint8_t> bytes;
  };
  mutable std::mutex mutex_;
  std::deque<std::shared_ptr<const Stored>> frames_;
  std::size_t bytes_ = 0, max_bytes_;
};

}  // namespace tui
