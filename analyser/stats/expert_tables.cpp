/*
 * Provides three statistics over the expert view: findings with their counts, V5UA ports and V5UA
 * calls. Their data does not come frame by frame; hand_over_expert_view() gives them a shared
 * view, and rows loaded from documents are held beside it. Merging joins the loaded rows and keeps
 * one view. Findings and calls hand out streaming functions that read the view when the table is
 * written, so a statistic has to outlive the tables it returned, while ports are combined by key
 * into finished rows.
 */
#include "expert_tables.h"

#include <map>
#include <string>
#include <tuple>

#include "catalogue.h"
#include "tables.h"

namespace stats {
namespace {

// A table of the expert view: filled by the view's run, not by add().
class ExpertViewTable : public Statistic {
 public:
  // Frames are ignored, so the table asks for no fields and is not counted as one that counts
  // frames.
  void add(const Frame &) override {}
  std::vector<int32_t> fields_read() const override { return {}; }
  bool counts_frames() const override { return false; }
  void take(const std::shared_ptr<const expert::Expert> &view) { view_ = view; }

 protected:
  using Statistic::Statistic;
  // A merged set (workers) keeps the view either part was handed.
  void take_view_of(const Statistic &other) {
    // The cast is unchecked, so merge() must be given a statistic of the same kind. A view already
    // held stays: views are not combined, and the other one is taken only if there was none.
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

// The two overloads differ on empty text: a const char * gives null only for a null pointer, so ""
// stays a text, while an empty std::string becomes null.
Cell text_or_null(const char *text) { return text ? text_cell(text) : null_cell(); }
Cell text_or_null(const std::string &text) { return text.empty() ? null_cell() : text_cell(text); }
// Frame 0 stands for no frame seen, so it becomes a null cell and not the number 0.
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
    // Decided by read_ and not by rows_, so a document that held no findings still gives the
    // compact layout.
    if (read_)
      return {.first = "", .between = ",", .key = ":", .before_row = "", .after_rows = "", .end = "",
              .spacing = Spacing::compact};
    return {.first = "", .between = ", ", .key = ": ", .before_row = "\n  ", .after_rows = "\n", .end = "",
            .spacing = Spacing::spaced};
  }

  // Loaded rows are appended in the order of the merges, without sorting. Once either part was
  // read from a document, the result counts as read too.
  void merge(const Statistic &other) override {
    take_view_of(other);
    const auto &o = static_cast<const ExpertFindings &>(other);
    rows_.insert(rows_.end(), o.rows_.begin(), o.rows_.end());
    read_ = read_ || o.read_;
  }

  // Only the findings are taken, since count() works the totals out again from the rows. Repeated
  // loads append, and read_ is set even if no table matched.
  void load(const std::vector<Table> &tables) override {
    for (const Table &t : tables)
      if (t.name == "findings") rows_.insert(rows_.end(), t.rows.begin(), t.rows.end());
    read_ = true;
  }

  std::vector<Table> tables() const override {
    // The heading and note need the totals before a single finding is streamed, so they are
    // counted separately first.
    const Counts counts = count();
    Table findings{"findings", columns(), rows_};
    if (view_)
      findings.streamed = [this](const RowSink &sink) {
        expert::FindingTexts texts(view_->names());
        // One row is reused for all findings, so its cells are overwritten each time and a sink
        // that wants to keep a row has to copy it.
        Row row(7);
        view_->for_each_finding([&](const expert::Finding &f) {
          // Tested before the texts are made, so a finding that is not selected costs no
          // formatting.
          if (!selection_.selects(f)) return;
          // Refills texts.key and texts.text, which are read below, so it has to run first for
          // each finding.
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
    // Each severity gets its line even at 0; its codes follow indented, in name order because they
    // come from a map.
    for (std::size_t s = 0; s < 3; ++s) {
      findings.note += expert::text_printf("  %-8s %llu\n", expert::severity_name(SEVERITIES[s]),
                                           (unsigned long long)counts.by_severity[s]);
      for (const auto &[code, n] : counts.by_code[s])
        findings.note += expert::text_printf("    %-30s %llu\n", code.c_str(), (unsigned long long)n);
    }
    // In the document: {"severity": {NAME: N}, "code": {NAME: N}}, names in order.
    Table totals{"counts", {{"group", Kind::text}, {"name", Kind::text}, {"count", Kind::number}}, {}};
    // This table serves the document alone: it is left out of the text, and it is not read back
    // because count() can derive it from the findings.
    totals.in_text = false;
    totals.read_back = false;
    totals.json = JsonForm::groups;
    // A group opens with a row whose name is null, so it exists even without members. One error
    // with code X gives (severity, null, 0), (severity, error name, 1), (code, null, 0) and (code,
    // X, 1).
    auto group = [&](const char *name, const std::map<std::string, uint64_t> &members) {
      totals.rows.push_back({text_cell(name), null_cell(), number_cell(0)});
      for (const auto &[member, n] : members) totals.rows.push_back({text_cell(name), text_cell(member), number_cell(n)});
    };
    group("severity", counts.severity_names);
    std::map<std::string, uint64_t> codes;
    for (const auto &by_code : counts.by_code) codes.insert(by_code.begin(), by_code.end());
    // A code new to the map starts at 0 through operator[], and one already there is added to.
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
    // Indexed like SEVERITIES: 0 for errors, 1 for warnings, 2 for notes. by_code uses the same
    // index.
    uint64_t by_severity[3] = {0, 0, 0};
    std::map<std::string, uint64_t> by_code[3];
    std::map<std::string, uint64_t> severity_names;  // those counted, for the document
    // Codes of findings read back with a severity this view does not name.
    std::map<std::string, uint64_t> other_codes;
  };

  // Adds up two sources: the view's ready totals per code, which spares a walk over its findings,
  // and the loaded rows one by one. Loaded rows are counted as they stand, without asking the
  // selection.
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
        // The view's totals are per code, so the selection is asked once per code, with a finding
        // that has only its code set.
        expert::Finding probe;
        probe.code = expert::Code(i);
        if (!selection_.selects(probe)) continue;
        // The severity's numeric value serves as the index, so expert::Severity must number error,
        // warning and note 0, 1 and 2, in the order of SEVERITIES.
        add(std::size_t(expert::code_info(probe.code).severity), expert::code_info(probe.code).name, by_code[i]);
      }
    }
    for (const Row &row : rows_) {
      // Finds the index by name, as a loaded row carries only text. s ends at 3 for a name outside
      // SEVERITIES; such a row still counts in the total, so the total can exceed the sum of the
      // three severities.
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

// Rows read from documents stand after the view's rows of a run, so both
// are kept by the same rules.
class ReadRowsTable : public ExpertViewTable {
 protected:
  using ExpertViewTable::ExpertViewTable;
  bool read_ = false;  // loaded from a document: its tables are there, rows or none
};

// A row a port, keyed by association, protocol and address; its first and
// last message (JSON only) let parts merge as the other statistics do.
class Ports : public ReadRowsTable {
 public:
  Ports() : ReadRowsTable("v5ua,ports") {}
  // A view counts only if it has a ports table, as view_->ports() may be null.
  bool has_tables() const override { return (view_ && view_->ports()) || read_; }

  // Rows go through Keyed::add() and are not simply appended, so a port found in both parts ends
  // as one row.
  void merge(const Statistic &other) override {
    take_view_of(other);
    const auto &o = static_cast<const Ports &>(other);
    for (const Row &row : o.rows_.rows) rows_.add(row);
    read_ = read_ || o.read_;
  }
  void load(const std::vector<Table> &tables) override {
    for (const Table &t : tables)
      if (t.name == "ports")
        for (const Row &row : t.rows) rows_.add(row);
    read_ = true;
  }

  // The view's rows and the loaded ones are combined here by key, as the same port may be in both.
  // This works on a local Keyed, so rows_ stays unchanged and a second call gives the same result.
  std::vector<Table> tables() const override {
    Table t{"ports", columns(), {}};
    Keyed all;
    if (const expert::PortsTable *ports = view_ ? view_->ports() : nullptr)
      ports->for_each_row([&](const expert::PortRow &r) {
        // The cells must stand in the order of the enum below and of columns(), because
        // Keyed::add() reads them by position.
        all.add({text_cell(view_->names().association(r.association)), text_cell(expert::protocol_name(r.protocol)),
                 number_cell(r.address), number_cell(r.messages), number_cell(r.opened), number_cell(r.closed),
                 number_cell(r.allocations), text_or_null(r.state), text_or_null(r.blocked),
                 number_cell(r.findings[0]), number_cell(r.findings[1]), number_cell(r.findings[2]),
                 frame_or_null(r.first.frame), frame_or_null(r.last.frame), time_cell(r.first), time_cell(r.last)});
      });
    for (const Row &row : rows_.rows) all.add(row);
    // Counted after combining, so a port known from both sources counts once, and before the rows
    // are moved away.
    t.heading = "=== V5UA ports: " + std::to_string(all.rows.size()) + " ===";
    t.rows = std::move(all.rows);
    return {std::move(t)};
  }

 private:
  // Cell positions in a row. Both frames come before both times, as the two loops in columns() add
  // them; a new column has to be placed alike in the enum, in columns() and in the row built by
  // tables().
  enum : std::size_t { ASSOCIATION, PROTOCOL, ADDRESS, MESSAGES, OPENED, CLOSED, ALLOCATIONS, STATE, BLOCKED,
                       ERRORS, WARNINGS, NOTES, FIRST_FRAME, LAST_FRAME, FIRST_TIME, LAST_TIME };

  static std::vector<Column> columns() {
    std::vector<Column> c = {
        fixed("association", Kind::text, 40, "Association"), fixed("protocol", Kind::text, 12, "Protocol"),
        fixed("address", Kind::number, 7, "Address"),       fixed("messages", Kind::number, 8, "Messages"),
        fixed("opened", Kind::number, 6, "Opened"),         fixed("closed", Kind::number, 6, "Closed"),
        fixed("allocations", Kind::number, 6, "Alloc"),     fixed("state", Kind::text, 20, "State"),
        fixed("blocked", Kind::text, 7, "Blocked"),         fixed("errors", Kind::number, 5, "Error"),
        fixed("warnings", Kind::number, 7, "Warning"),      fixed("notes", Kind::number, 4, "Note")};
    for (const char *name : {FIRST.frame, LAST.frame}) c.push_back({name, Kind::number, false});
    for (const char *name : {FIRST.time, LAST.time}) c.push_back({name, Kind::time, false});
    return c;
  }

  // Null under the same condition as frame_or_null(), so a message's frame and time cells are null
  // together. moment() relies on this and tests only the frame.
  static Cell time_cell(const expert::SeenAt &at) {
    if (!at.frame) return null_cell();
    Cell c;
    c.seconds = at.seconds;
    c.nanoseconds = at.nanoseconds;
    return c;
  }
  static Moment moment(const Row &row, std::size_t frame, std::size_t time) {
    if (row[frame].null) return {};
    return {row[time].seconds, row[time].nanoseconds, row[frame].number, 0};
  }
  // Writes back what moment() reads, setting both cells to null for a message that was not seen.
  static void set_moment(Row &row, std::size_t frame, std::size_t time, const Moment &m) {
    if (!m.seen()) {
      row[frame] = null_cell();
      row[time] = null_cell();
      return;
    }
    row[frame] = number_cell(m.frame);
    // The cell may have been null before, so it is replaced by a fresh one and not just given new
    // values.
    row[time] = Cell{};
    row[time].seconds = m.seconds;
    row[time].nanoseconds = m.nanoseconds;
  }
  // A state or blocking that says something ("unknown": nothing seen).
  static bool known(const Cell &c) { return !c.null && c.text != "unknown"; }

  // Rows in the order their keys first came; a key seen again adds its
  // counts, keeps the first and last message by capture time, and takes
  // the state and blocking of its later part (unless that part saw none).
  struct Keyed {
    std::vector<Row> rows;
    // Holds positions and not pointers, because push_back() may move the rows.
    std::map<std::tuple<std::string, std::string, uint64_t>, std::size_t> index;

    void add(const Row &row) {
      // The position offered is the one a new row is about to take. try_emplace() leaves an
      // existing entry untouched, so one lookup serves both cases.
      const auto [it, added] = index.try_emplace({row[ASSOCIATION].text, row[PROTOCOL].text, row[ADDRESS].number},
                                                 rows.size());
      if (added) {
        rows.push_back(row);
        return;
      }
      Row &mine = rows[it->second];
      // Counts of the parts add up: 5 messages here and 3 there give 8. The key cells are equal
      // already and stay.
      for (std::size_t c : {MESSAGES, OPENED, CLOSED, ALLOCATIONS, ERRORS, WARNINGS, NOTES})
        mine[c].number += row[c].number;
      // Copies of the held row's moments, taken before any change: the choice of state must
      // compare against the old last message, not the merged one.
      Moment first = moment(mine, FIRST_FRAME, FIRST_TIME), last = moment(mine, LAST_FRAME, LAST_TIME);
      const Moment their_last = moment(row, LAST_FRAME, LAST_TIME);
      // Say the held row was last seen at 10 s. A row last seen at 20 s replaces a known state by
      // its own known state; one last seen at 5 s only fills a state that is null or "unknown".
      // Equal moments leave a known state as it is.
      const bool theirs_later = their_last.seen() && (!last.seen() || last.before(their_last));
      for (std::size_t c : {STATE, BLOCKED})
        if (known(row[c]) && (theirs_later || !known(mine[c]))) mine[c] = row[c];
      first.keep_first(moment(row, FIRST_FRAME, FIRST_TIME));
      last.keep_last(their_last);
      set_moment(mine, FIRST_FRAME, FIRST_TIME, first);
      set_moment(mine, LAST_FRAME, LAST_TIME, last);
    }
  };
  Keyed rows_;  // read from documents
};

// ---- -z v5ua,calls ------------------------------------------------------------------------

// The calls of each part one after another, each as its run recorded it.
class Calls : public ReadRowsTable {
 public:
  Calls() : ReadRowsTable("v5ua,calls") {}
  bool has_tables() const override { return (view_ && view_->calls()) || read_; }

  // Rows are not matched by key as ports are, so a call recorded in both parts stays as two rows.
  void merge(const Statistic &other) override {
    take_view_of(other);
    const auto &o = static_cast<const Calls &>(other);
    paths_.insert(paths_.end(), o.paths_.begin(), o.paths_.end());
    isdn_.insert(isdn_.end(), o.isdn_.begin(), o.isdn_.end());
    read_ = read_ || o.read_;
  }
  void load(const std::vector<Table> &tables) override {
    for (const Table &t : tables) {
      if (t.name == "path_sessions") paths_.insert(paths_.end(), t.rows.begin(), t.rows.end());
      if (t.name == "isdn_calls") isdn_.insert(isdn_.end(), t.rows.begin(), t.rows.end());
    }
    read_ = true;
  }

  std::vector<Table> tables() const override {
    // Null without a view or when the view recorded no calls. The streaming functions below copy
    // this pointer, which is good only while view_ keeps the view alive.
    const expert::CallsTable *calls = view_ ? view_->calls() : nullptr;
    // Made without fixed(), so this last column keeps the default width, gap and alignment.
    Column signals{"signals", Kind::text};
    signals.title = "Signals";
    Table paths{"path_sessions",
                {fixed("association", Kind::text, 40, "Association"), fixed("port", Kind::number, 6, "Port"),
                 fixed("establish", Kind::number, 9, "Establish"), fixed("complete", Kind::number, 9, "Complete"),
                 fixed("duration", Kind::text, 10, "Duration", Align::right), signals},
                {}};
    Table isdn{"isdn_calls",
               {fixed("association", Kind::text, 40, "Association"), fixed("efa", Kind::number, 5, "EFA"),
                fixed("call_reference", Kind::number, 5, "CRef"), fixed("setup", Kind::number, 6, "Setup"),
                fixed("complete", Kind::number, 8, "Complete"),
                fixed("duration", Kind::text, 10, "Duration", Align::right),
                fixed("called", Kind::text, 12, "Called"), fixed("calling", Kind::text, 12, "Calling"),
                fixed("cause", Kind::text, 0, "Cause")},
               {}};
    // The run's rows as the view reads them back, then those read from
    // documents: never held whole.
    paths.streamed = [this, calls](const RowSink &sink) {
      // Without recorded calls only the loaded rows are sent, so a merge of documents takes the
      // same path as a run.
      if (calls)
        calls->for_each_path_session([&](const expert::PathSessionRow &r) {
          sink({text_cell(view_->names().association(r.association)), number_cell(r.port),
                frame_or_null(r.establish), frame_or_null(r.complete), text_or_null(r.duration),
                text_or_null(r.signals)});
        });
      for (const Row &row : paths_) sink(row);
    };
    isdn.streamed = [this, calls](const RowSink &sink) {
      if (calls)
        calls->for_each_isdn_call([&](const expert::IsdnCallRow &r) {
          // The cells follow the column order given above. Frames that were not seen and texts
          // that are absent become null cells.
          sink({text_cell(view_->names().association(r.association)), number_cell(r.efa),
                number_cell(r.reference), frame_or_null(r.setup), frame_or_null(r.complete),
                text_or_null(r.duration), text_or_null(r.called), text_or_null(r.calling),
                text_or_null(r.cause)});
        });
      for (const Row &row : isdn_) sink(row);
    };
    // The heading is set before any row is streamed, so the number comes from the view's own
    // totals and the loaded rows' sizes: 3 recorded and 2 loaded sessions give 5.
    const std::size_t path_count = (calls ? calls->path_sessions() : 0) + paths_.size();
    const std::size_t isdn_count = (calls ? calls->isdn_calls() : 0) + isdn_.size();
    paths.heading = "=== PSTN path sessions: " + std::to_string(path_count) + " ===";
    isdn.heading = "=== ISDN calls: " + std::to_string(isdn_count) + " ===";
    return {std::move(paths), std::move(isdn)};
  }

 private:
  std::vector<Row> paths_, isdn_;  // read from documents
};

}  // namespace

// Without arguments the default selection stands and the parser is not run. If parse_selection()
// refuses the arguments the result is null, and `error` is there for the reason.
std::unique_ptr<Statistic> make_expert_findings(std::string_view args, std::string &error) {
  expert::Selection selection;
  if (!args.empty() && !expert::parse_selection(args, selection, error)) return nullptr;
  return std::make_unique<ExpertFindings>(std::move(selection));
}

// This statistic and the next ignore their arguments, so they never return null or touch the
// error.
std::unique_ptr<Statistic> make_v5ua_ports(std::string_view, std::string &) { return std::make_unique<Ports>(); }
std::unique_ptr<Statistic> make_v5ua_calls(std::string_view, std::string &) { return std::make_unique<Calls>(); }

// The flags are filled by position, so findings, ports and calls must stand in the order of
// ExpertViewAsked's members.
ExpertViewAsked expert_view_asked(const Set &set) {
  return {set.find("expert") != nullptr, set.find("v5ua,ports") != nullptr, set.find("v5ua,calls") != nullptr};
}

// The names must match those the constructors pass to the base class. find() gives null for a
// statistic that was not asked for, and dynamic_cast keeps it null, so it is skipped. The others
// share the one view.
void hand_over_expert_view(Set &set, const std::shared_ptr<const expert::Expert> &view) {
  for (const char *name : {"expert", "v5ua,ports", "v5ua,calls"})
    if (auto *table = dynamic_cast<ExpertViewTable *>(set.find(name))) table->take(view);
}

void write_expert_document(const std::shared_ptr<const expert::Expert> &view, const Put &put) {
  // A statistic made just for this call, with the default selection. It has to live until
  // write_json() returns, as its streaming function refers to it.
  ExpertFindings findings({});
  findings.take(view);
  Pieces pieces(put);
  // The wrapping text goes through the same Pieces as the table, which keeps the parts in order.
  pieces.text() += "{\"expert\": ";
  findings.write_json(pieces, Files());
  pieces.text() += "}";
}

std::string expert_document(const std::shared_ptr<const expert::Expert> &view) {
  std::string out;
  // Gathers the whole document in one string, so it costs memory in step with the findings;
  // write_expert_document() hands it on piece by piece.
  write_expert_document(view, [&out](std::string_view s) { out += s; });
  return out;
}

}  // namespace stats
