/*
 * Gives equal byte strings one id through a hash table with linear probing. Slots hold only a hash
 * and an id; the bytes lie in joined_, bounded by ends_, and are compared when the hashes match.
 * The slot count stays a power of two, as the masks require.
 */
#include "interner.h"

#include <cstring>

namespace report {
namespace {

uint64_t hash_bytes(std::string_view s) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ s.size();
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  // The last 0 to 7 bytes, padded with zeros; the length in the seed tells "a" from "a" plus a
  // null byte.
  uint64_t tail = 0;
  std::memcpy(&tail, s.data() + i, s.size() - i);
  h = (h ^ tail) * 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 29);
}

}  // namespace

uint32_t Interner::find_or_add(std::string_view bytes) {
  // At most half the slots are ever filled, so each probe, also in find(), meets an empty slot and
  // ends.
  if (2 * ends_.size() >= slots_.size()) grow();
  const uint32_t h = uint32_t(hash_bytes(bytes) >> 32);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    Slot &slot = slots_[i];
    if (slot.id == NEW) {
      slot = Slot{h, uint32_t(ends_.size())};
      joined_.append(bytes);
      joined_ += ',';
      ends_.push_back(joined_.size());
      return NEW;
    }
    if (slot.hash == h && at(slot.id) == bytes) return slot.id;
  }
}

uint32_t Interner::find(std::string_view bytes) const {
  const uint32_t h = uint32_t(hash_bytes(bytes) >> 32);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot &slot = slots_[i];
    if (slot.id == NEW) return NEW;
    if (slot.hash == h && at(slot.id) == bytes) return slot.id;
  }
}

void Interner::clear(std::size_t bytes) {
  slots_ = std::vector<Slot>(1 << 12);
  ends_ = {};
  joined_ = {};
  joined_.reserve(bytes);
}

void Interner::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.size() * 2, Slot{});
  const std::size_t mask = slots_.size() - 1;
  // Stored strings are all different, so their saved hashes place them without comparing bytes.
  for (const Slot &s : old) {
    if (s.id == NEW) continue;
    std::size_t i = s.hash & mask;
    while (slots_[i].id != NEW) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

}  // namespace report
