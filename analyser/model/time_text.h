// Capture times as text. A capture file may claim any time at all, so the
// arithmetic is wide enough for every pair of 64-bit seconds and 32-bit
// nanoseconds that a reader can hand over.
#pragma once

#include <cstdint>
#include <string>

namespace model {

// "S.NNNNNNNNN" for (seconds, nanoseconds) - (base_seconds, base_nanoseconds),
// with "-" in front when negative. Nanoseconds of 1e9 or more carry over.
std::string time_difference_text(int64_t seconds, uint32_t nanoseconds, int64_t base_seconds,
                                 uint32_t base_nanoseconds);

}  // namespace model
