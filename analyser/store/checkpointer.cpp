#include "checkpointer.h"

namespace store {

bool Checkpointer::start(const std::string &path) {
  // A first read opens the log: until then a checkpoint has none to copy.
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
      sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return false;
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

void Checkpointer::wake() {
  {
    std::lock_guard lock(mutex_);
    ++asked_;
  }
  woken_.notify_one();
}

void Checkpointer::catch_up() {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) return;
  const uint64_t ask = ++asked_;
  woken_.notify_one();
  copied_.wait(lock, [&] { return done_ >= ask || stopping_; });
}

void Checkpointer::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  woken_.notify_one();
  thread_.join();
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

void Checkpointer::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    woken_.wait(lock, [this] { return asked_ > started_ || stopping_; });
    if (asked_ == started_) return;  // stopping, and no copy asked for
    started_ = asked_;
    lock.unlock();
    // Passive: it copies what no reader still needs and never waits for the
    // writer, which starts the log again from its beginning once a copy has
    // caught up. A copy that fails (a full disk) leaves the pages in the
    // log, where the next copy, or the writer's at its close, finds them.
    sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    lock.lock();
    done_ = started_;
    copied_.notify_all();
  }
}

}  // namespace store
