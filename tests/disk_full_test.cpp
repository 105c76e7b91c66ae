// Outputs on a file system that fills up: a real one, a small tmpfs mounted
// in a mount namespace of the test's own (so that it goes with the test's
// process whatever happens to it, and no other process sees it).
#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analyser_run.h"
#include "capture_writer.h"
#include "harness.h"
#include "message_capture.h"

using namespace capture_writer;

namespace {

using testing_support::run_analyser;

const std::string source_dir = V5UA_TEST_SOURCE_DIR;

using testing_support::write_message_capture;

std::string one(const std::string &path, const std::string &sql) {
  sqlite3 *db = nullptr;
  std::string out;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt *s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
    for (bool first = true; sqlite3_step(s) == SQLITE_ROW; first = false) {
      if (!first) out += ';';
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        const auto *t = sqlite3_column_text(s, i);
        if (i) out += '|';
        out += t ? reinterpret_cast<const char *>(t) : "NULL";
      }
    }
  } else {
    out = std::string("error: ") + sqlite3_errmsg(db);
  }
  sqlite3_finalize(s);
  sqlite3_close_v2(db);
  return out;
}

// 70,000 Establish requests: more than three of the store's transactions
// (20,000 frames each).
constexpr uint32_t FRAMES = 70000;

class DiskFull : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::TempDir() + "disk_full_test_" + std::to_string(getpid());
    full_ = dir_ + "/full";
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(full_);
    if (geteuid() != 0) GTEST_SKIP() << "skipped: mounting a small file system needs root";
    if (unshare(CLONE_NEWNS) != 0)
      GTEST_SKIP() << "skipped: no mount namespace of its own: " << std::strerror(errno);
    // Mounts made here stay here.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      GTEST_SKIP() << "skipped: cannot make the mounts private: " << std::strerror(errno);
    write_message_capture(dir_ + "/many.pcap", "01000905000000180003000861626364" "0005000800031ff0", FRAMES);
  }
  void TearDown() override {
    if (mounted_) umount2(full_.c_str(), MNT_DETACH);
    std::filesystem::remove_all(dir_);
  }
  // A tmpfs of `bytes` at full_ (or the one there, resized).
  bool mount_full(uintmax_t bytes) {
    const std::string size = "size=" + std::to_string(bytes);
    const unsigned long flags = mounted_ ? MS_REMOUNT : 0;
    if (mount("tmpfs", full_.c_str(), "tmpfs", flags, size.c_str()) != 0) {
      ADD_FAILURE() << "cannot mount a tmpfs at " << full_ << ": " << std::strerror(errno);
      return false;
    }
    mounted_ = true;
    return true;
  }
  // Fills what is left of the file system.
  void fill_up() {
    std::ofstream filler(full_ + "/filler", std::ios::binary);
    const std::string block(4096, '\0');
    while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
    }
  }

  std::string dir_, full_;
  bool mounted_ = false;
};

// A full disk in the middle of a load: exit 1 naming the database, every
// transaction before it kept and readable, the capture not claimed
// completed; with room again, the next run appends. On one decoding thread
// the writing thread inserts the rows; on four it copies in parts made in
// memory.
TEST_F(DiskFull, TheStoreKeepsItsCommittedTransactionsAndClaimsNoCaptureCompleted) {
  const auto roomy = run_analyser("-q -r " + dir_ + "/many.pcap --sqlite " + dir_ + "/roomy.db");
  ASSERT_EQ(roomy.status, 0) << roomy.err;
  const uintmax_t whole = std::filesystem::file_size(dir_ + "/roomy.db");
  for (const char *threads : {"-j 1", "-j 4"}) {
    SCOPED_TRACE(threads);
    if (mounted_)
      for (const auto &f : std::filesystem::directory_iterator(full_)) std::filesystem::remove(f.path());
    // Room for a transaction or two of the load, not for all of it.
    ASSERT_TRUE(mount_full(whole / 2 / 4096 * 4096));
    const std::string db = full_ + "/store.db";
    const std::string load = std::string("-q ") + threads + " -r " + dir_ + "/many.pcap --sqlite " + db;
    const auto cut = run_analyser(load);
    EXPECT_EQ(cut.status, 1) << cut.err;
    EXPECT_NE(cut.err.find("v5ua-decode: " + db + ": cannot write the "), std::string::npos) << cut.err;
    EXPECT_NE(cut.err.find("full"), std::string::npos) << cut.err;
    ASSERT_TRUE(mount_full(whole * 4));
    EXPECT_EQ(one(db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(one(db, "SELECT id, completed FROM captures"), "1|0");
    const std::string kept = one(db, "SELECT count(*) FROM frame_rows");
    const long frames = std::stol(kept.empty() ? "0" : kept);
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, long(FRAMES));
    EXPECT_EQ(frames % 20000, 0) << "a transaction kept in part: " << frames << " frames";
    EXPECT_EQ(one(db, "SELECT count(*) FROM messages"), kept) << "frames kept without their messages";
    const auto next = run_analyser(load);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(one(db, "SELECT id, completed FROM captures ORDER BY id"), "1|0;2|1");
  }
}

// The files written under a temporary name and renamed when whole never
// keep their final name, nor leave the temporary one, when the disk fills.
TEST_F(DiskFull, OutputFilesAreNeverLeftCutUnderTheirNames) {
  struct Case {
    const char *args;  // the output under {F}, the tmpfs
    const char *file;
    const char *says;
  } cases[] = {
      {"-q -r {M} -w {F}/cut.pcapng", "cut.pcapng", "cut.pcapng: No space left on device"},
      {"-r {M} --html {F}/cut.html", "cut.html", "cut.html: cannot write the report: No space left on device"},
      {"-q -r {M} -z v5ua,msgs --stats-json {F}/cut.json", "cut.json", "cut.json"},
  };
  ASSERT_TRUE(mount_full(1 << 20));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    fill_up();
    std::string args = c.args;
    for (const auto &[from, to] : {std::pair<std::string, std::string>("{M}", dir_ + "/many.pcap"),
                                   std::pair<std::string, std::string>("{F}", full_)})
      for (std::size_t at; (at = args.find(from)) != std::string::npos;) args.replace(at, from.size(), to);
    const auto r = run_analyser(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(full_))
      if (entry.path().filename() != "filler") left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{}) << "left behind after a full disk";
    std::filesystem::remove(full_ + "/filler");
  }
}

// The archive's merge into a full disk: exit 1, no all.sqlite (its .part,
// which filled the disk, is not renamed but removed), the merge not done;
// with room again it is made.
TEST_F(DiskFull, TheArchiveMergeNeverNamesACutDatabaseDone) {
  const std::string archive = source_dir + "/tools/cluster/v5ua-archive";
  std::filesystem::create_directories(dir_ + "/in");
  std::filesystem::copy_file(dir_ + "/many.pcap", dir_ + "/in/a.pcap");
  std::filesystem::copy_file(dir_ + "/many.pcap", dir_ + "/in/b.pcap");
  const std::string run = archive + " run --local --input " + dir_ + "/in --output " + dir_ +
                          "/out --format sqlite --analyser " + V5UA_TEST_ANALYSER_PATH;
  const auto ran = testing_support::run_command(run);
  ASSERT_EQ(ran.status, 0) << ran.err;
  uintmax_t files = 0;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(dir_ + "/out"))
    if (entry.is_regular_file() && entry.path().filename() != "all.sqlite") files += entry.file_size();
  // The job's files, and room for the first file's database copied and
  // half of the second joined to it.
  ASSERT_TRUE(mount_full((files + std::filesystem::file_size(dir_ + "/out/files/0.sqlite") * 3 / 2) / 4096 * 4096));
  std::filesystem::remove(dir_ + "/out/all.sqlite");
  std::filesystem::copy(dir_ + "/out", full_ + "/out", std::filesystem::copy_options::recursive);
  std::filesystem::remove(full_ + "/out/tasks/merge.state");
  const std::string merge = archive + " merge --output " + full_ + "/out";
  const auto cut = testing_support::run_command(merge);
  EXPECT_EQ(cut.status, 1);
  const std::string &said = cut.err;
  EXPECT_NE(said.find("merge: the databases could not be joined"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(full_ + "/out/all.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(full_ + "/out/all.sqlite.part")) << "left behind after a full disk";
  EXPECT_FALSE(std::filesystem::exists(full_ + "/out/tasks/merge.state"));
  ASSERT_TRUE(mount_full(files * 4));
  const auto again = testing_support::run_command(merge);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(one(full_ + "/out/all.sqlite", "SELECT count(*) FROM frame_rows"), std::to_string(2 * FRAMES));
}

// A full disk while a database of the first layout is migrated: refused
// (exit 2), saying so, and the file as it was.
TEST_F(DiskFull, AMigrationThatCannotBeWrittenLeavesTheDatabaseAsItWas) {
  const std::string dump = testing_support::read_file(source_dir + "/tests/fixtures/store-layout1-demo.sql");
  ASSERT_FALSE(dump.empty());
  const std::string roomy = dir_ + "/layout1.db";
  {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(roomy.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, dump.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close_v2(db);
  }
  // Room for the database and a little more, not for its rows twice.
  ASSERT_TRUE(mount_full((std::filesystem::file_size(roomy) + 65536) / 4096 * 4096));
  const std::string db = full_ + "/layout1.db";
  std::filesystem::copy_file(roomy, db);
  const auto r = run_analyser("-q -r " + source_dir + "/data/demo.pcapng --sqlite " + db);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("v5ua-decode: " + db + ": written in store layout 1, which could not be migrated to "
                       "layout 4 (cannot write the "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("full"), std::string::npos) << r.err;
  ASSERT_TRUE(mount_full(std::filesystem::file_size(roomy) * 8));
  EXPECT_EQ(one(db, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(one(db, "PRAGMA user_version"), "0");
  EXPECT_EQ(one(db, "SELECT count(*) FROM field_values"), "1750");
  EXPECT_EQ(one(db, "SELECT count(*) FROM sqlite_master WHERE name = 'frame_rows'"), "0");
}

}  // namespace
