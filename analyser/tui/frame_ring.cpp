/*
 * Holds copies of the latest frames within a byte budget and lets readers walk them while the
 * writer goes on adding; shared ownership keeps a dropped frame alive until its readers are done.
 */
#include "frame_ring.h"

namespace tui {

void FrameRing::add(const dissectors::FrameRecord &frame) {
  auto stored = std::make_shared<Stored>();
  stored->bytes.assign(frame.data, frame.data + frame.captured);
  stored->record = frame;
  // Until this line the copied record still points at the caller's buffer.
  stored->record.data = stored->bytes.data();
  std::lock_guard<std::mutex> lock(mutex_);
  bytes_ += stored->bytes.size() + sizeof(Stored);
  frames_.push_back(std::move(stored));
  // The newest frame stays even if it alone exceeds the budget: with max_bytes_ 1000, a 1500-byte
  // frame is held by itself.
  while (bytes_ > max_bytes_ && frames_.size() > 1) {
    bytes_ -= frames_.front()->bytes.size() + sizeof(Stored);
    frames_.pop_front();
  }
}

uint64_t FrameRing::first_number() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_.empty() ? 0 : frames_.front()->record.number;
}

bool FrameRing::read_from(uint64_t first, const Visit &frame, std::string &error) {
  std::vector<std::shared_ptr<const Stored>> held;
  {
    // The frames are taken out under the lock and read without it, so the
    // writer never waits for a reader.
    std::lock_guard<std::mutex> lock(mutex_);
    if (first && (frames_.empty() || frames_.front()->record.number > first))
      error = "frame " + std::to_string(first) + " is no longer in memory (only the latest are kept)";
    for (const auto &f : frames_)
      if (f->record.number >= first) held.push_back(f);
  }
  // error must come in empty, as any text already in it fails the read.
  if (!error.empty()) return false;
  for (const auto &f : held)
    if (!frame(f->record)) break;
  return true;
}

}  // namespace tui
