// A bump allocator for everything one packet needs: buffers, tree nodes,
// texts. reset() keeps the first block, so a steady stream of packets of
// similar size allocates nothing after the first few.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace model {

class Arena {
 public:
  explicit Arena(std::size_t block_size = 64 * 1024);
  Arena(const Arena &) = delete;
  Arena &operator=(const Arena &) = delete;

  void *allocate(std::size_t size, std::size_t align = alignof(std::max_align_t));

  template <typename T>
  T *make() {
    return new (allocate(sizeof(T), alignof(T))) T();
  }

  // Frees everything but the first block.
  void reset();

  // Whether [p, p + size) lies within one of the blocks (for checks).
  bool contains(const void *p, std::size_t size) const;

  std::size_t bytes_in_use() const { return used_total_ + offset_; }

 private:
  void new_block(std::size_t at_least);

  std::size_t block_size_;
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  std::vector<std::size_t> sizes_;
  unsigned char *current_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t offset_ = 0;
  std::size_t used_total_ = 0;
};

}  // namespace model
