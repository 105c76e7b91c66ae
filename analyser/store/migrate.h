// A database of an older store layout (1: a row per field occurrence,
// user_version 0; 2: the field index a table and an index on it; 3: the
// field index a row an occurrence, keyed by field and value) rewritten
// in the current one, in place and in one transaction, so that a run can
// append to it.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace store {

// Whether the database's tables are those of the first layout.
bool is_first_layout(sqlite3 *db);

struct Migration {
  std::string schema_tables;   // the current schema's statements that make its tables and views
                               // (its PRAGMA lines are left out: they cannot run in a transaction)
  std::string schema_indexes;  // and those that build its indexes
  std::vector<std::string> indexed_fields;  // filter names of the fields to index by value
  int layout = 0;              // the layout written (PRAGMA user_version)
};

// Rewrites the first layout's rows in the current layout: every field
// occurrence is checked to read back through `fields` as it did (value and
// display) before the transaction commits. True with `done` saying what was
// migrated; false with `error` saying why, the database unchanged.
bool migrate_first_layout(sqlite3 *db, const Migration &to, std::string &done, std::string &error);

// Rewrites the field index of a second layout (a table and an index on it)
// or a third (a table keyed by field and value, and one for occurrences
// without a value) as the current postings, entry for entry; the rest of
// those layouts is the current one's. As migrate_first_layout otherwise.
bool migrate_field_index(sqlite3 *db, int layout, const Migration &to, std::string &done, std::string &error);

}  // namespace store
