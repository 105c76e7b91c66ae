/*
 * Moves appended text from memory to a temporary file and later streams both parts through a
 * callback, the file's first.
 */
#include "spooled_text.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace report {

// The tail is cleared only after a successful append; a failure sets the flag that stops further
// attempts.
void SpooledText::spill() {
  if (!file_.append(tail_.data(), tail_.size())) {
    spill_failed_ = true;
    return;
  }
  tail_.clear();
}

bool SpooledText::write(const std::function<void(std::string_view)> &put, std::size_t drop,
                        std::string &error) {
  const uint64_t total = file_.size() + tail_.size();
  // With 10 bytes in the file, 4 in the tail and a drop of 5, left is 9: the loop puts 9 bytes and
  // the tail adds none.
  uint64_t left = total - std::min<uint64_t>(drop, total);
  std::vector<char> chunk(std::size_t(1) << 20);
  for (uint64_t at = 0; at < file_.size() && left;) {
    const std::size_t n = std::size_t(std::min<uint64_t>({chunk.size(), file_.size() - at, left}));
    if (!file_.read(at, chunk.data(), n)) {
      error = file_.error();
      return false;
    }
    put({chunk.data(), n});
    at += n;
    left -= n;
  }
  put(std::string_view(tail_).substr(0, std::size_t(left)));
  return true;
}

}  // namespace report
