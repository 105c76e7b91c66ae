#include "statistics.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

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

ExitStatus write_statistics(const stats::Set &statistics, std::FILE *tables,
                     const std::string &json_path, const ExpertMember &expert) {
  ExitStatus status = ExitStatus::ok;
  if (tables) {
    std::string text;
    statistics.write_tables(text);
    status = write_to(tables, text);
  }
  if (json_path.empty()) return status;
  // The document in pieces: {"statistics": {...}, "expert": {...}}, the
  // member's findings written as they are read back.
  const std::string document = statistics.document();
  auto write_document = [&](const expert::Put &put) {
    if (!expert.write) return put(document);
    const std::size_t end = document.rfind('}');
    put(std::string_view(document).substr(0, end));
    put(",\n\"expert\": ");
    expert.write(put);
    put(std::string_view(document).substr(end));
  };
  if (json_path == "-") {
    write_document([&status](std::string_view piece) { status = write_standard_output(status, piece); });
    return status;
  }
  // Under a temporary name until the document is whole.
  std::string error;
  auto out = files::ReplacingFile::create(json_path, error);
  if (out) {
    int failed = 0;
    write_document([&](std::string_view piece) {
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

namespace {

// The "expert" members of several documents as one: their findings one
// after the other, in the order the documents were given, and counts over all.
// Read as the parser goes, a finding at a time (each kept as its text), so
// no document's tree is held.
class ExpertMembers {
 public:
  using Json = nlohmann::ordered_json;
  using Event = Json::parse_event_t;

  // Throws std::runtime_error when the member is not shaped as written. The
  // rest of the document (its syntax) is the statistics reader's to judge.
  void add(std::istream &in) {
    bool in_expert = false, in_findings = false, has_findings = false;
    auto event = [&](int depth, Event e, Json &parsed) {
      if (depth == 1 && e == Event::key) {
        in_expert = parsed.get_ref<const std::string &>() == "expert";
        return true;
      }
      if (!in_expert) return depth == 0;
      if (depth == 1 && e == Event::object_start) return true;
      if (depth == 1 && e != Event::key) {  // the member ended, or is not an object
        if (!has_findings) throw std::runtime_error("\"expert\" has no \"findings\" array");
        return false;
      }
      if (depth == 2 && e == Event::key) {
        in_findings = parsed.get_ref<const std::string &>() == "findings";
        return true;
      }
      if (!in_findings) return false;
      if (depth == 2 && e == Event::array_start) return has_findings = true;
      if (depth == 2) return false;  // "findings" not an array: has_findings stays false
      if (depth == 3 && e == Event::object_end) {
        finding(parsed);
        return false;
      }
      if (depth == 3 && e != Event::object_start) throw std::runtime_error("an \"expert\" finding without severity or code");
      return true;
    };
    [[maybe_unused]] const Json top = Json::parse(in, event, false);
  }
  // Into the merged document, as its "expert" member.
  void insert_into(std::string &document) const {
    if (!seen_) return;
    std::string member = "{\"findings\":[";
    for (std::size_t i = 0; i < findings_.size(); ++i) member += (i ? "," : "") + findings_[i];
    member += "],\"counts\":{\"severity\":" + Json(severity_).dump() + ",\"code\":" + Json(code_).dump() + "}}";
    document.insert(document.rfind('}'), ",\n\"expert\": " + member);
  }

 private:
  void finding(const Json &f) {
    const auto severity = f.find("severity"), code = f.find("code");
    if (severity == f.end() || code == f.end() || !severity->is_string() || !code->is_string())
      throw std::runtime_error("an \"expert\" finding without severity or code");
    findings_.push_back(f.dump());
    ++severity_[severity->get<std::string>()];
    ++code_[code->get<std::string>()];
    seen_ = true;
  }

  bool seen_ = false;
  std::vector<std::string> findings_;
  std::map<std::string, uint64_t> severity_, code_;
};

}  // namespace

ExitStatus merge_statistics(const std::vector<std::string> &documents, std::FILE *out,
                            MergedForm form) {
  stats::Files files;
  stats::Set merged(files);
  ExpertMembers expert;
  for (const std::string &path : documents) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
      std::fprintf(stderr, "v5ua-decode: %s: cannot read the file\n", path.c_str());
      return ExitStatus::damaged;
    }
    // Twice through the file, each reader keeping only its own part.
    try {
      merged.merge_document(in);
      in.clear();
      in.seekg(0);
      expert.add(in);
    } catch (const std::exception &e) {  // the reader's errors and the JSON library's
      std::fprintf(stderr, "v5ua-decode: %s: %s\n", path.c_str(), e.what());
      return ExitStatus::damaged;
    }
  }
  if (form == MergedForm::tables) return write_statistics(merged, out, "");
  std::string document = merged.document();
  expert.insert_into(document);
  return write_to(out, document);
}

}  // namespace app
