// The archive tool's join of per-file databases (run on this machine; the
// Slurm run is cluster/archive_test.sh): all.sqlite holds, table by table
// and index by index, what one database gets from the same files appended
// one after another by the analyser itself.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "analyser_run.h"
#include "sqlite_rows.h"

namespace {

using testing_support::run_analyser;
using testing_support::Database;
using testing_support::Rows;

const std::string source_dir = V5UA_TEST_SOURCE_DIR;

enum class FramesByTime { rebuilt, kept_up };

struct MergeCase {
  const char *name;
  // The analyser's arguments that cut each input from the demo capture; the
  // first file's database is the one the others are joined into.
  std::vector<std::string> inputs;
  // The files follow one another in time (a ring buffer's), so the frames'
  // time index takes the rows of each file after the last file's; otherwise
  // it is built again once all rows are in.
  FramesByTime frames_time;
};

const std::string demo = source_dir + "/data/demo.pcapng";

std::vector<std::string> first_frames_of_the_demo(int files) {
  std::vector<std::string> inputs;
  for (int i = 0; i < files; ++i) inputs.push_back("-c " + std::to_string(5 + i));
  return inputs;
}

void PrintTo(const MergeCase &c, std::ostream *os) { *os << c.name; }

class ArchiveMerge : public testing::TestWithParam<MergeCase> {};

TEST_P(ArchiveMerge, TheJoinedDatabaseIsWhatOneDatabaseOfTheSameFilesHolds) {
  const MergeCase &c = GetParam();
  const std::string dir = testing::TempDir() + "archive_merge_test_" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/in");
  std::vector<std::string> files;
  for (std::size_t i = 0; i < c.inputs.size(); ++i) {
    // Named in file order.
    files.push_back(dir + "/in/" + std::string(1, char('a' + i)) + ".pcap");
    const auto cut = run_analyser("-r " + demo + " " + c.inputs[i] + " -w " + files.back());
    ASSERT_EQ(cut.status, 0) << cut.err;
  }
  const std::string archive = source_dir + "/tools/cluster/v5ua-archive run --local --input " + dir +
                              "/in --output " + dir + "/out --per-task 2 --format sqlite --analyser " +
                              V5UA_TEST_ANALYSER_PATH + " -- -z v5ua,msgs";
  const auto archived = testing_support::run_command(archive);
  ASSERT_EQ(archived.status, 0) << archive << "\n" << archived.err;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto run = run_analyser("-q -z v5ua,msgs --sqlite " + dir + "/one.db --sqlite-capture-id " +
                                  std::to_string(i + 1) + " -r " + files[i]);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  Database joined(dir + "/out/all.sqlite"), one(dir + "/one.db");
  ASSERT_TRUE(joined.opened() && one.opened());
  EXPECT_EQ(joined.rows("PRAGMA integrity_check"), (Rows{{"ok"}}));
  // The same tables, views and indexes, made by the same statements.
  const std::string schema = "SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_stat%' ORDER BY name";
  EXPECT_EQ(joined.rows(schema), one.rows(schema));
  EXPECT_EQ(joined.rows("PRAGMA user_version"), one.rows("PRAGMA user_version"));
  for (const auto &table : one.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")) {
    const std::string name = table[0];
    SCOPED_TRACE(name);
    // Every column but when the run began, in an order that does not hang
    // on how the rows went in.
    std::string columns, order;
    for (const auto &column : one.rows("SELECT name FROM pragma_table_info('" + name + "') ORDER BY cid")) {
      if (name == "captures" && column[0] == "written_at") continue;
      columns += (columns.empty() ? "" : ", ") + column[0];
      order = columns;
    }
    const std::string all = "SELECT " + columns + " FROM " + name + " ORDER BY " + order;
    const Rows held = one.rows(all);
    EXPECT_EQ(joined.rows(all), held);
    if (name == "captures") {
      EXPECT_EQ(held.size(), files.size());
    }
  }
  // That the case takes the way it is meant to: an index made again at the
  // end comes after the first file's indexes in the schema's rows (the
  // analyser makes frames_time before frames_number).
  const Rows rebuilt = joined.rows("SELECT (SELECT rowid FROM sqlite_master WHERE name = 'frames_time') > "
                                   "(SELECT rowid FROM sqlite_master WHERE name = 'frames_number')");
  EXPECT_EQ(rebuilt, (Rows{{c.frames_time == FramesByTime::rebuilt ? "1" : "0"}}));
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Archives, ArchiveMerge,
    testing::Values(
        MergeCase{"OverlappingInTimeOfDifferentLengths", {"-c 30", "-c 70", ""}, FramesByTime::rebuilt},
        MergeCase{"FollowingOneAnotherInTime",
                  {"-Y 'frame.number <= 40'", "-Y 'frame.number > 40 && frame.number <= 80'",
                   "-Y 'frame.number > 80'"},
                  FramesByTime::kept_up},
        // More than SQLite attaches at once (10): the files are joined in
        // groups.
        MergeCase{"MoreFilesThanAttachedAtOnce", first_frames_of_the_demo(12), FramesByTime::rebuilt}),
    [](const testing::TestParamInfo<MergeCase> &param_info) { return std::string(param_info.param.name); });

// A database of another store layout (an archive decoded by an older
// version, merged by this one) is named, and nothing is joined.
TEST(ArchiveMergeOfAnotherLayout, IsRefusedNamingTheFile) {
  const std::string dir = testing::TempDir() + "archive_layout_test_" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/in");
  for (const char *name : {"a", "b"}) {
    const auto cut = run_analyser("-r " + demo + " -c 20 -w " + dir + "/in/" + name + ".pcap");
    ASSERT_EQ(cut.status, 0) << cut.err;
  }
  const std::string archive = source_dir + "/tools/cluster/v5ua-archive";
  const auto archived = testing_support::run_command(archive + " run --local --input " + dir + "/in --output " + dir +
                                                     "/out --format sqlite --analyser " + V5UA_TEST_ANALYSER_PATH);
  ASSERT_EQ(archived.status, 0) << archived.err;
  {
    Database older(dir + "/out/files/1.sqlite", testing_support::OpenFor::writing);
    ASSERT_TRUE(older.exec("PRAGMA user_version = 3"));
  }
  std::filesystem::remove(dir + "/out/all.sqlite");
  std::filesystem::remove(dir + "/out/tasks/merge.state");
  const auto merged = testing_support::run_command(archive + " merge --output " + dir + "/out");
  EXPECT_EQ(merged.status, 1);
  EXPECT_NE(merged.err.find("v5ua-archive: merge: " + dir + "/out/files/1.sqlite is in store layout 3; this version "
                            "joins layout "),
            std::string::npos)
      << merged.err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/out/all.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/out/all.sqlite.part"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/out/tasks/merge.state"));
  std::filesystem::remove_all(dir);
}

}  // namespace
