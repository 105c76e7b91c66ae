// Values packed into bytes on one thread (or pass) and read back on another
// of the same process: numbers as this process lays them out (the bytes
// never leave it), texts as a 32-bit length and their bytes. Reading is
// checked: past the end it gives zeros and empty texts, and ok() is false
// from then on.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace packing {

class Packer {
 public:
  explicit Packer(std::string &out) : out_(out) {}
  template <class T>
  Packer &number(T v) {
    static_assert(std::is_trivially_copyable_v<T>);
    out_.append(reinterpret_cast<const char *>(&v), sizeof v);
    return *this;
  }
  Packer &text(std::string_view s) {
    number(uint32_t(s.size()));
    out_.append(s);
    return *this;
  }

 private:
  std::string &out_;
};

class Unpacker {
 public:
  explicit Unpacker(std::string_view in) : in_(in) {}
  template <class T>
  T number() {
    static_assert(std::is_trivially_copyable_v<T>);
    T v{};
    if (in_.size() < sizeof v) {
      ok_ = false;
      in_ = {};
      return v;
    }
    std::memcpy(&v, in_.data(), sizeof v);
    in_.remove_prefix(sizeof v);
    return v;
  }
  std::string_view text() {
    const auto n = number<uint32_t>();
    if (in_.size() < n) {
      ok_ = false;
      in_ = {};
      return {};
    }
    const std::string_view s = in_.substr(0, n);
    in_.remove_prefix(n);
    return s;
  }
  bool ok() const { return ok_; }
  // Everything read, and nothing short.
  bool whole() const { return ok_ && in_.empty(); }
  std::string_view rest() const { return in_; }

 private:
  std::string_view in_;
  bool ok_ = true;
};

}  // namespace packing
