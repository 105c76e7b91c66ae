// The page's string tables: equal byte strings stored once, each with an id.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace report {

// Equal byte strings get one id: ids count from 0 in the order first seen.
// joined() holds each new string once, followed by a comma (the string table as JSON, less its brackets).
class Interner {
 public:
  static constexpr uint32_t NEW = UINT32_MAX;
  // The id of an equal earlier string, or NEW after adding it as id size()-1.
  uint32_t find_or_add(std::string_view bytes);
  // The id of an equal string, or NEW; nothing is added.
  uint32_t find(std::string_view bytes) const;
  uint32_t size() const { return uint32_t(ends_.size()); }
  std::string_view joined() const { return joined_; }
  std::size_t bytes() const { return joined_.size(); }
  // Forgets every string (and gives their memory back): ids count from 0
  // again. Room for `bytes` of strings is taken at once, so that filling it
  // never holds twice its size while it moves.
  void clear(std::size_t bytes = 0);

 private:
  struct Slot {
    uint32_t hash = 0;
    uint32_t id = NEW;
  };
  std::string_view at(uint32_t id) const {
    const uint64_t begin = id ? ends_[id - 1] : 0;
    return {joined_.data() + begin, std::size_t(ends_[id] - begin - 1)};
  }
  void grow();
  std::vector<Slot> slots_ = std::vector<Slot>(1 << 12);
  std::vector<uint64_t> ends_;  // past each string's comma in joined_
  std::string joined_;
};

}  // namespace report
