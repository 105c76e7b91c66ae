/*
 * Collects decoded frames, findings and statistics, then writes them into an HTML template with
 * its scripts and style inlined. Each accepted frame has its list cells rendered into a reused row
 * of strings, which goes to the page data together with the packet. Once the frame limit is
 * reached, a further frame only sets a flag that the page data is told of at the end. Finishing
 * streams the template to a replacing file, fills each marker in turn, and commits the file only
 * if the data was written without error.
 */
#include "report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "base64.h"
#include "page_data.h"
#include "replacing_file.h"
#include "web_assets.h"

namespace report {
namespace {

// Takes two hex digits per byte, so "0aff" becomes the bytes 0x0a and 0xff before encoding. A CSP
// hash source is the base64 of the raw digest, while the assets carry it as hex. An odd last digit
// is dropped, and std::stoi throws on a pair such as "zz".
std::string base64_of_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  std::string out;
  append_base64(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), out);
  return out;
}

// Nothing may come from outside the file: no network, scripts, styles,
// fonts or frames; only the page's own script and style, by their hashes.
std::string content_security_policy() {
  return "default-src 'none'; script-src 'sha256-" +
         base64_of_hex(assets::page_filter_js_sha256()) + "' 'sha256-" +
         base64_of_hex(assets::page_js_sha256()) + "'; style-src 'sha256-" + base64_of_hex(assets::page_css_sha256()) +
         "'; img-src data:; connect-src 'none'; font-src 'none'; frame-src 'none'; "
         "base-uri 'none'; form-action 'none'";
}

// The apostrophe is left as it is, so the result fits element text and double-quoted attributes,
// but not single-quoted ones.
std::string html_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// Members are built in the order they are declared. options has to come first, because
// column_values and data are made from it and not from the moved-from parameter.
struct Report::State {
  explicit State(ReportOptions o)
      : options(std::move(o)), column_values(options.time), data(options.temp_folder, options.held_bytes) {
    // Must happen before set_columns(), so that the page data and the cells rendered in add()
    // follow the same column list.
    if (options.columns.empty()) options.columns = output::default_columns(output::FrameOrigin::captured);
    data.set_columns(options.columns);
  }
  ReportOptions options;
  output::ColumnValues column_values;
  std::vector<std::string> shown;  // the packet list's texts of one frame, reused
  PageData data;
  bool truncated = false;
  std::string statistics;
};

Report::Report(ReportOptions options) : state_(std::make_unique<State>(std::move(options))) {}

Report::~Report() = default;

bool Report::add(const model::Packet &packet, const FrameColumns &columns,
                 std::span<const DataSource> sources) {
  // Tested before anything is rendered: with max_frames at 2, the third call marks the report
  // truncated and leaves the two held frames alone.
  if (state_->data.frames() >= state_->options.max_frames) {
    state_->truncated = true;
    return false;
  }
  State &s = *state_;
  s.shown.resize(s.options.columns.size());
  for (std::size_t i = 0; i < s.shown.size(); ++i) {
    // The strings outlive the frame, so the previous frame's text has to go before append() adds
    // to it.
    s.shown[i].clear();
    if (columns.facts)
      s.column_values.append(s.options.columns[i], packet, *columns.facts, s.shown[i],
                             output::ColumnValues::Form::display);
  }
  // A frame of several messages: the info cell pairs each message's info with
  // its layer 3 text where layer 3 follows, as the summary line does.
  for (std::size_t i = 0; columns.facts && i + 1 < s.shown.size(); ++i) {
    // Only an info column directly followed by a layer 3 column is paired; in any other order both
    // keep their own texts.
    if (s.options.columns[i].kind != output::ColumnKind::info ||
        s.options.columns[i + 1].kind != output::ColumnKind::layer3)
      continue;
    std::string paired;
    if (!s.column_values.append_info_paired(packet, paired)) continue;
    while (!paired.empty() && paired.back() == ' ') paired.pop_back();
    // The paired text already holds the layer 3 part, so the next cell is emptied to keep it from
    // showing twice.
    s.shown[i] = std::move(paired);
    s.shown[i + 1].clear();
  }
  // A frame without facts is passed with an empty span, not with a row of blank strings, so the
  // two cases stay distinct.
  s.data.add_frame(packet, columns, sources, columns.facts ? std::span<const std::string>(s.shown)
                                                           : std::span<const std::string>());
  return true;
}

uint64_t Report::frames() const { return state_->data.frames(); }
uint64_t Report::max_frames() const { return state_->options.max_frames; }
bool Report::truncated() const { return state_->truncated; }
// A later document replaces an earlier one; the two are not joined.
void Report::set_statistics(std::string document) { state_->statistics = std::move(document); }
void Report::add_finding(const Finding &finding) { state_->data.add_finding(finding); }
void Report::expert_on() { state_->data.expert_on(); }

// The page template's markers, in the order they appear in it.
bool Report::finish(std::string &error) {
  const ReportOptions &o = state_->options;
  // Under a temporary name until the page is whole.
  std::string why;
  auto output = files::ReplacingFile::create(o.path, why);
  if (!output) {
    error = o.path + ": cannot write the report: " + why;
    return false;
  }
  std::FILE *file = output->stream();
  auto put = [file](std::string_view s) { std::fwrite(s.data(), 1, s.size(), file); };
  const std::string csp = content_security_policy();
  const std::string title = html_escaped(o.title);
  std::string data_error;
  std::string_view page = assets::page_html();
  const std::pair<std::string_view, std::function<void()>> markers[] = {
      {"@CSP@", [&] { put(csp); }},
      {"@TITLE@", [&] { put(title); }},
      {"@CSS@", [&] { put(assets::page_css()); }},
      {"@DATA@",
       [&] {
         if (!state_->data.write(put,
                                 {.title = o.title,
                                  .truncated = state_->truncated,
                                  .max_frames = o.max_frames,
                                  .statistics = state_->statistics},
                                 data_error))
           data_error = data_error.empty() ? "cannot read back its temporary data" : data_error;
       }},
      {"@FILTER_JS@", [&] { put(assets::page_filter_js()); }},
      {"@JS@", [&] { put(assets::page_js()); }},
  };
  for (const auto &[marker, fill] : markers) {
    // Searches only the template text still to come, never what was filled in, so a title that
    // contains "@DATA@" is not expanded. A marker that is absent is skipped and consumes nothing.
    const std::size_t at = page.find(marker);
    if (at == std::string_view::npos) continue;
    put(page.substr(0, at));
    fill();
    page.remove_prefix(at + marker.size());
  }
  put(page);
  // The fill functions return nothing, so a failure of the data is kept in data_error and looked
  // at here, before commit() can put the page in place.
  if (!data_error.empty()) {
    error = o.path + ": cannot write the report: " + data_error;
    return false;
  }
  if (!output->commit(why)) {
    error = o.path + ": cannot write the report: " + why;
    return false;
  }
  return true;
}

}  // namespace report
