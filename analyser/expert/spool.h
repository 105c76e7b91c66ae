// Records kept in frame order without holding a capture's worth of them: a
// window in memory, sorted and written to a temporary file as it fills, and
// read back merged in frame order. The file is made in the temporary folder
// already unlinked (or unlinked right after it is made), so no run, however it
// ends, leaves it behind.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "temp_file.h"

namespace expert {

using files::TempFile;

// Records of type T (trivially copyable, with a `uint64_t frame`) in frame
// order; records of one frame in the order they were added.
template <class T>
class FrameSorted {
  static_assert(std::is_trivially_copyable_v<T>);
  struct Run {
    uint64_t offset, records;  // where in the file, how many
  };

 public:
  // window: records held in memory before they go to the file (at least 1).
  FrameSorted(std::size_t window, std::string folder)
      : window_(std::max<std::size_t>(window, 1)), file_(std::move(folder)) {}

  void add(const T &record) {
    window_records_.push_back(record);
    if (window_records_.size() >= window_) {
      spill(UINT64_MAX);
      spill_at_ = std::max<std::size_t>(window_ / 2, 1);
    }
  }
  // No record of a frame before `frame` will be added: those in the window
  // may go to the file in one run (an exact bound keeps one run).
  void settled_before(uint64_t frame) {
    if (window_records_.size() < spill_at_) return;
    spill(frame);
    // Kept back by a bound that does not move: try again once as many more
    // have come, so that each record is sorted a bounded number of times.
    spill_at_ = window_records_.size() + std::max<std::size_t>(window_ / 2, 1);
  }
  uint64_t count() const { return count_written_ + window_records_.size(); }
  const std::string &error() const { return file_.error(); }
  // Bytes this spool has written to its file.
  uint64_t bytes_on_disk() const { return file_.size(); }

  // Reads every record in frame order, once add() is over.
  class Reader {
   public:
    explicit Reader(FrameSorted &spool) : spool_(spool) {
      std::stable_sort(spool_.window_records_.begin(), spool_.window_records_.end(), by_frame);
      for (std::size_t i = 0; i < spool_.runs_.size(); ++i) runs_.push_back({spool_.runs_[i], {}, 0});
      for (Cursor &c : runs_) refill(c);
    }
    // The next record, or null at the end (or a read failure: error()).
    const T *next() {
      Cursor *best = nullptr;
      for (Cursor &c : runs_)  // runs are few: a scan beats a heap
        if (c.at < c.buffer.size() && (!best || c.buffer[c.at].frame < best->buffer[best->at].frame))
          best = &c;
      const bool window_first =
          memory_at_ < spool_.window_records_.size() &&
          (!best || spool_.window_records_[memory_at_].frame < best->buffer[best->at].frame);
      if (window_first) return &spool_.window_records_[memory_at_++];
      if (!best) return nullptr;
      const T *record = &best->buffer[best->at++];
      if (best->at == best->buffer.size()) {
        current_ = *record;
        refill(*best);
        return &current_;
      }
      return record;
    }
    // The next record's frame without taking it (UINT64_MAX at the end).
    uint64_t peek_frame() {
      if (has_held_) return held_.frame;
      const T *r = next();
      if (!r) return UINT64_MAX;
      held_ = *r;
      has_held_ = true;
      return held_.frame;
    }
    const T *take() {
      if (has_held_) {
        has_held_ = false;
        return &held_;
      }
      return next();
    }

   private:
    struct Cursor {
      Run run;
      std::vector<T> buffer;
      std::size_t at;
    };
    static constexpr std::size_t READ_RECORDS = 1024;  // a run's read-ahead: tens of KiB
    void refill(Cursor &c) {
      const std::size_t n = std::size_t(std::min<uint64_t>(c.run.records, READ_RECORDS));
      c.buffer.resize(n);
      c.at = 0;
      if (!n) return;
      if (!spool_.file_.read(c.run.offset, c.buffer.data(), n * sizeof(T))) {
        c.buffer.clear();
        return;
      }
      c.run.offset += n * sizeof(T);
      c.run.records -= n;
    }
    FrameSorted &spool_;
    std::vector<Cursor> runs_;
    std::size_t memory_at_ = 0;
    T current_{}, held_{};
    bool has_held_ = false;
  };

 private:
  static bool by_frame(const T &a, const T &b) { return a.frame < b.frame; }

  // The window's records before `bound` to the file (all of them when it is
  // full), continuing the last run when they follow it in frame order.
  void spill(uint64_t bound) {
    if (window_records_.empty() || !file_.error().empty()) return;
    std::stable_sort(window_records_.begin(), window_records_.end(), by_frame);
    auto end = window_records_.end();
    if (window_records_.size() < window_)
      end = std::lower_bound(window_records_.begin(), window_records_.end(), bound,
                             [](const T &r, uint64_t f) { return r.frame < f; });
    const std::size_t n = std::size_t(end - window_records_.begin());
    if (!n) return;
    if (runs_.empty() || window_records_.front().frame < last_frame_written_)
      runs_.push_back({file_.size(), 0});
    if (!file_.append(window_records_.data(), n * sizeof(T))) return;
    runs_.back().records += n;
    last_frame_written_ = window_records_[n - 1].frame;
    count_written_ += n;
    window_records_.erase(window_records_.begin(), end);
  }

  std::size_t window_;
  std::size_t spill_at_ = std::max<std::size_t>(window_ / 2, 1);
  std::vector<T> window_records_;
  std::vector<Run> runs_;
  uint64_t last_frame_written_ = 0;
  uint64_t count_written_ = 0;
  TempFile file_;
};

}  // namespace expert
