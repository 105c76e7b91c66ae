// The field index of the second layout (a table and an index on it) and of
// the third (a table keyed by field and value, and one for occurrences
// without a value) rewritten as the current postings.
#include "migrate.h"
#include "migrate_sql.h"

namespace store {

using migration::exec;
using migration::without_pragmas;

namespace migration {

bool write_postings(sqlite3 *db, const std::string &entries, std::string &error) {
  // A posting for each field and value in each block of 2^16 message ids,
  // so that no entry's offset from the posting's first message reaches
  // 2^20 (the writer's postings are a batch's instead: what the views read
  // is the same).
  return exec(db,
              "INSERT INTO field_postings(field_id, value, first_message_id, entries) "
              "SELECT field_id, value, first, json_group_array((position << 20) | (message_id - first)) "
              "FROM (SELECT field_id, value, message_id, position, min(message_id) OVER "
              "(PARTITION BY field_id, value, message_id >> 16) AS first FROM (" +
                  entries +
                  ") ORDER BY field_id, value, message_id, position) "
                  "GROUP BY field_id, value, first ORDER BY field_id, value, first;",
              error);
}

}  // namespace migration

bool migrate_field_index(sqlite3 *db, int layout, const Migration &to, std::string &done, std::string &error) {
  // The old field index goes aside (the views on it first: a rename checks
  // every view), the current tables and views come in, and its entries are
  // packed into postings.
  if (!exec(db, "BEGIN IMMEDIATE", error)) return false;
  const bool second = layout == 2;
  const int64_t entries =
      query_integer(db, second ? "SELECT count(*) FROM field_index"
                               : "SELECT (SELECT count(*) FROM field_index) + (SELECT count(*) FROM field_index_novalue)");
  // The index of messages by shape goes too: a new database has none.
  const std::string aside =
      std::string("DROP INDEX IF EXISTS messages_shape;") +
      (second ? "DROP VIEW IF EXISTS field_matches; DROP INDEX IF EXISTS field_index_value;"
               "ALTER TABLE field_index RENAME TO old_field_index;"
             : "DROP VIEW IF EXISTS field_matches; ALTER TABLE field_index RENAME TO old_field_index;"
               "ALTER TABLE field_index_novalue RENAME TO old_field_index_novalue;");
  const std::string old_entries =
      second ? "SELECT field_id, value, message_id, position FROM old_field_index"
             : "SELECT field_id, value, message_id, position FROM old_field_index UNION ALL "
               "SELECT field_id, NULL, message_id, position FROM old_field_index_novalue";
  const std::string drop = second ? "DROP TABLE old_field_index;"
                                  : "DROP TABLE old_field_index; DROP TABLE old_field_index_novalue;";
  if (exec(db, aside, error) && exec(db, without_pragmas(to.schema_tables), error) &&
      migration::write_postings(db, old_entries, error) &&
      exec(db, drop + "PRAGMA user_version = " + std::to_string(to.layout) + ";", error) &&
      exec(db, "COMMIT", error)) {
    done = std::to_string(entries) + " field index entries in " +
           std::to_string(query_integer(db, "SELECT count(*) FROM field_postings")) + " postings";
    return true;
  }
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

}  // namespace store
