// The statistics jobs: writing a run's statistics, and merging documents
// written by earlier runs (--merge-stats).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "exit_status.h"
#include "stats.h"

namespace app {

// The tables to `tables` (when not null), the document to `json_path` (when
// not empty; "-": standard output, after only the tables that stand beside
// a document: the expert view's). Returns 0, or 1 when the document or the
// tables cannot be written (said on stderr; standard output as
// standard_output.h says).
ExitStatus write_statistics(const stats::Set &statistics, std::FILE *tables, const std::string &json_path);

// How --merge-stats writes the merged statistics.
enum class MergedAs : uint8_t { document, tables };

// Reads each document in order and writes the merged one to `out`. Returns
// 0, or 1 when a file cannot be read or is not a statistics document (named
// with what is wrong); nothing is written then.
ExitStatus merge_statistics(const std::vector<std::string> &documents, std::FILE *out,
                            MergedAs as = MergedAs::document);

}  // namespace app
