// The store's `stats` row: a statistics document, which grows with the
// capture (the findings, the calls), copied in from the temporary file that
// holds it in pieces, so it is never whole in memory.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "temp_file.h"

namespace store {

// One row of `stats` for the capture, its document the file's bytes exactly
// (stored as a BLOB of the JSON text: SQLite's JSON functions read it as
// text). Empty, or what failed: the file's error or SQLite's.
std::string write_stats_row(sqlite3 *db, int64_t capture_id, files::TempFile &document);

}  // namespace store
