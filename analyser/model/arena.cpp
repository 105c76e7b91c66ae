/*
 * Hands out memory by moving an offset through the current block, and starts another block when a
 * request does not fit. Nothing is freed singly: reset() invalidates all earlier pointers and runs
 * no destructors.
 */
#include "arena.h"

#include <algorithm>

namespace model {

Arena::Arena(std::size_t block_size) : block_size_(block_size) { new_block(block_size_); }

void Arena::new_block(std::size_t at_least) {
  // A request above the usual block size gets a block large enough for it.
  std::size_t size = std::max(block_size_, at_least);
  blocks_.emplace_back(new unsigned char[size]);
  sizes_.push_back(size);
  current_ = blocks_.back().get();
  capacity_ = size;
  offset_ = 0;
}

void *Arena::allocate(std::size_t size, std::size_t align) {
  // Rounds up to the alignment, which must be a power of two: offset 13 with align 8 gives 16.
  std::size_t start = (offset_ + align - 1) & ~(align - 1);
  if (start + size > capacity_) {
    used_total_ += offset_;
    new_block(size + align);
    start = 0;
  }
  offset_ = start + size;
  return current_ + start;
}

bool Arena::contains(const void *p, std::size_t size) const {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    const auto begin = reinterpret_cast<std::uintptr_t>(blocks_[i].get());
    // Compares by subtraction, since p + size could overflow for a bad pointer or size.
    if (at >= begin && at - begin <= sizes_[i] && size <= sizes_[i] - (at - begin)) return true;
  }
  return false;
}

void Arena::reset() {
  if (blocks_.size() > 1) {
    blocks_.resize(1);
    sizes_.resize(1);
  }
  current_ = blocks_.front().get();
  capacity_ = sizes_.front();
  offset_ = 0;
  used_total_ = 0;
}

}  // namespace model
