// The log's pages copied into the database file on a connection and thread
// of their own while the writer goes on: on this machine's disk the copies'
// syncs held the writer 0.6 s of a 2.4 s load at -j 8.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace store {

class Checkpointer {
 public:
  // On the database at path, which is in WAL mode; false when it cannot be
  // opened (the writer then checkpoints as SQLite does by itself).
  bool start(const std::string &path);
  // After a commit: the log has grown. Returns at once.
  void wake();
  // After a commit, when the log has grown too long: returns once a copy
  // asked for now has been made. The log is then copied whole, and SQLite
  // starts it again from its beginning at the next transaction, which a
  // writer that never waits would keep from happening.
  void catch_up();
  // The copy last asked for made and the connection closed (before the
  // writer's own, which copies what is left and removes the log).
  void stop();
  ~Checkpointer() { stop(); }

 private:
  void run();

  sqlite3 *db_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable woken_, copied_;
  uint64_t asked_ = 0;   // copies asked for
  uint64_t started_ = 0; // the asks that the copy under way, or the last, answers
  uint64_t done_ = 0;    // the asks that the last finished copy answers
  bool stopping_ = false;
};

}  // namespace store
