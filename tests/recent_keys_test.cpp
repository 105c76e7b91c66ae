// The store of recently delivered keys: lookups, eviction of the oldest once
// full, and keys that share probe runs surviving the removal of others.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <vector>

#include "reassembly.h"
#include "session.h"

namespace {

// A key whose hash puts many keys in three neighbouring slots, the last two
// and the first of any power-of-two table, so every removal shifts a probe
// run and runs wrap around the end.
struct Crowded {
  uint32_t id = 0;
  auto operator<=>(const Crowded &) const = default;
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

// Remembers `draw(random)`'s keys one a frame against a plain model (the
// last `capacity` new keys, each with the frame it first came in), and
// checks every key in `probes` after each.
template <typename Key, typename Draw>
void agree_with_model(std::size_t capacity, uint64_t frames, Draw draw,
                      const std::vector<Key> &probes) {
  dissectors::RecentKeys<Key> keys(capacity);
  std::map<Key, uint64_t> model;
  std::deque<Key> order;  // of arrival
  std::mt19937 random(1);
  for (uint64_t frame = 1; frame <= frames; ++frame) {
    const Key key = draw(random);
    keys.remember(key, frame);
    if (model.try_emplace(key, frame).second) {
      order.push_back(key);
      if (order.size() > capacity) {
        model.erase(order.front());
        order.pop_front();
      }
    }
    ASSERT_EQ(keys.size(), model.size());
    for (const Key &probe : probes) {
      auto it = model.find(probe);
      ASSERT_EQ(keys.seen(probe), it == model.end() ? 0 : it->second) << "after frame " << frame;
    }
  }
}

// A long run of colliding keys, with repeats.
TEST(RecentKeys, CollidingKeysAgreeWithModel) {
  std::vector<Crowded> probes;
  for (uint32_t id = 0; id < 120; ++id) probes.push_back({id});
  agree_with_model<Crowded>(
      37, 5000, [](std::mt19937 &random) { return Crowded{uint32_t(random() % 120)}; }, probes);
}

// TSNs as senders send them: each of three directions counting up, so
// neighbouring TSNs share a block of slots and blocks of directions meet,
// with retransmissions of recent TSNs, jumps, and a count past 2^32.
TEST(RecentKeys, RunningTsnsOfSeveralDirectionsAgreeWithModel) {
  std::vector<dissectors::SctpDirection> directions(3);
  for (std::size_t i = 0; i < directions.size(); ++i) {
    directions[i].source.length = 4;
    directions[i].source.bytes[3] = uint8_t(i + 1);
    directions[i].verification_tag = uint32_t(0x1000 * i);
  }
  std::vector<uint32_t> next = {1, 0xfffffff0u, 500};
  auto draw = [&](std::mt19937 &random) {
    const std::size_t d = random() % directions.size();
    const uint32_t roll = uint32_t(random() % 100);
    if (roll < 10) return dissectors::TsnKey{directions[d], next[d] - 1 - uint32_t(random() % 12)};
    if (roll < 12) next[d] += 40;  // a gap, as after lost packets
    return dissectors::TsnKey{directions[d], next[d]++};
  };
  std::vector<dissectors::TsnKey> probes;
  for (std::size_t d = 0; d < directions.size(); ++d)
    for (uint32_t tsn = next[d]; tsn != next[d] + 1000; ++tsn) probes.push_back({directions[d], tsn});
  agree_with_model<dissectors::TsnKey>(50, 1500, draw, probes);
}

}  // namespace
