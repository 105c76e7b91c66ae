// The -z expert table, its JSON and the rows for a store: the findings read
// back in frame order, their rows formatted a chunk per thread.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

#include "expert.h"
#include "json.h"
#include "text_tree.h"
#include "time_text.h"

namespace expert {

// ---- -z expert and its JSON ---------------------------------------------------

namespace {

// Text handed on in pieces of about this size: the writers never hold a
// capture's worth of rows.
constexpr std::size_t PIECE_BYTES = 1 << 16;

class PieceWriter {
 public:
  explicit PieceWriter(const Put &put) : put_(put) {}
  ~PieceWriter() { flush(); }
  std::string &text() { return text_; }
  void maybe_flush() {
    if (text_.size() >= PIECE_BYTES) flush();
  }
  void flush() {
    if (!text_.empty()) put_(text_);
    text_.clear();
  }

 private:
  const Put &put_;
  std::string text_;
};

// The key and text of a finding, made once for a run of findings that name
// the same values (an error storm repeats one finding many times).
class FindingTexts {
 public:
  explicit FindingTexts(const Names &names) : names_(names) {}
  void of(const Finding &f) {
    if (has_ && f.code == last_.code && f.protocol == last_.protocol && f.key == last_.key &&
        std::equal(std::begin(f.args), std::end(f.args), std::begin(last_.args)))
      return;
    last_ = f;
    has_ = true;
    key = key_text(f, names_);
    text = finding_text(f);
    shown_key = output::display_text(key);
    shown_text = output::display_text(text);
  }
  std::string key, text;
  std::string shown_key, shown_text;  // control bytes escaped, for the text table

 private:
  const Names &names_;
  Finding last_;
  bool has_ = false;
};

// The counts of the selected findings, by severity and by code name.
struct Counts {
  uint64_t by_severity[3] = {0, 0, 0};
  std::map<std::string, uint64_t> by_code[3];
  uint64_t total = 0;
};

Counts counts_of(const uint64_t (&by_code)[std::size_t(Code::count)], const Selection &selection) {
  Counts c;
  for (std::size_t i = 0; i < std::size_t(Code::count); ++i) {
    if (!by_code[i]) continue;
    Finding probe;
    probe.code = Code(i);
    if (!selection.selects(probe)) continue;
    const std::size_t s = std::size_t(code_info(Code(i)).severity);
    c.by_severity[s] += by_code[i];
    c.by_code[s][code_info(Code(i)).name] += by_code[i];
    c.total += by_code[i];
  }
  return c;
}

}  // namespace

void Expert::for_each_finding_row(const std::function<void(const FindingRow &)> &row) const {
  FindingTexts texts(names_);
  for_each_finding([&](const Finding &f) {
    texts.of(f);
    FindingRow r{f.frame, model::rfc3339_text(f.seconds, f.nanoseconds), severity_name(f.severity()),
                 code_info(f.code).name, protocol_name(f.protocol), texts.key, texts.text, -1, {}, {}, {}};
    r.message_index = f.message_index;
    const Key &k = f.key;
    if (k.kind == KeyKind::address && f.protocol != Protocol::bcc && f.protocol != Protocol::link_control)
      r.port = k.b;
    if (k.kind == KeyKind::data_link || k.kind == KeyKind::call) r.efa = k.b;
    if (k.kind == KeyKind::call) r.call_ref = k.c;
    row(r);
  });
}

bool Selection::selects(const Finding &f) const {
  if (uint8_t(f.severity()) > uint8_t(worst_kept)) return false;
  return codes.empty() || std::find(codes.begin(), codes.end(), f.code) != codes.end();
}

bool parse_selection(std::string_view args, Selection &selection, std::string &error) {
  selection = {};
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t comma = args.find(',', start);
    parts.push_back(args.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (!parts[0].empty()) {
    bool known = false;
    for (Severity s : {Severity::error, Severity::warning, Severity::note})
      if (parts[0] == severity_name(s)) selection.worst_kept = s, known = true;
    if (!known) {
      error = "unknown severity \"" + std::string(parts[0]) + "\" (error, warning, note)";
      return false;
    }
  }
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    const Code code = code_by_name(parts[i]);
    if (code == Code::count) {
      error = "unknown finding code \"" + std::string(parts[i]) + "\"";
      return false;
    }
    selection.codes.push_back(code);
  }
  return true;
}

// Formats the selected findings in frame order into `w`, chunks of them on
// up to `threads` threads at once; `row(f, texts, out)` appends one row.
// The first row loses its first `trim_first` bytes (a separator).
template <class Row>
void format_rows(FrameSorted<Finding> &spool, const Selection &selection, const Names &names,
                 std::size_t threads, PieceWriter &w, std::size_t trim_first, const Row &row) {
  threads = std::max<std::size_t>(threads, 1);
  // Enough rows that a thread is worth starting, few enough that the
  // threads' texts stay within a few MiB.
  constexpr std::size_t CHUNK_FINDINGS = 4096;
  FrameSorted<Finding>::Reader reader(spool);
  std::vector<std::vector<Finding>> chunks(threads);
  std::vector<std::string> texts(threads);
  auto format = [&](std::size_t i) {
    FindingTexts cache(names);
    texts[i].clear();
    for (const Finding &f : chunks[i]) {
      cache.of(f);
      row(f, cache, texts[i]);
    }
  };
  for (bool more = true; more;) {
    std::size_t used = 0;
    while (used < threads && more) {
      std::vector<Finding> &chunk = chunks[used];
      chunk.clear();
      while (chunk.size() < CHUNK_FINDINGS) {
        const Finding *f = reader.next();
        if (!f) {
          more = false;
          break;
        }
        if (selection.selects(*f)) chunk.push_back(*f);
      }
      if (!chunk.empty()) ++used;
    }
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < used; ++i) helpers.emplace_back(format, i);
    if (used) format(0);
    for (std::thread &t : helpers) t.join();
    for (std::size_t i = 0; i < used; ++i) {
      w.text().append(texts[i], std::min(trim_first, texts[i].size()));
      trim_first = 0;
      w.maybe_flush();
    }
  }
}

void Expert::write_expert_table(const Put &put, const Selection &selection) {
  const Counts counts = counts_of(by_code_, selection);
  PieceWriter w(put);
  std::string &out = w.text();
  out += text_printf("=== Expert findings: %llu (%llu errors, %llu warnings, %llu notes) ===\n",
                     (unsigned long long)counts.total, (unsigned long long)counts.by_severity[0],
                     (unsigned long long)counts.by_severity[1], (unsigned long long)counts.by_severity[2]);
  out += text_printf("%7s %-30s %-8s %-30s %-12s %-48s %s\n", "Frame", "Time", "Severity", "Code", "Protocol",
                "Key", "Text");
  format_rows(findings_, selection, names_, settings_.threads, w, 0,
              [](const Finding &f, const FindingTexts &texts, std::string &rows) {
                rows += text_printf("%7llu %-30s %-8s %-30s %-12s %-48s %s\n", (unsigned long long)f.frame,
                                    model::rfc3339_text(f.seconds, f.nanoseconds).c_str(),
                                    severity_name(f.severity()), code_info(f.code).name,
                                    protocol_name(f.protocol), texts.shown_key.c_str(),
                                    texts.shown_text.c_str());
              });
  out += "Counts\n";
  for (std::size_t s = 0; s < 3; ++s) {
    out += text_printf("  %-8s %llu\n", severity_name(Severity(s)), (unsigned long long)counts.by_severity[s]);
    for (const auto &[code, n] : counts.by_code[s])
      out += text_printf("    %-30s %llu\n", code.c_str(), (unsigned long long)n);
  }
}

void Expert::write_expert_json(const Put &put, const Selection &selection) {
  const Counts counts = counts_of(by_code_, selection);
  PieceWriter w(put);
  std::string &out = w.text();
  out += "{\"findings\": [";
  // Every row starts ",\n"; the first one's comma goes.
  format_rows(findings_, selection, names_, settings_.threads, w, 1,
              [](const Finding &f, const FindingTexts &texts, std::string &rows) {
                rows += ",\n  {\"frame\": " + std::to_string(f.frame) + ", \"time\": \"" +
                        model::rfc3339_text(f.seconds, f.nanoseconds) + "\", \"severity\": \"" +
                        severity_name(f.severity()) + "\", \"code\": \"" + code_info(f.code).name +
                        "\", \"protocol\": \"" + protocol_name(f.protocol) + "\", \"key\": ";
                output::append_json_string(texts.key, rows);
                rows += ", \"text\": ";
                output::append_json_string(texts.text, rows);
                rows += "}";
              });
  const bool none = counts.total == 0;
  out += none ? "], \"counts\": {" : "\n], \"counts\": {";
  std::map<std::string, uint64_t> by_severity, by_code;
  for (std::size_t s = 0; s < 3; ++s) {
    if (counts.by_severity[s]) by_severity[severity_name(Severity(s))] = counts.by_severity[s];
    by_code.insert(counts.by_code[s].begin(), counts.by_code[s].end());
  }
  auto write_counts = [&out](const std::map<std::string, uint64_t> &m) {
    bool first_count = true;
    for (const auto &[name, n] : m) {
      out += (first_count ? "\"" : ", \"") + name + "\": " + std::to_string(n);
      first_count = false;
    }
  };
  out += "\"severity\": {";
  write_counts(by_severity);
  out += "}, \"code\": {";
  write_counts(by_code);
  out += "}}}";
}

}  // namespace expert
