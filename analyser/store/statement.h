// A prepared SQLite statement reused for every row, and an INSERT of several
// rows at once, for the store's writer.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace store {

// The first column of the first row of `sql` as an integer; 0 when there is
// none or the query fails (callers ask counts and flags whose absence is 0).
inline int64_t query_integer(sqlite3 *db, const char *sql) {
  sqlite3_stmt *s = nullptr;
  int64_t v = 0;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    v = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return v;
}

class Statement {
 public:
  Statement() = default;
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }
  bool prepare(sqlite3 *db, const char *sql) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) ==
           SQLITE_OK;
  }
  // Texts and blobs are bound without a copy: every caller steps the
  // statement before the bytes it bound go away.
  Statement &bind(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Statement &bind(int i, std::string_view v) {
    sqlite3_bind_text(stmt_, i, v.data(), int(v.size()), SQLITE_STATIC);
    return *this;
  }
  Statement &bind_blob(int i, const void *data, int size) {
    sqlite3_bind_blob(stmt_, i, data, size, SQLITE_STATIC);
    return *this;
  }
  Statement &bind(int i, double v) {
    sqlite3_bind_double(stmt_, i, v);
    return *this;
  }
  Statement &bind_null(int i) {
    sqlite3_bind_null(stmt_, i);
    return *this;
  }
  template <class T>
  Statement &bind_optional(int i, const std::optional<T> &v) {
    return v ? bind(i, *v) : bind_null(i);
  }
  // Runs it once; SQLITE_DONE or SQLITE_ROW is success.
  int step() {
    const int rc = sqlite3_step(stmt_);
    sqlite3_reset(stmt_);
    return rc;
  }
  sqlite3_stmt *get() { return stmt_; }

 private:
  sqlite3_stmt *stmt_ = nullptr;
};

// An INSERT of up to ROWS rows at once: stepping and resetting a statement
// cost about as much as the row it inserts.
class MultiRowInsert {
 public:
  static constexpr int ROWS = 16;
  MultiRowInsert(std::string head, int columns) : head_(std::move(head)), columns_(columns) {}
  int columns() const { return columns_; }
  // The statement for n rows (1 to ROWS), prepared the first time; null
  // when SQLite refuses it.
  Statement *rows(sqlite3 *db, int n) {
    Statement &st = statements_[n - 1];
    if (!st.get()) {
      std::string sql = head_ + " VALUES ";
      for (int r = 0; r < n; ++r) {
        sql += r ? ",(" : "(";
        for (int c = 0; c < columns_; ++c) sql += c ? ",?" : "?";
        sql += ')';
      }
      if (!st.prepare(db, sql.c_str())) return nullptr;
    }
    return &st;
  }

 private:
  std::string head_;
  int columns_;
  Statement statements_[ROWS];
};

}  // namespace store
