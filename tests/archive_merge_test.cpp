// The archive tool's join of per-file databases (run on this machine; the
// Slurm run is cluster/archive_test.sh): all.sqlite holds, table by table
// and index by index, what one database gets from the same files appended
// one after another by the analyser itself.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analyser_run.h"
#include "sqlite_rows.h"

namespace {

using testing_support::run_analyser;
using testing_support::Database;
using testing_support::Rows;

const std::string source_dir = V5UA_TEST_SOURCE_DIR;


TEST(ArchiveMerge, TheJoinedDatabaseIsWhatOneDatabaseOfTheSameFilesHolds) {
  const std::string dir = testing::TempDir() + "archive_merge_test_" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/in");
  const std::string demo = source_dir + "/data/demo.pcapng";
  // Three captures of different lengths: the first file's database is the
  // one the others are joined into.
  ASSERT_EQ(run_analyser("-r " + demo + " -c 30 -w " + dir + "/in/a.pcap").status, 0);
  ASSERT_EQ(run_analyser("-r " + demo + " -c 70 -w " + dir + "/in/b.pcap").status, 0);
  std::filesystem::copy_file(demo, dir + "/in/c.pcapng");
  const std::string archive = source_dir + "/tools/cluster/v5ua-archive run --local --input " + dir +
                              "/in --output " + dir + "/out --per-task 2 --format sqlite --analyser " +
                              V5UA_TEST_ANALYSER_PATH + " -- -z v5ua,msgs";
  const auto archived = testing_support::run_command(archive);
  ASSERT_EQ(archived.status, 0) << archive << "\n" << archived.err;
  const std::vector<std::string> files = {dir + "/in/a.pcap", dir + "/in/b.pcap", dir + "/in/c.pcapng"};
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
      EXPECT_EQ(held.size(), 3u);
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
