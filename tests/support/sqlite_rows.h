// A database opened for a test, and its query results as text, for the tests
// that read what the store wrote.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace testing_support {

using Rows = std::vector<std::vector<std::string>>;

enum class OpenFor { reading, writing };

class Database {
 public:
  explicit Database(const std::string &path, OpenFor mode = OpenFor::reading) {
    const int flags = mode == OpenFor::reading ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    opened_ = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) == SQLITE_OK;
  }
  bool opened() const { return opened_; }
  ~Database() { sqlite3_close_v2(db_); }
  Database(const Database &) = delete;
  Database &operator=(const Database &) = delete;

  // Runs `sql` (several statements may follow each other); a failure is the
  // test's, named with the statement.
  bool exec(const std::string &sql) {
    char *message = nullptr;
    const bool ok = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok) ADD_FAILURE() << (message ? message : "") << " in " << sql.substr(0, 200);
    sqlite3_free(message);
    return ok;
  }
  // Every row of a query, each column as text ("NULL" for null).
  Rows rows(const std::string &sql) {
    Rows out;
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return out;
    }
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        const auto *t = sqlite3_column_text(s, i);
        // Whole, with any zero byte in a blob.
        row.push_back(t ? std::string(reinterpret_cast<const char *>(t), std::size_t(sqlite3_column_bytes(s, i)))
                        : "NULL");
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(s);
    return out;
  }
  // The first column of the first row, "" when there is none.
  std::string one(const std::string &sql) {
    const Rows r = rows(sql);
    return r.empty() || r[0].empty() ? "" : r[0][0];
  }

 private:
  sqlite3 *db_ = nullptr;
  bool opened_ = false;
};

}  // namespace testing_support
