// Item texts put together without printf: the lower layers build several
// for every frame with a tree, and snprintf cost more than the rest of it.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace dissectors {

// At most 159 bytes; what would go beyond is cut off, as snprintf cuts it.
class TextBuilder {
 public:
  TextBuilder &operator<<(std::string_view text) {
    const std::size_t n = std::min(text.size(), std::size_t(end_ - p_));
    std::memcpy(p_, text.data(), n);
    p_ += n;
    return *this;
  }
  TextBuilder &operator<<(int64_t value) { return put_number(value); }
  TextBuilder &operator<<(uint64_t value) { return put_number(value); }
  std::string_view text() const { return {buffer_, std::size_t(p_ - buffer_)}; }

 private:
  template <typename Integer>
  TextBuilder &put_number(Integer value) {
    char digits[24];
    const char *last = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return *this << std::string_view(digits, std::size_t(last - digits));
  }

  char buffer_[159];
  char *p_ = buffer_;
  char *const end_ = buffer_ + sizeof buffer_;
};

}  // namespace dissectors
