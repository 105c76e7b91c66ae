// The second layout's field index (a table and an index on it) rewritten as
// the current one, keyed by field and value.
#include "migrate.h"
#include "migrate_sql.h"

namespace store {

using migration::exec;
using migration::without_pragmas;

bool migrate_second_layout(sqlite3 *db, const Migration &to, std::string &done, std::string &error) {
  // The old field index goes aside (the view on it first: a rename checks
  // every view), the current tables come in, and its rows are copied: those
  // without a value to their own table, whose key holds no NULL.
  if (!exec(db, "BEGIN IMMEDIATE", error)) return false;
  const int64_t entries = query_integer(db, "SELECT count(*) FROM field_index");
  if (exec(db,
           "DROP VIEW IF EXISTS field_matches; DROP INDEX IF EXISTS field_index_value;"
           "ALTER TABLE field_index RENAME TO old_field_index;",
           error) &&
      exec(db, without_pragmas(to.schema_tables), error) &&
      exec(db,
           "INSERT INTO field_index(field_id, value, message_id, position) SELECT field_id, value, "
           "message_id, position FROM old_field_index WHERE value IS NOT NULL ORDER BY 1, 2, 3, 4;"
           "INSERT INTO field_index_novalue(field_id, message_id, position) SELECT field_id, "
           "message_id, position FROM old_field_index WHERE value IS NULL ORDER BY 1, 2, 3;"
           "DROP TABLE old_field_index; PRAGMA user_version = " + std::to_string(to.layout) + ";",
           error) &&
      exec(db, "COMMIT", error)) {
    done = std::to_string(entries) + " field index entries";
    return true;
  }
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

}  // namespace store
