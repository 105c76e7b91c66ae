#include "expert_tables.h"

#include <map>
#include <stdexcept>

#include "catalogue.h"
#include "tables.h"

namespace stats {
namespace {

// A table of the expert view: filled by the view's run, not by add().
class ExpertViewTable : public Statistic {
 public:
  void add(const Frame &) override {}
  std::vector<int32_t> fields_read() const override { return {}; }
  bool counts_frames() const override { return false; }
  void take(const std::shared_ptr<const expert::Expert> &view) { view_ = view; }

 protected:
  using Statistic::Statistic;
  // A merged set (workers) keeps the view either part was handed.
  void take_view_of(const Statistic &other) {
    const auto &o = static_cast<const ExpertViewTable &>(other);
    if (!view_) view_ = o.view_;
  }
  std::shared_ptr<const expert::Expert> view_;
};

// The fixed layout of the expert view's text tables: columns a blank apart,
// each of the width given.
Column fixed(const char *name, Kind kind, uint16_t width, const char *title, Align align = Align::by_kind) {
  Column c{name, kind};
  c.title = title;
  c.width = width;
  c.align = align;
  c.gap = 1;
  return c;
}

Cell text_or_null(const char *text) { return text ? text_cell(text) : null_cell(); }
Cell text_or_null(const std::string &text) { return text.empty() ? null_cell() : text_cell(text); }
Cell frame_or_null(uint64_t frame) { return frame ? number_cell(frame) : null_cell(); }

// ---- -z expert ------------------------------------------------------------------------------

constexpr expert::Severity SEVERITIES[] = {expert::Severity::error, expert::Severity::warning,
                                           expert::Severity::note};

// The findings, selected: those the run's view kept, or those read from
// documents (one after the other, in the order the documents were merged,
// each with the frame numbers of its own run).
class ExpertFindings : public ExpertViewTable {
 public:
  ExpertFindings(expert::Selection selection) : ExpertViewTable("expert"), selection_(std::move(selection)) {}

  Placement placement() const override { return Placement::beside_statistics; }
  // Read from documents, it is there once they held a finding, as merges
  // always had it.
  bool has_tables() const override { return view_ || !rows_.empty(); }

  // A run writes a finding to a line, spaced; a merge of documents writes
  // the member compact, as merged documents always had it.
  MemberLayout member_layout() const override {
    if (read_)
      return {.first = "", .between = ",", .key = ":", .before_row = "", .after_rows = "", .end = "",
              .spacing = Spacing::compact};
    return {.first = "", .between = ", ", .key = ": ", .before_row = "\n  ", .after_rows = "\n", .end = "",
            .spacing = Spacing::spaced};
  }

  void merge(const Statistic &other) override {
    take_view_of(other);
    const auto &o = static_cast<const ExpertFindings &>(other);
    rows_.insert(rows_.end(), o.rows_.begin(), o.rows_.end());
    read_ = read_ || o.read_;
  }

  void load(const std::vector<Table> &tables) override {
    for (const Table &t : tables)
      if (t.name == "findings") rows_.insert(rows_.end(), t.rows.begin(), t.rows.end());
    read_ = true;
  }

  std::vector<Table> tables() const override {
    const Counts counts = count();
    Table findings{"findings", columns(), rows_};
    if (view_)
      findings.streamed = [this](const RowSink &sink) {
        expert::FindingTexts texts(view_->names());
        Row row(7);
        view_->for_each_finding([&](const expert::Finding &f) {
          if (!selection_.selects(f)) return;
          texts.of(f);
          row[0].number = f.frame;
          row[1].seconds = f.seconds;
          row[1].nanoseconds = f.nanoseconds;
          row[2].text = expert::severity_name(f.severity());
          row[3].text = expert::code_info(f.code).name;
          row[4].text = expert::protocol_name(f.protocol);
          row[5].text = texts.key;
          row[6].text = texts.text;
          sink(row);
        });
      };
    findings.heading = expert::text_printf(
        "=== Expert findings: %llu (%llu errors, %llu warnings, %llu notes) ===",
        (unsigned long long)counts.total, (unsigned long long)counts.by_severity[0],
        (unsigned long long)counts.by_severity[1], (unsigned long long)counts.by_severity[2]);
    findings.note = "Counts\n";
    for (std::size_t s = 0; s < 3; ++s) {
      findings.note += expert::text_printf("  %-8s %llu\n", expert::severity_name(SEVERITIES[s]),
                                           (unsigned long long)counts.by_severity[s]);
      for (const auto &[code, n] : counts.by_code[s])
        findings.note += expert::text_printf("    %-30s %llu\n", code.c_str(), (unsigned long long)n);
    }
    // In the document: {"severity": {NAME: N}, "code": {NAME: N}}, names in order.
    Table totals{"counts", {{"group", Kind::text}, {"name", Kind::text}, {"count", Kind::number}}, {}};
    totals.in_text = false;
    totals.read_back = false;
    totals.json = JsonForm::groups;
    auto group = [&](const char *name, const std::map<std::string, uint64_t> &members) {
      totals.rows.push_back({text_cell(name), null_cell(), number_cell(0)});
      for (const auto &[member, n] : members) totals.rows.push_back({text_cell(name), text_cell(member), number_cell(n)});
    };
    group("severity", counts.severity_names);
    std::map<std::string, uint64_t> codes;
    for (const auto &by_code : counts.by_code) codes.insert(by_code.begin(), by_code.end());
    for (const auto &[code, n] : counts.other_codes) codes[code] += n;
    group("code", codes);
    return {std::move(findings), std::move(totals)};
  }

 private:
  static std::vector<Column> columns() {
    return {fixed("frame", Kind::number, 7, "Frame"),       fixed("time", Kind::time, 30, "Time"),
            fixed("severity", Kind::text, 8, "Severity"),   fixed("code", Kind::text, 30, "Code"),
            fixed("protocol", Kind::text, 12, "Protocol"),  fixed("key", Kind::bytes, 48, "Key"),
            fixed("text", Kind::bytes, 0, "Text")};
  }

  // The selected findings counted by severity and code name.
  struct Counts {
    uint64_t total = 0;
    uint64_t by_severity[3] = {0, 0, 0};
    std::map<std::string, uint64_t> by_code[3];
    std::map<std::string, uint64_t> severity_names;  // those counted, for the document
    // Codes of findings read back with a severity this view does not name.
    std::map<std::string, uint64_t> other_codes;
  };

  Counts count() const {
    Counts c;
    auto add = [&c](std::size_t s, const std::string &code, uint64_t n) {
      c.by_severity[s] += n;
      c.by_code[s][code] += n;
      c.severity_names[expert::severity_name(SEVERITIES[s])] += n;
      c.total += n;
    };
    if (view_) {
      const auto &by_code = view_->code_counts();
      for (std::size_t i = 0; i < std::size_t(expert::Code::count); ++i) {
        if (!by_code[i]) continue;
        expert::Finding probe;
        probe.code = expert::Code(i);
        if (!selection_.selects(probe)) continue;
        add(std::size_t(expert::code_info(probe.code).severity), expert::code_info(probe.code).name, by_code[i]);
      }
    }
    for (const Row &row : rows_) {
      std::size_t s = 0;
      while (s < 3 && row[2].text != expert::severity_name(SEVERITIES[s])) ++s;
      if (s < 3) {
        add(s, row[3].text, 1);
      } else {
        ++c.severity_names[row[2].text];
        ++c.other_codes[row[3].text];
        ++c.total;
      }
    }
    return c;
  }

  expert::Selection selection_;
  std::vector<Row> rows_;  // read from documents
  bool read_ = false;
};

// ---- -z v5ua,ports ------------------------------------------------------------------------

// Text only: kept out of the document, as it always was.
class TextOnlyTable : public ExpertViewTable {
 public:
  using ExpertViewTable::ExpertViewTable;
  Placement placement() const override { return Placement::text_only; }
  void merge(const Statistic &other) override { take_view_of(other); }
  void load(const std::vector<Table> &) override {
    throw std::runtime_error("is not kept in statistics documents");
  }
};

class Ports : public TextOnlyTable {
 public:
  Ports() : TextOnlyTable("v5ua,ports") {}
  bool has_tables() const override { return view_ && view_->ports(); }
  std::vector<Table> tables() const override {
    Table t{"ports",
            {fixed("association", Kind::text, 40, "Association"), fixed("protocol", Kind::text, 12, "Protocol"),
             fixed("address", Kind::number, 7, "Address"), fixed("messages", Kind::number, 8, "Messages"),
             fixed("opened", Kind::number, 6, "Opened"), fixed("closed", Kind::number, 6, "Closed"),
             fixed("allocations", Kind::number, 6, "Alloc"), fixed("state", Kind::text, 20, "State"),
             fixed("blocked", Kind::text, 7, "Blocked"), fixed("errors", Kind::number, 5, "Error"),
             fixed("warnings", Kind::number, 7, "Warning"), fixed("notes", Kind::number, 4, "Note")},
            {}};
    const expert::PortsTable *ports = view_ ? view_->ports() : nullptr;
    t.heading = "=== V5UA ports: " + std::to_string(ports ? ports->size() : 0) + " ===";
    if (ports)
      ports->for_each_row([&](const expert::PortRow &r) {
        t.rows.push_back({text_cell(view_->names().association(r.association)),
                          text_cell(expert::protocol_name(r.protocol)), number_cell(r.address),
                          number_cell(r.messages), number_cell(r.opened), number_cell(r.closed),
                          number_cell(r.allocations), text_or_null(r.state), text_or_null(r.blocked),
                          number_cell(r.findings[0]), number_cell(r.findings[1]), number_cell(r.findings[2])});
      });
    return {std::move(t)};
  }
};

// ---- -z v5ua,calls ------------------------------------------------------------------------

class Calls : public TextOnlyTable {
 public:
  Calls() : TextOnlyTable("v5ua,calls") {}
  bool has_tables() const override { return view_ && view_->calls(); }
  std::vector<Table> tables() const override {
    const expert::CallsTable *calls = view_ ? view_->calls() : nullptr;
    Column signals{"signals", Kind::text};
    signals.title = "Signals";
    Table paths{"path_sessions",
                {fixed("association", Kind::text, 40, "Association"), fixed("port", Kind::number, 6, "Port"),
                 fixed("establish", Kind::number, 9, "Establish"), fixed("complete", Kind::number, 9, "Complete"),
                 fixed("duration", Kind::text, 10, "Duration", Align::right), signals},
                {}};
    paths.heading = "=== PSTN path sessions: " + std::to_string(calls ? calls->path_sessions() : 0) + " ===";
    Table isdn{"isdn_calls",
               {fixed("association", Kind::text, 40, "Association"), fixed("efa", Kind::number, 5, "EFA"),
                fixed("call_reference", Kind::number, 5, "CRef"), fixed("setup", Kind::number, 6, "Setup"),
                fixed("complete", Kind::number, 8, "Complete"),
                fixed("duration", Kind::text, 10, "Duration", Align::right),
                fixed("called", Kind::text, 12, "Called"), fixed("calling", Kind::text, 12, "Calling"),
                fixed("cause", Kind::text, 0, "Cause")},
               {}};
    isdn.heading = "=== ISDN calls: " + std::to_string(calls ? calls->isdn_calls() : 0) + " ===";
    if (calls) {
      calls->for_each_path_session([&](const expert::PathSessionRow &r) {
        paths.rows.push_back({text_cell(view_->names().association(r.association)), number_cell(r.port),
                              frame_or_null(r.establish), frame_or_null(r.complete), text_or_null(r.duration),
                              text_or_null(r.signals)});
      });
      calls->for_each_isdn_call([&](const expert::IsdnCallRow &r) {
        isdn.rows.push_back({text_cell(view_->names().association(r.association)), number_cell(r.efa),
                             number_cell(r.reference), frame_or_null(r.setup), frame_or_null(r.complete),
                             text_or_null(r.duration), text_or_null(r.called), text_or_null(r.calling),
                             text_or_null(r.cause)});
      });
    }
    return {std::move(paths), std::move(isdn)};
  }
};

}  // namespace

std::unique_ptr<Statistic> make_expert_findings(std::string_view args, std::string &error) {
  expert::Selection selection;
  if (!args.empty() && !expert::parse_selection(args, selection, error)) return nullptr;
  return std::make_unique<ExpertFindings>(std::move(selection));
}

std::unique_ptr<Statistic> make_v5ua_ports(std::string_view, std::string &) { return std::make_unique<Ports>(); }
std::unique_ptr<Statistic> make_v5ua_calls(std::string_view, std::string &) { return std::make_unique<Calls>(); }

ExpertViewAsked expert_view_asked(const Set &set) {
  return {set.find("expert") != nullptr, set.find("v5ua,ports") != nullptr, set.find("v5ua,calls") != nullptr};
}

void hand_over_expert_view(Set &set, const std::shared_ptr<const expert::Expert> &view) {
  for (const char *name : {"expert", "v5ua,ports", "v5ua,calls"})
    if (auto *table = dynamic_cast<ExpertViewTable *>(set.find(name))) table->take(view);
}

std::string expert_document(const std::shared_ptr<const expert::Expert> &view) {
  ExpertFindings findings({});
  findings.take(view);
  std::string out = "{\"expert\": ";
  {
    const Put put = [&out](std::string_view s) { out += s; };
    Pieces pieces(put);
    findings.write_json(pieces, Files());
  }
  return out + "}";
}

}  // namespace stats
