// The findings' texts and the rows for a store, read back in frame order;
// which findings -z expert selects.
#include <algorithm>
#include <cstdint>
#include <string>

#include "expert.h"
#include "time_text.h"

namespace expert {

// Compares just what the two texts are made from. Frame, time and message index may differ, and
// has_ keeps the first finding from matching an untouched last_.
void FindingTexts::of(const Finding &f) {
  if (has_ && f.code == last_.code && f.protocol == last_.protocol && f.key == last_.key &&
      std::equal(std::begin(f.args), std::end(f.args), std::begin(last_.args)))
    return;
  last_ = f;
  has_ = true;
  key = key_text(f, names_);
  text = finding_text(f);
}

void Expert::for_each_finding_row(const std::function<void(const FindingRow &)> &row) const {
  FindingTexts texts(names_);
  for_each_finding([&](const Finding &f) {
    texts.of(f);
    FindingRow r{f.frame, model::rfc3339_text(f.seconds, f.nanoseconds), severity_name(f.severity()),
                 code_info(f.code).name, protocol_name(f.protocol), texts.key, texts.text, -1, {}, {}, {}};
    r.message_index = f.message_index;
    const Key &k = f.key;
    // An address key holds a port number except under BCC, where it is a reference number, and
    // link control, where it is a link. key_text() makes the same distinction, and the two have to
    // agree.
    if (k.kind == KeyKind::address && f.protocol != Protocol::bcc && f.protocol != Protocol::link_control)
      r.port = k.b;
    if (k.kind == KeyKind::data_link || k.kind == KeyKind::call) r.efa = k.b;
    if (k.kind == KeyKind::call) r.call_ref = k.c;
    row(r);
  });
}

bool Selection::selects(const Finding &f) const {
  // Worse severities have lower numbers, so a limit of warning drops notes and keeps warnings and
  // errors.
  if (uint8_t(f.severity()) > uint8_t(worst_kept)) return false;
  return codes.empty() || std::find(codes.begin(), codes.end(), f.code) != codes.end();
}

bool parse_selection(std::string_view args, Selection &selection, std::string &error) {
  selection = {};
  std::vector<std::string_view> parts;
  // There is always at least one part, even for empty input, so parts[0] exists. For example,
  // ",,pstn-cause" splits into "", "" and "pstn-cause": every severity, one code.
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
    // Empty parts are skipped and so select nothing by themselves.
    if (parts[i].empty()) continue;
    const Code code = code_by_name(parts[i]);
    // Code::count is the lookup's answer for an unknown name. The selection may already hold
    // earlier codes when this returns false.
    if (code == Code::count) {
      error = "unknown finding code \"" + std::string(parts[i]) + "\"";
      return false;
    }
    selection.codes.push_back(code);
  }
  return true;
}

}  // namespace expert
