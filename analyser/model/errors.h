// Errors raised by the model while a decoder runs. They unwind through the
// decoder to the call_dissector() that called it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace model {

// A read, slice or item outside the bytes of a buffer.
struct BoundsError {
  int32_t offset;
  int32_t length;
  int32_t captured;  // of the buffer it was applied to
  int32_t reported;
  // The bytes exist on the wire (within the reported length) but were not
  // captured.
  bool cut_short_at_capture() const {
    return offset >= 0 && length >= 0 && int64_t(offset) + length <= reported;
  }
};

// A call of a service slot that this analyser does not provide.
struct UnsupportedService : std::runtime_error {
  explicit UnsupportedService(int slot_number)
      : std::runtime_error("service slot " + std::to_string(slot_number) + " is not provided"),
        slot(slot_number) {}
  int slot;
};

}  // namespace model
