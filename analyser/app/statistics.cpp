#include "statistics.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "replacing_file.h"
#include "sink.h"
#include "standard_output.h"

namespace app {

namespace {

// Standard output checked as every write to it is; another stream (a test's)
// as it is.
ExitStatus write_to(std::FILE *out, std::string_view text) {
  if (out == stdout) return write_standard_output(ExitStatus::ok, text);
  return output::write_bytes(out, text) ? ExitStatus::damaged : ExitStatus::ok;
}

}  // namespace

ExitStatus write_statistics(const stats::Set &statistics, std::FILE *tables, const std::string &json_path) {
  ExitStatus status = ExitStatus::ok;
  if (tables)
    statistics.write_tables([&](std::string_view piece) { status = worst(status, write_to(tables, piece)); },
                            json_path == "-" ? stats::Set::Tables::beside_document : stats::Set::Tables::all);
  if (json_path.empty()) return status;
  // The document in pieces, the findings written as they are read back.
  if (json_path == "-") {
    statistics.write_document([&status](std::string_view piece) { status = write_standard_output(status, piece); });
    return status;
  }
  // Under a temporary name until the document is whole.
  std::string error;
  auto out = files::ReplacingFile::create(json_path, error);
  if (out) {
    int failed = 0;
    statistics.write_document([&](std::string_view piece) {
      if (!failed) failed = output::write_bytes(out->stream(), piece);
    });
    if (failed)
      error = std::strerror(failed);
    else if (out->commit(error))
      return status;
  }
  std::fprintf(stderr, "v5ua-decode: %s: cannot write the statistics: %s\n", json_path.c_str(),
               error.c_str());
  return ExitStatus::damaged;
}

ExitStatus merge_statistics(const std::vector<std::string> &documents, std::FILE *out, MergedAs as) {
  stats::Files files;
  stats::Set merged(files);
  for (const std::string &path : documents) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
      std::fprintf(stderr, "v5ua-decode: %s: cannot read the file\n", path.c_str());
      return ExitStatus::damaged;
    }
    try {
      merged.merge_document(in);
    } catch (const std::exception &e) {  // the reader's errors and the JSON library's
      std::fprintf(stderr, "v5ua-decode: %s: %s\n", path.c_str(), e.what());
      return ExitStatus::damaged;
    }
  }
  if (as == MergedAs::tables) return write_statistics(merged, out, "");
  return write_to(out, merged.document());
}

}  // namespace app
