#include "stats_row.h"

#include <algorithm>
#include <vector>

namespace store {
namespace {

// A piece of the document read and written at a time.
constexpr std::size_t PIECE_BYTES = std::size_t(1) << 16;

std::string sqlite_error(sqlite3 *db) { return sqlite3_errmsg(db); }

}  // namespace

std::string write_stats_row(sqlite3 *db, int64_t capture_id, files::SpilledBytes &document) {
  if (!document.error().empty()) return document.error();
  // The row is made at its exact size, zeros that SQLite writes without
  // holding them, then filled piece by piece.
  sqlite3_stmt *insert = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO stats(capture_id, document) VALUES(?1, ?2)", -1, &insert, nullptr) !=
      SQLITE_OK)
    return sqlite_error(db);
  sqlite3_bind_int64(insert, 1, capture_id);
  sqlite3_bind_zeroblob64(insert, 2, document.size());
  const int inserted = sqlite3_step(insert);
  sqlite3_finalize(insert);
  if (inserted != SQLITE_DONE) return sqlite_error(db);
  sqlite3_blob *blob = nullptr;
  if (sqlite3_blob_open(db, "main", "stats", "document", sqlite3_last_insert_rowid(db), 1, &blob) != SQLITE_OK) {
    std::string error = sqlite_error(db);
    sqlite3_blob_close(blob);
    return error;
  }
  std::vector<char> piece(PIECE_BYTES);
  std::string error;
  for (uint64_t at = 0; at < document.size() && error.empty();) {
    const auto n = std::size_t(std::min<uint64_t>(PIECE_BYTES, document.size() - at));
    if (!document.read(at, piece.data(), n))
      error = document.error().empty() ? "the document could not be read back" : document.error();
    else if (sqlite3_blob_write(blob, piece.data(), int(n), int(at)) != SQLITE_OK)
      error = sqlite_error(db);
    at += n;
  }
  if (sqlite3_blob_close(blob) != SQLITE_OK && error.empty()) error = sqlite_error(db);
  return error;
}

}  // namespace store
