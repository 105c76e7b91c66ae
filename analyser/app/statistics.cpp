#include "statistics.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace app {

int write_statistics(const stats::Set &statistics, std::FILE *tables,
                     const std::string &json_path) {
  if (tables) {
    std::string text;
    statistics.write_tables(text);
    std::fwrite(text.data(), 1, text.size(), tables);
    std::fflush(tables);
  }
  if (json_path.empty()) return 0;
  const std::string document = statistics.document();
  std::FILE *out = json_path == "-" ? stdout : std::fopen(json_path.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "v5ua-decode: %s: cannot write the statistics\n", json_path.c_str());
    return 1;
  }
  const bool written = std::fwrite(document.data(), 1, document.size(), out) == document.size();
  const bool closed = out == stdout ? std::fflush(out) == 0 : std::fclose(out) == 0;
  if (written && closed) return 0;
  std::fprintf(stderr, "v5ua-decode: %s: cannot write the statistics\n", json_path.c_str());
  return 1;
}

int merge_statistics(const std::vector<std::string> &documents, std::FILE *out,
                     bool as_tables) {
  stats::Files files;
  stats::Set merged(files);
  for (const std::string &path : documents) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
      std::fprintf(stderr, "v5ua-decode: %s: cannot read the file\n", path.c_str());
      return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
      merged.merge_document(text.str());
    } catch (const std::exception &e) {  // the reader's errors and the JSON library's
      std::fprintf(stderr, "v5ua-decode: %s: %s\n", path.c_str(), e.what());
      return 1;
    }
  }
  if (as_tables) return write_statistics(merged, out, "");
  const std::string document = merged.document();
  std::fwrite(document.data(), 1, document.size(), out);
  std::fflush(out);
  return 0;
}

}  // namespace app
