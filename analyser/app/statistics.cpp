#include "statistics.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "sink.h"
#include "standard_output.h"

namespace app {

namespace {

// Standard output checked as every write to it is; another stream (a test's)
// as it is.
int write_to(std::FILE *out, std::string_view text) {
  if (out == stdout) return write_standard_output(0, text);
  return output::write_bytes(out, text) ? 1 : 0;
}

}  // namespace

int write_statistics(const stats::Set &statistics, std::FILE *tables,
                     const std::string &json_path, const ExpertMember &expert) {
  int status = 0;
  if (tables) {
    std::string text;
    statistics.write_tables(text);
    status = write_to(tables, text);
  }
  if (json_path.empty()) return status;
  std::string document = statistics.document();
  std::FILE *out = json_path == "-" ? stdout : std::fopen(json_path.c_str(), "wb");
  int error = out ? 0 : errno;
  // Standard output as every write to it is; a file's first error kept.
  auto put = [&](std::string_view piece) {
    if (out == stdout)
      status = write_standard_output(status, piece);
    else if (out && !error)
      error = output::write_bytes(out, piece);
  };
  if (expert.write) {  // {"statistics": {...}, "expert": {...}}: the member before the last '}'
    const std::size_t end = document.rfind('}');
    put(std::string_view(document).substr(0, end));
    put(",\n\"expert\": ");
    expert.write(put);
    document.erase(0, end);
  }
  put(document);
  if (out == stdout) return status;
  if (out && std::fclose(out) != 0 && !error) error = errno ? errno : EIO;
  if (!error) return status;
  std::fprintf(stderr, "v5ua-decode: %s: cannot write the statistics: %s\n", json_path.c_str(),
               std::strerror(error));
  return 1;
}

namespace {

// The "expert" members of several documents as one: their findings one
// after the other, in the order the documents were given, and counts over all.
class ExpertMembers {
 public:
  // Throws std::runtime_error when the member is not shaped as written.
  void add(std::string_view text) {
    const auto document = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!document.is_object() || !document.contains("expert")) return;
    // find(), not operator[]: on a const document a missing member is not an
    // exception but undefined behaviour.
    const auto &member = *document.find("expert");
    const auto findings_at = member.is_object() ? member.find("findings") : member.end();
    if (findings_at == member.end() || !findings_at->is_array())
      throw std::runtime_error("\"expert\" has no \"findings\" array");
    const auto &findings = *findings_at;
    for (const auto &f : findings) {
      const auto severity = f.is_object() ? f.find("severity") : f.end();
      const auto code = f.is_object() ? f.find("code") : f.end();
      if (severity == f.end() || code == f.end() || !severity->is_string() || !code->is_string())
        throw std::runtime_error("an \"expert\" finding without severity or code");
      findings_.push_back(f);
      ++severity_[severity->get<std::string>()];
      ++code_[code->get<std::string>()];
    }
    seen_ = true;
  }
  // Into the merged document, as its "expert" member.
  void insert_into(std::string &document) const {
    if (!seen_) return;
    nlohmann::ordered_json member;
    member["findings"] = findings_;
    member["counts"]["severity"] = severity_;
    member["counts"]["code"] = code_;
    document.insert(document.rfind('}'), ",\n\"expert\": " + member.dump());
  }

 private:
  bool seen_ = false;
  nlohmann::ordered_json findings_ = nlohmann::ordered_json::array();
  std::map<std::string, uint64_t> severity_, code_;
};

}  // namespace

int merge_statistics(const std::vector<std::string> &documents, std::FILE *out,
                     bool as_tables) {
  stats::Files files;
  stats::Set merged(files);
  ExpertMembers expert;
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
      expert.add(text.str());
    } catch (const std::exception &e) {  // the reader's errors and the JSON library's
      std::fprintf(stderr, "v5ua-decode: %s: %s\n", path.c_str(), e.what());
      return 1;
    }
  }
  if (as_tables) return write_statistics(merged, out, "");
  std::string document = merged.document();
  expert.insert_into(document);
  return write_to(out, document);
}

}  // namespace app
