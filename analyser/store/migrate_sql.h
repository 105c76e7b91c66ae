// What the layouts' migrations share: statements run in the caller's
// transaction and the current schema without its PRAGMA lines.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "statement.h"

namespace store::migration {

inline bool exec(sqlite3 *db, const std::string &sql, std::string &error) {
  char *message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = std::string("cannot write the database: ") + (message ? message : sqlite3_errmsg(db));
  sqlite3_free(message);
  return false;
}

// The schema's statements but its PRAGMA lines, which cannot run in a
// transaction (the database keeps its page size and log mode).
inline std::string without_pragmas(std::string_view schema) {
  std::string tables;
  for (std::size_t at = 0; at < schema.size();) {
    const std::size_t end = std::min(schema.find('\n', at), schema.size());
    const std::string_view line = schema.substr(at, end - at);
    if (line.substr(0, 7) != "PRAGMA ") tables.append(line).append("\n");
    at = end + 1;
  }
  return tables;
}

// The field index entries that `entries` selects (field_id, value,
// message_id, position) packed into field_postings.
bool write_postings(sqlite3 *db, const std::string &entries, std::string &error);

}  // namespace store::migration
