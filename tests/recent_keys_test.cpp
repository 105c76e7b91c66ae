// The store of recently delivered keys: lookups, eviction of the oldest once
// full, and keys that share probe runs surviving the removal of others.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

#include "reassembly.h"
#include "session.h"

namespace {

// A key whose hash puts many keys in three neighbouring slots, the last two
// and the first of any power-of-two table, so every removal shifts a probe
// run and runs wrap around the end.
struct Crowded {
  uint32_t id = 0;
  bool operator==(const Crowded &) const = default;
};
uint64_t hash_key(const Crowded &k) { return (uint64_t(1) << 40) - 2 + k.id % 3; }

TEST(RecentKeys, RemembersFirstFrameOnly) {
  dissectors::RecentKeys<dissectors::TsnKey> keys(4);
  dissectors::TsnKey a{{}, 7};
  EXPECT_EQ(keys.seen(a), 0u);
  keys.remember(a, 10);
  keys.remember(a, 11);
  EXPECT_EQ(keys.seen(a), 10u);
  EXPECT_EQ(keys.size(), 1u);
  dissectors::TsnKey other_direction = a;
  other_direction.direction.source_port = 1;
  EXPECT_EQ(keys.seen(other_direction), 0u);
}

TEST(RecentKeys, OldestGoesWhenFull) {
  dissectors::RecentKeys<dissectors::TsnKey> keys(3);
  for (uint32_t tsn = 1; tsn <= 5; ++tsn) keys.remember({{}, tsn}, 100 + tsn);
  EXPECT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys.seen({{}, 1}), 0u);
  EXPECT_EQ(keys.seen({{}, 2}), 0u);
  EXPECT_EQ(keys.seen({{}, 3}), 103u);
  EXPECT_EQ(keys.seen({{}, 5}), 105u);
  // A key seen again does not renew its place.
  keys.remember({{}, 3}, 200);
  keys.remember({{}, 6}, 106);
  EXPECT_EQ(keys.seen({{}, 3}), 0u);
  EXPECT_EQ(keys.seen({{}, 4}), 104u);
}

// Against a plain model over a long run of colliding keys, with repeats.
TEST(RecentKeys, CollidingKeysAgreeWithModel) {
  const std::size_t capacity = 37;
  dissectors::RecentKeys<Crowded> keys(capacity);
  std::map<uint32_t, uint64_t> model;
  std::vector<uint32_t> order;
  std::mt19937 random(1);
  for (uint64_t frame = 1; frame <= 5000; ++frame) {
    uint32_t id = uint32_t(random() % 120);
    keys.remember({id}, frame);
    if (model.try_emplace(id, frame).second) {
      order.push_back(id);
      if (order.size() > capacity) {
        model.erase(order.front());
        order.erase(order.begin());
      }
    }
    ASSERT_EQ(keys.size(), model.size());
    for (uint32_t probe = 0; probe < 120; ++probe) {
      auto it = model.find(probe);
      ASSERT_EQ(keys.seen({probe}), it == model.end() ? 0 : it->second)
          << "key " << probe << " after frame " << frame;
    }
  }
}

}  // namespace
