// The expert's records kept in frame order through a window and a temporary
// file: whatever the window, the order in which records come and the bounds
// given, they read back as a stable sort by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "record_spool.h"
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

// Records of any length, empty ones and ones longer than a read of the file
// (64 KiB) among them, read back in the order added, however small the block
// kept in memory, and as often as asked.
TEST(ExpertSpool, RecordsOfAnyLengthReadBackInTheOrderAdded) {
  struct BlockCase {
    const char *name;
    std::size_t block_bytes;
  };
  const BlockCase cases[] = {
      {"all in memory", std::size_t(1) << 30},
      {"a block a record", 1},
      {"records across the blocks", 1000},
      {"records across the file's reads", 70000},
  };
  for (const BlockCase &c : cases) {
    std::mt19937 random(11);
    expert::RecordSpool spool(c.block_bytes, testing::TempDir());
    std::vector<std::string> added;
    for (uint32_t i = 0; i < 3000; ++i) {
      const std::size_t size = i % 500 == 7 ? 70000 + random() % 1000 : random() % 120;
      std::string record(size, '\0');
      for (char &b : record) b = char(random());
      spool.add(record);
      added.push_back(std::move(record));
    }
    for (const char *pass : {"first", "second"}) {
      std::vector<std::string> read;
      expert::RecordSpool::Reader reader(spool);
      for (std::string_view r; reader.next(r);) read.emplace_back(r);
      EXPECT_TRUE(read == added) << c.name << ", " << pass << " read: " << read.size() << " of " << added.size();
    }
    EXPECT_EQ(spool.error(), "") << c.name;
    EXPECT_EQ(spool.count(), added.size()) << c.name;
    EXPECT_EQ(spool.bytes_on_disk() > 0, c.block_bytes < (std::size_t(1) << 30)) << c.name;
  }
}

// A folder that cannot hold the file: the error names it, and the records
// that could not be kept are not counted.
TEST(ExpertSpool, RecordsOfAFolderThatCannotHoldThemAreNamedLost) {
  expert::RecordSpool spool(1, "/nonexistent-folder");
  spool.add("one");
  spool.add("two");
  EXPECT_NE(spool.error().find("/nonexistent-folder"), std::string::npos) << spool.error();
  EXPECT_EQ(spool.count(), 0u);
}

}  // namespace
