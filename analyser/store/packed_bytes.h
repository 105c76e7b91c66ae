// Rows packed into bytes on one thread and read back on another of the same
// process: fixed-size numbers as this process lays them out (the bytes never
// leave it), texts as a length and their bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace store {

class Packed {
 public:
  explicit Packed(std::string &out) : out_(out) {}
  template <typename T>
  void number(T v) {
    out_.append(reinterpret_cast<const char *>(&v), sizeof v);
  }
  void text(std::string_view s) {
    number(uint32_t(s.size()));
    out_.append(s);
  }
  void optional(const std::optional<int64_t> &v) {
    number(uint8_t(v.has_value()));
    if (v) number(*v);
  }
  void optional(const std::optional<double> &v) {
    number(uint8_t(v.has_value()));
    if (v) number(*v);
  }
  void optional(const std::optional<std::string_view> &v) {
    number(uint8_t(v.has_value()));
    if (v) text(*v);
  }
  std::string &out() { return out_; }

 private:
  std::string &out_;
};

class Unpacked {
 public:
  explicit Unpacked(std::string_view &in) : in_(in) {}
  template <typename T>
  T number() {
    T v;
    std::memcpy(&v, in_.data(), sizeof v);
    in_.remove_prefix(sizeof v);
    return v;
  }
  std::string_view text() {
    const auto n = number<uint32_t>();
    std::string_view s = in_.substr(0, n);
    in_.remove_prefix(n);
    return s;
  }
  void optional(std::optional<int64_t> &v) {
    v.reset();
    if (number<uint8_t>()) v = number<int64_t>();
  }
  void optional(std::optional<double> &v) {
    v.reset();
    if (number<uint8_t>()) v = number<double>();
  }
  void optional(std::optional<std::string_view> &v) {
    v.reset();
    if (number<uint8_t>()) v = text();
  }

 private:
  std::string_view &in_;
};

}  // namespace store
