// A period on a steady clock: due() is true once each time a period has
// passed since start, without drifting when a check comes late.
#pragma once

#include <chrono>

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

}  // namespace live
