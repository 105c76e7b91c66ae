// The expert's records kept in frame order through a window and a temporary
// file: whatever the window, the order in which records come and the bounds
// given, they read back as a stable sort by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "spool.h"

namespace {

struct Record {
  uint64_t frame;
  uint32_t added;  // its place in the order of adding
  bool operator==(const Record &) const = default;
};

// Frames decided late: each record is of the current frame or up to `late`
// frames before it; `bounded`: the spool is told what can no longer come.
struct Case {
  const char *name;
  std::size_t window;
  uint64_t late;
  bool bounded;
};

std::vector<Record> read_all(expert::FrameSorted<Record> &spool) {
  std::vector<Record> out;
  expert::FrameSorted<Record>::Reader reader(spool);
  while (const Record *r = reader.next()) out.push_back(*r);
  return out;
}

TEST(ExpertSpool, ReadsBackAsAStableSortByFrame) {
  const Case cases[] = {
      {"all in memory", 100000, 40, true},
      {"one record in memory", 1, 40, true},
      {"small window, bounded", 8, 40, true},
      {"small window, no bound", 8, 40, false},
      {"decided later than the window", 16, 400, true},
      {"in frame order", 5, 0, true},
  };
  for (const Case &c : cases) {
    std::mt19937 random(7);
    expert::FrameSorted<Record> spool(c.window, testing::TempDir());
    std::vector<Record> added;
    for (uint64_t frame = 1; frame <= 3000; ++frame) {
      if (c.bounded) spool.settled_before(frame > c.late ? frame - c.late : 1);
      for (uint64_t n = random() % 3; n > 0; --n) {
        const uint64_t back = c.late ? random() % (c.late + 1) : 0;
        const Record r{frame > back ? frame - back : 1, uint32_t(added.size())};
        spool.add(r);
        added.push_back(r);
      }
    }
    std::vector<Record> expected = added;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Record &a, const Record &b) { return a.frame < b.frame; });
    EXPECT_EQ(read_all(spool), expected) << c.name;
    EXPECT_EQ(read_all(spool), expected) << c.name << ", read a second time";
    EXPECT_EQ(spool.error(), "") << c.name;
    EXPECT_EQ(spool.count(), added.size()) << c.name;
    if (c.window < added.size()) {
      EXPECT_GT(spool.bytes_on_disk(), 0u) << c.name;
    }
  }
}

// A folder that cannot hold the file: the error names it.
TEST(ExpertSpool, FolderThatCannotHoldTheFileIsNamed) {
  expert::FrameSorted<Record> spool(1, "/nonexistent-folder");
  spool.add({1, 0});
  spool.add({2, 1});
  EXPECT_NE(spool.error().find("/nonexistent-folder"), std::string::npos) << spool.error();
}

}  // namespace
