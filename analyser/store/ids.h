// The ids that are the same in every database: field and shape ids are
// hashes of what they name, so that the databases of one archive merge by
// copying rows (and a database migrated from an older layout gets the ids
// a new one would).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame_rows.h"

namespace store {

// FNV-1a, 64 bits.
constexpr uint64_t HASH_BASIS = 14695981039346656037ull;
inline uint64_t hash_bytes(uint64_t hash, std::string_view bytes) {
  for (const char c : bytes) hash = (hash ^ uint8_t(c)) * 1099511628211ull;
  return hash;
}

// A field's id: the hash of its filter name.
inline int64_t name_hash(std::string_view name) { return int64_t(hash_bytes(HASH_BASIS, name) >> 1); }

// One field of a shape as the database names it.
struct ShapeColumn {
  int64_t field_id;
  Display display;
};

// A shape's id: the hash of its fields' ids and displays, in order.
inline int64_t shape_hash(const std::vector<ShapeColumn> &fields) {
  uint64_t hash = HASH_BASIS;
  for (const ShapeColumn &f : fields) {
    hash = hash_bytes(hash, std::to_string(f.field_id));
    hash = hash_bytes(hash, std::string(1, char('a' + int(f.display))));
  }
  return int64_t(hash >> 1);
}

}  // namespace store
