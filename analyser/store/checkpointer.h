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
  // The copy last asked for made and the connection closed (before the
  // writer's own, which copies what is left and removes the log).
  void stop();
  ~Checkpointer() { stop(); }

 private:
  void run();

  sqlite3 *db_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool pending_ = false, stopping_ = false;
};

}  // namespace store
