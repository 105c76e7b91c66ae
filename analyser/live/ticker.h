// Periods on a steady clock. Ticker: due() is true once each time a period
// has passed since start, without drifting when a check comes late.
// DropWarnings: when to warn about dropped packets.
#pragma once

#include <chrono>
#include <cstdint>

namespace live {

class Ticker {
 public:
  using Clock = std::chrono::steady_clock;
  // A zero period is never due.
  Ticker(Clock::duration period, Clock::time_point start) : period_(period), next_(start + period) {}
  bool due(Clock::time_point now) {
    if (period_ <= Clock::duration::zero() || now < next_) return false;
    // Late checks skip the periods they missed rather than firing for each.
    do next_ += period_;
    while (next_ <= now);
    return true;
  }

 private:
  Clock::duration period_;
  Clock::time_point next_;
};

// A warning as soon as the first packet is dropped, then at most one a
// period while more are dropped; none while nothing more is.
class DropWarnings {
 public:
  using Clock = std::chrono::steady_clock;
  explicit DropWarnings(Clock::duration period) : period_(period) {}
  bool due(Clock::time_point now, uint64_t dropped) {
    if (dropped <= warned_ || (warned_ > 0 && now - last_ < period_)) return false;
    warned_ = dropped;
    last_ = now;
    return true;
  }

 private:
  Clock::duration period_;
  uint64_t warned_ = 0;  // the count in the last warning
  Clock::time_point last_{};
};

}  // namespace live
