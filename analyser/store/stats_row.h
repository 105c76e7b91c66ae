// The store's `stats` row: a statistics document, which grows with the
// capture (the findings, the calls), copied in piece by piece from where it
// was written (a temporary file once it is long), so it is never whole in
// memory.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "spilled_bytes.h"

namespace store {

// One row of `stats` for the capture, its document the file's bytes exactly
// (stored as a BLOB of the JSON text: SQLite's JSON functions read it as
// text). Empty, or what failed: the temporary file's error or SQLite's.
std::string write_stats_row(sqlite3 *db, int64_t capture_id, files::SpilledBytes &document);

}  // namespace store
