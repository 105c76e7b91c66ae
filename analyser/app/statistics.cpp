#include "statistics.h"

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace app {

int write_statistics(const stats::Set &statistics, std::FILE *tables,
                     const std::string &json_path, const ExpertMember &expert) {
  if (tables) {
    std::string text;
    statistics.write_tables(text);
    std::fwrite(text.data(), 1, text.size(), tables);
    std::fflush(tables);
  }
  if (json_path.empty()) return 0;
  std::string document = statistics.document();
  std::FILE *out = json_path == "-" ? stdout : std::fopen(json_path.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "v5ua-decode: %s: cannot write the statistics\n", json_path.c_str());
    return 1;
  }
  bool written = true;
  auto put = [&](std::string_view s) { written &= std::fwrite(s.data(), 1, s.size(), out) == s.size(); };
  if (expert.write) {  // {"statistics": {...}, "expert": {...}}: the member before the last '}'
    const std::size_t end = document.rfind('}');
    put(std::string_view(document).substr(0, end));
    put(",\n\"expert\": ");
    expert.write(put);
    document.erase(0, end);
  }
  put(document);
  const bool closed = out == stdout ? std::fflush(out) == 0 : std::fclose(out) == 0;
  if (written && closed) return 0;
  std::fprintf(stderr, "v5ua-decode: %s: cannot write the statistics\n", json_path.c_str());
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
    const auto &findings = document["expert"]["findings"];
    if (!findings.is_array()) throw std::runtime_error("\"expert\" has no \"findings\" array");
    for (const auto &f : findings) {
      if (!f.is_object() || !f.contains("severity") || !f.contains("code") ||
          !f["severity"].is_string() || !f["code"].is_string())
        throw std::runtime_error("an \"expert\" finding without severity or code");
      findings_.push_back(f);
      ++severity_[f["severity"].get<std::string>()];
      ++code_[f["code"].get<std::string>()];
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
  std::fwrite(document.data(), 1, document.size(), out);
  std::fflush(out);
  return 0;
}

}  // namespace app
