/*
 * Keeps the appended bytes in a string until the next piece would pass held_bytes_, then moves
 * them to a TempFile, which from then on serves appends, reads and the error text.
 */
#include "spilled_bytes.h"

#include <cstring>

namespace files {

void SpilledBytes::append(std::string_view bytes) {
  if (!file_ && held_.size() + bytes.size() <= held_bytes_) {
    held_.append(bytes);
    return;
  }
  if (!file_) {
    file_ = std::make_unique<TempFile>(folder_);
    file_->append(held_.data(), held_.size());
    std::string().swap(held_);
  }
  file_->append(bytes.data(), bytes.size());
}

bool SpilledBytes::read(uint64_t offset, void *bytes, std::size_t size) {
  if (file_) return file_->read(offset, bytes, size);
  // Compared by subtraction, since offset + size could wrap round.
  if (offset > held_.size() || size > held_.size() - offset) return false;
  std::memcpy(bytes, held_.data() + offset, size);
  return true;
}

const std::string &SpilledBytes::error() const {
  static const std::string none;
  return file_ ? file_->error() : none;
}

}  // namespace files
