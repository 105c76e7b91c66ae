// The expert view's tables as statistics: the one text writer's fixed
// layout, documents merged with their findings (--merge-stats), and the
// document's "expert" member written beside "statistics" by the document
// writer, whatever else the document holds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "analyser_run.h"
#include "sqlite_rows.h"
#include "table.h"

using nlohmann::ordered_json;

namespace {

using testing_support::run_analyser;

std::string temp_path(const std::string &name) {
  return testing::TempDir() + "expert_statistics_test_" + std::to_string(getpid()) + "_" + name;
}

std::string write_temp(const std::string &name, const std::string &text) {
  const std::string path = temp_path(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

const std::string demo = std::string(V5UA_TEST_SOURCE_DIR) + "/data/demo.pcapng";

// ---- The text writer's layout ----------------------------------------------------------

stats::Column fixed(const char *name, stats::Kind kind, uint16_t width, stats::Align align = stats::Align::by_kind,
                    uint8_t gap = 1) {
  stats::Column c{name, kind};
  c.width = width;
  c.align = align;
  c.gap = gap;
  return c;
}

// Columns of a fixed width keep every other row where it is when a text runs
// past them; a row is written whole however long (the expert's tables once
// cut rows at 511 bytes and lost the line's end); nulls show as "-".
TEST(ExpertStatistics, FixedColumnsAlignAndKeepLongRowsWhole) {
  const std::string long_text(600, 'x');
  struct Case {
    const char *what;
    std::vector<stats::Column> columns;
    std::vector<stats::Row> rows;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"numbers right, texts left, a blank apart",
       {fixed("n", stats::Kind::number, 4), fixed("t", stats::Kind::text, 5), fixed("last", stats::Kind::text, 0)},
       {{stats::number_cell(7), stats::text_cell("ab"), stats::text_cell("end")}},
       "T\n   n t     last\n   7 ab    end\n"},
      {"a text past its width moves only its own row",
       {fixed("t", stats::Kind::text, 3), fixed("n", stats::Kind::number, 2)},
       {{stats::text_cell("abcdef"), stats::number_cell(1)}, {stats::text_cell("a"), stats::number_cell(2)}},
       "T\nt    n\nabcdef  1\na    2\n"},
      {"a text aligned right, two blanks before the last column, null as -",
       {fixed("d", stats::Kind::text, 6, stats::Align::right), fixed("s", stats::Kind::text, 0, stats::Align::by_kind, 2)},
       {{stats::text_cell("1.5 s"), stats::null_cell()}},
       "T\n     d  s\n 1.5 s  -\n"},
      {"a row of 600 bytes and more is whole",
       {fixed("a", stats::Kind::number, 2), fixed("text", stats::Kind::text, 0)},
       {{stats::number_cell(1), stats::text_cell(long_text)}, {stats::number_cell(2), stats::text_cell("b")}},
       "T\n a text\n 1 " + long_text + "\n 2 b\n"},
  };
  for (const Case &c : cases) {
    stats::Table table{"t", c.columns, c.rows};
    table.heading = "T";
    std::string out;
    stats::write_text_table(out, "ignored", table, stats::Files());
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

// ---- Merging documents with findings -----------------------------------------------------

struct Finding {
  uint64_t frame;
  std::string severity, code, key, text;
};

ordered_json finding_json(const Finding &f) {
  return {{"frame", f.frame}, {"time", "2024-03-01T09:00:00.400900562Z"}, {"severity", f.severity},
          {"code", f.code},   {"protocol", "PSTN"},                        {"key", f.key},
          {"text", f.text}};
}

// A document as a run writes it: its statistics, then its findings.
std::string document_with(const std::vector<Finding> &findings, const std::string &statistics = "{}") {
  ordered_json list = ordered_json::array();
  for (const Finding &f : findings) list.push_back(finding_json(f));
  return "{\"statistics\": " + statistics + ",\n\"expert\": {\"findings\": " + list.dump() +
         ", \"counts\": {\"severity\": {}, \"code\": {}}}}\n";
}

// The "statistics" member of a run over the demo with one statistic.
std::string a_statistic() {
  const auto r = run_analyser("-q -z v5ua,links --stats-json - " + demo);
  EXPECT_EQ(r.status, 0) << r.err;
  return ordered_json::parse(r.out).at("statistics").dump();
}

// Findings of several documents are listed one after the other in the
// order the documents are given, each with the frame numbers of the run
// that found it (they are not renumbered: a merge cannot know how the
// captures follow each other), and counted over all; a call or request that
// spans two captures stays the two findings each run made of it. The
// expected document is worked out from the fixtures.
TEST(ExpertStatistics, MergedDocumentsListEveryFindingInTheirOrderAndCountThemAll) {
  const Finding error{27, "error", "v5ua-error", "k1", "Error"};
  const Finding pending{106, "note", "pending-at-end", "k2", "Establish still open at the end"};
  const Finding warning{5, "warning", "pstn-sequence-error", "k3", "SIGNAL sequence number 3, expected 1"};
  const Finding packet_bytes{6, "warning", "pstn-cause", "k\xc3\xa9", "bytes \x01 \xc3\xbf"};
  struct Case {
    const char *what;
    std::vector<std::vector<Finding>> documents;
    std::vector<std::string> statistics;  // per document; empty: none
    bool merged_has_statistic;
  };
  const std::string links = a_statistic();
  const std::vector<Case> cases = {
      {"two documents", {{error, pending}, {warning}}, {}, false},
      {"the same document twice: each finding twice, frames as they were", {{error}, {error}}, {}, false},
      {"findings beside a statistic, and a document without findings", {{error}, {}}, {links, "{}"}, true},
      {"a document without statistics first", {{}, {warning, error}}, {"{}", links}, true},
      {"packet bytes in keys and texts come back as they were written", {{packet_bytes}}, {}, false},
  };
  for (const Case &c : cases) {
    std::string paths;
    std::vector<std::string> written;
    std::vector<Finding> all;
    for (std::size_t i = 0; i < c.documents.size(); ++i) {
      const std::string statistics = i < c.statistics.size() ? c.statistics[i] : "{}";
      written.push_back(write_temp("doc" + std::to_string(i) + ".json", document_with(c.documents[i], statistics)));
      paths += " " + written.back();
      all.insert(all.end(), c.documents[i].begin(), c.documents[i].end());
    }
    const auto merged = run_analyser("--merge-stats" + paths);
    ASSERT_EQ(merged.status, 0) << c.what << ": " << merged.err;
    const ordered_json document = ordered_json::parse(merged.out);
    EXPECT_EQ(document.at("statistics").contains("v5ua,links"), c.merged_has_statistic) << c.what;
    ordered_json expected_findings = ordered_json::array();
    std::map<std::string, uint64_t> by_severity, by_code;
    for (const Finding &f : all) {
      expected_findings.push_back(finding_json(f));
      ++by_severity[f.severity];
      ++by_code[f.code];
    }
    const ordered_json &expert = document.at("expert");
    EXPECT_EQ(expert.at("findings"), expected_findings) << c.what;
    EXPECT_EQ(expert.at("counts").at("severity"), ordered_json(by_severity)) << c.what;
    EXPECT_EQ(expert.at("counts").at("code"), ordered_json(by_code)) << c.what;

    // As tables: the findings table with the same rows and counts.
    const auto tables = run_analyser("--merge-stats" + paths + " --stats-tables");
    ASSERT_EQ(tables.status, 0) << c.what << ": " << tables.err;
    const std::string heading = "=== Expert findings: " + std::to_string(all.size()) + " (" +
                                std::to_string(by_severity["error"]) + " errors, " +
                                std::to_string(by_severity["warning"]) + " warnings, " +
                                std::to_string(by_severity["note"]) + " notes) ===\n";
    EXPECT_EQ(tables.out.rfind(heading, 0), 0u) << c.what << ":\n" << tables.out;
    // Its rows, between the column titles and the counts: frame and code.
    std::vector<std::pair<uint64_t, std::string>> rows, expected_rows;
    std::istringstream lines(tables.out.substr(heading.size()));
    std::string line;
    std::getline(lines, line);  // the column titles
    while (std::getline(lines, line) && line != "Counts") {
      std::istringstream cells(line);
      uint64_t frame = 0;
      std::string time, severity, code;
      cells >> frame >> time >> severity >> code;
      rows.push_back({frame, code});
    }
    for (const Finding &f : all) expected_rows.push_back({f.frame, f.code});
    EXPECT_EQ(rows, expected_rows) << c.what << ":\n" << tables.out;
    for (const std::string &path : written) std::remove(path.c_str());
  }
  // Documents whose members hold no finding merge into one without the
  // member, as merges always did.
  const std::string empty = write_temp("empty.json", document_with({}));
  const auto none = run_analyser("--merge-stats " + empty + " " + empty);
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_FALSE(ordered_json::parse(none.out).contains("expert")) << none.out;
  std::remove(empty.c_str());
}

// ---- Merging documents with ports and calls -----------------------------------------------

// A port's row as a run writes it; a frame of 0 is one never seen (null).
struct PortAt {
  uint64_t frame;
  const char *time;
};
struct Port {
  const char *association, *protocol;
  uint64_t address;
  std::vector<uint64_t> counts;  // messages, opened, closed, allocations, errors, warnings, notes
  const char *state, *blocked;   // null: JSON null
  PortAt first, last;
};

ordered_json port_json(const Port &p) {
  auto text = [](const char *t) { return t ? ordered_json(t) : ordered_json(nullptr); };
  auto frame = [](const PortAt &at) { return at.frame ? ordered_json(at.frame) : ordered_json(nullptr); };
  auto time = [](const PortAt &at) { return at.frame ? ordered_json(at.time) : ordered_json(nullptr); };
  return {{"association", p.association}, {"protocol", p.protocol}, {"address", p.address},
          {"messages", p.counts[0]},      {"opened", p.counts[1]},    {"closed", p.counts[2]},
          {"allocations", p.counts[3]},   {"state", text(p.state)},   {"blocked", text(p.blocked)},
          {"errors", p.counts[4]},        {"warnings", p.counts[5]},  {"notes", p.counts[6]},
          {"first_frame", frame(p.first)}, {"last_frame", frame(p.last)},
          {"first_time", time(p.first)},  {"last_time", time(p.last)}};
}

ordered_json path_json(const char *association, uint64_t port, uint64_t establish, uint64_t complete) {
  auto frame = [](uint64_t f) { return f ? ordered_json(f) : ordered_json(nullptr); };
  return {{"association", association}, {"port", port}, {"establish", frame(establish)},
          {"complete", frame(complete)}, {"duration", nullptr}, {"signals", nullptr}};
}

ordered_json isdn_json(uint64_t reference, uint64_t setup, uint64_t complete) {
  auto frame = [](uint64_t f) { return f ? ordered_json(f) : ordered_json(nullptr); };
  return {{"association", "a1"}, {"efa", 16}, {"call_reference", reference}, {"setup", frame(setup)},
          {"complete", frame(complete)}, {"duration", nullptr}, {"called", "24680"}, {"calling", nullptr},
          {"cause", nullptr}};
}

struct PortsAndCalls {
  std::vector<Port> ports;
  std::vector<ordered_json> paths, isdn;
};

std::string ports_and_calls_document(const PortsAndCalls &d) {
  ordered_json ports = ordered_json::array(), paths = ordered_json::array(), isdn = ordered_json::array();
  for (const Port &p : d.ports) ports.push_back(port_json(p));
  for (const auto &r : d.paths) paths.push_back(r);
  for (const auto &r : d.isdn) isdn.push_back(r);
  const ordered_json statistics = {{"v5ua,ports", {{"ports", ports}}},
                                   {"v5ua,calls", {{"path_sessions", paths}, {"isdn_calls", isdn}}}};
  return "{\"statistics\": " + statistics.dump() + "}\n";
}

// Ports merge by association, protocol and address: counts summed, first and
// last message by capture time (not by document order: the frame numbers of
// two runs say nothing of which came first), the state and blocking of the
// part seen last unless it saw none; rows in the order their keys first
// came. Calls are listed one document after the other as each run recorded
// them: a call that spans two captures stays two rows. The expected rows are
// worked out from the fixtures.
TEST(ExpertStatistics, MergedDocumentsAddPortsByKeyAndListCallsInTheirOrder) {
  const Port early{"a1", "PSTN", 5, {4, 1, 0, 0, 0, 1, 0}, "path active", "yes",
                   {10, "2024-03-01T09:00:01.000000000Z"}, {20, "2024-03-01T09:00:02.000000000Z"}};
  const Port later{"a1", "PSTN", 5, {3, 0, 1, 0, 1, 0, 2}, "null", "no",
                   {3, "2024-03-01T09:00:05.000000000Z"}, {9, "2024-03-01T09:00:06.000000000Z"}};
  const Port both{"a1", "PSTN", 5, {7, 1, 1, 0, 1, 1, 2}, "null", "no",
                  {10, "2024-03-01T09:00:01.000000000Z"}, {9, "2024-03-01T09:00:06.000000000Z"}};
  const Port quiet{"a1", "PSTN", 5, {1, 0, 0, 0, 0, 0, 0}, "unknown", "unknown",
                   {2, "2024-03-01T09:00:07.000000000Z"}, {2, "2024-03-01T09:00:07.000000000Z"}};
  const Port early_then_quiet{"a1", "PSTN", 5, {5, 1, 0, 0, 0, 1, 0}, "path active", "yes",
                              {10, "2024-03-01T09:00:01.000000000Z"}, {2, "2024-03-01T09:00:07.000000000Z"}};
  const Port bcc{"a2", "BCC", 33, {2, 0, 0, 2, 0, 0, 0}, nullptr, nullptr,
                 {4, "2024-03-01T09:00:03.000000000Z"}, {5, "2024-03-01T09:00:04.000000000Z"}};
  const Port finding_only{"a1", "Control", 5, {0, 0, 0, 0, 1, 0, 0}, nullptr, "unknown", {0, ""}, {0, ""}};
  const Port control{"a1", "Control", 5, {2, 0, 0, 0, 0, 0, 0}, nullptr, "no",
                     {7, "2024-03-01T09:00:08.000000000Z"}, {8, "2024-03-01T09:00:09.000000000Z"}};
  const Port control_found{"a1", "Control", 5, {2, 0, 0, 0, 1, 0, 0}, nullptr, "no",
                           {7, "2024-03-01T09:00:08.000000000Z"}, {8, "2024-03-01T09:00:09.000000000Z"}};
  struct Case {
    const char *what;
    std::vector<PortsAndCalls> documents;
    std::vector<Port> expected;
  };
  const std::vector<Case> cases = {
      {"a key in both, and one only in the second",
       {{{early}, {path_json("a1", 5, 42, 0)}, {isdn_json(1, 62, 0)}},
        {{later, bcc}, {path_json("a1", 5, 0, 3)}, {isdn_json(1, 0, 4), isdn_json(2, 5, 6)}}},
       {both, bcc}},
      {"the same documents the other way round", {{{later, bcc}, {}, {}}, {{early}, {}, {}}}, {both, bcc}},
      {"a later part that saw no state keeps the earlier one's", {{{early}, {}, {}}, {{quiet}, {}, {}}},
       {early_then_quiet}},
      {"a row of findings only takes the other part's messages", {{{finding_only}, {}, {}}, {{control}, {}, {}}},
       {control_found}},
      {"the same document twice", {{{bcc}, {path_json("a2", 7, 1, 2)}, {}}, {{bcc}, {path_json("a2", 7, 1, 2)}, {}}},
       {{"a2", "BCC", 33, {4, 0, 0, 4, 0, 0, 0}, nullptr, nullptr, bcc.first, bcc.last}}},
  };
  for (const Case &c : cases) {
    std::string paths;
    std::vector<std::string> written;
    ordered_json expected_paths = ordered_json::array(), expected_isdn = ordered_json::array();
    for (std::size_t i = 0; i < c.documents.size(); ++i) {
      written.push_back(write_temp("ports" + std::to_string(i) + ".json", ports_and_calls_document(c.documents[i])));
      paths += " " + written.back();
      for (const auto &r : c.documents[i].paths) expected_paths.push_back(r);
      for (const auto &r : c.documents[i].isdn) expected_isdn.push_back(r);
    }
    const auto merged = run_analyser("--merge-stats" + paths);
    ASSERT_EQ(merged.status, 0) << c.what << ": " << merged.err;
    const ordered_json statistics = ordered_json::parse(merged.out).at("statistics");
    ordered_json expected_ports = ordered_json::array();
    for (const Port &p : c.expected) expected_ports.push_back(port_json(p));
    EXPECT_EQ(statistics.at("v5ua,ports").at("ports"), expected_ports) << c.what;
    EXPECT_EQ(statistics.at("v5ua,calls").at("path_sessions"), expected_paths) << c.what;
    EXPECT_EQ(statistics.at("v5ua,calls").at("isdn_calls"), expected_isdn) << c.what;

    // As tables: the same rows under the headings -z writes.
    const auto tables = run_analyser("--merge-stats" + paths + " --stats-tables");
    ASSERT_EQ(tables.status, 0) << c.what << ": " << tables.err;
    for (const std::string &heading :
         {"=== V5UA ports: " + std::to_string(c.expected.size()) + " ===\n",
          "=== PSTN path sessions: " + std::to_string(expected_paths.size()) + " ===\n",
          "=== ISDN calls: " + std::to_string(expected_isdn.size()) + " ===\n"})
      EXPECT_NE(tables.out.find(heading), std::string::npos) << c.what << ": " << heading << tables.out;
    for (const std::string &path : written) std::remove(path.c_str());
  }
}

// A run's document read back gives the tables -z gives, byte for byte (the
// findings too, always in the document), whatever -j, and merges into the
// same "statistics" member.
TEST(ExpertStatistics, PortsAndCallsReadBackAreTheTablesOfTheRun) {
  for (const char *requests : {"-z v5ua,ports", "-z v5ua,calls -z v5ua,msgs", "-z v5ua,ports -z v5ua,calls"})
    for (const char *threads : {"-j 1", "-j 8"}) {
      const std::string what = std::string(requests) + " " + threads;
      const std::string path = temp_path("run.json");
      const auto run = run_analyser(std::string("-q ") + threads + " " + requests + " --stats-json " + path + " " + demo);
      ASSERT_EQ(run.status, 0) << what << ": " << run.err;
      const auto z = run_analyser(std::string("-q ") + threads + " -z expert " + requests + " " + demo);
      ASSERT_EQ(z.status, 0) << what << ": " << z.err;
      const auto tables = run_analyser("--merge-stats " + path + " --stats-tables");
      ASSERT_EQ(tables.status, 0) << what << ": " << tables.err;
      EXPECT_EQ(tables.out, z.out) << what;
      const auto merged = run_analyser("--merge-stats " + path);
      ASSERT_EQ(merged.status, 0) << what << ": " << merged.err;
      std::ifstream in(path, std::ios::binary);
      const ordered_json written = ordered_json::parse(in);
      EXPECT_EQ(ordered_json::parse(merged.out).at("statistics"), written.at("statistics")) << what;
      // The demo has ports and calls: the document holds their rows.
      for (const char *name : {"v5ua,ports", "v5ua,calls"})
        if (std::string(requests).find(name) != std::string::npos) {
          const ordered_json &member = written.at("statistics").at(name);
          EXPECT_FALSE(member.begin()->empty()) << what << ": " << name;
        }
      std::remove(path.c_str());
    }
}

// The store keeps the run's "statistics" member as --stats-json writes it,
// the ports and calls too, also when they are the only statistics asked
// for; the report page embeds the same member. A run of the findings only
// keeps no statistics document, as before.
TEST(ExpertStatistics, TheStoreKeepsThePortsAndCallsOfTheDocument) {
  struct Case {
    const char *requests;
    bool has_statistics;
  };
  for (const Case &c : {Case{"-z v5ua,ports", true}, Case{"-z v5ua,calls -z v5ua,links", true},
                        Case{"-z expert", false}}) {
    const std::string db = temp_path("store.db"), json = temp_path("store.json");
    std::remove(db.c_str());
    const auto stored = run_analyser(std::string("-q ") + c.requests + " --sqlite " + db + " -r " + demo);
    ASSERT_EQ(stored.status, 0) << c.requests << ": " << stored.err;
    const auto written = run_analyser(std::string("-q ") + c.requests + " --stats-json " + json + " " + demo);
    ASSERT_EQ(written.status, 0) << c.requests << ": " << written.err;
    std::vector<ordered_json> statistics;
    {
      testing_support::Database store(db);
      for (const auto &row : store.rows("SELECT document FROM stats")) {
        const ordered_json document = ordered_json::parse(row.at(0));
        if (document.contains("statistics")) statistics.push_back(document.at("statistics"));
      }
    }
    std::ifstream in(json, std::ios::binary);
    const ordered_json expected = ordered_json::parse(in).at("statistics");
    if (c.has_statistics) {
      ASSERT_EQ(statistics.size(), 1u) << c.requests;
      EXPECT_EQ(statistics[0], expected) << c.requests;
    } else {
      EXPECT_TRUE(statistics.empty()) << c.requests;
    }
    std::remove(db.c_str());
    std::remove(json.c_str());
  }
}

// A member that is not as a run writes it is refused, naming the document
// and what is wrong, and nothing is written.
TEST(ExpertStatistics, MalformedFindingsAreRefusedByName) {
  struct Case {
    const char *what;
    std::string document;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"findings not an array", R"({"statistics": {}, "expert": {"findings": 3}})",
       "statistic expert: table findings is not an array"},
      {"no findings", R"({"statistics": {}, "expert": {"counts": {}}})", "statistic expert has no table findings"},
      {"a finding without its code",
       R"({"statistics": {}, "expert": {"findings": [{"frame": 1, "time": "2024-03-01T09:00:00.000000000Z", )"
       R"("severity": "error", "protocol": "V5UA", "key": "k", "text": "t"}]}})",
       "statistic expert: table findings, row 1, member \"code\" is missing"},
      {"a key that is not a text of bytes",
       R"({"statistics": {}, "expert": {"findings": [{"frame": 1, "time": "2024-03-01T09:00:00.000000000Z", )"
       R"("severity": "error", "code": "v5ua-error", "protocol": "V5UA", "key": "\u20ac", "text": "t"}]}})",
       "member \"key\" is not a text of bytes"},
      {"the findings inside \"statistics\"", R"({"statistics": {"expert": {"findings": []}}})",
       "statistic expert stands beside \"statistics\", not in it"},
      {"ports without their table", R"({"statistics": {"v5ua,ports": {}}})",
       "statistic v5ua,ports has no table ports"},
      {"a path session without its port",
       R"({"statistics": {"v5ua,calls": {"path_sessions": [{"association": "a", "establish": 1, )"
       R"("complete": null, "duration": null, "signals": null}], "isdn_calls": []}}})",
       "statistic v5ua,calls: table path_sessions, row 1, member \"port\" is missing"},
  };
  for (const Case &c : cases) {
    const std::string path = write_temp("bad.json", c.document);
    const auto r = run_analyser("--merge-stats " + path);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_NE(r.err.find(path + ": "), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.what << ": " << r.err;
    std::remove(path.c_str());
  }
}

// ---- The document's "expert" member ------------------------------------------------------

// Whatever the document holds besides (nothing, statistics before or after
// -z expert on the command line, the ports and calls tables), the findings
// are the member "expert" after "statistics", the other statistics in
// request order inside it; only the findings' table goes to standard output
// before the document.
TEST(ExpertStatistics, TheFindingsStandBesideTheStatisticsWhateverTheDocumentHolds) {
  struct Case {
    const char *requests;
    std::vector<std::string> statistics;      // in the document, in order
    std::vector<std::string> tables_before;   // headings before the document, in order
  };
  const std::vector<Case> cases = {
      {"-z expert", {}, {"=== Expert findings:"}},
      {"--expert", {}, {}},
      {"-z v5ua,calls -z v5ua,msgs -z expert", {"v5ua,calls", "v5ua,msgs"}, {"=== Expert findings:"}},
      {"-z expert -z v5ua,links -z v5ua,ports -z v5ua,msgs", {"v5ua,links", "v5ua,ports", "v5ua,msgs"},
       {"=== Expert findings:"}},
      {"-z v5ua,ports", {"v5ua,ports"}, {}},
      {"-z v5ua,ports -z v5ua,ports", {"v5ua,ports"}, {}},
  };
  const auto alone = run_analyser("-q -z expert " + demo);
  ASSERT_EQ(alone.status, 0) << alone.err;
  for (const Case &c : cases) {
    const auto r = run_analyser(std::string("-q ") + c.requests + " --stats-json - " + demo);
    ASSERT_EQ(r.status, 0) << c.requests << ": " << r.err;
    const std::size_t start = r.out.find("{\"statistics\"");
    ASSERT_NE(start, std::string::npos) << c.requests;
    std::size_t at = 0;
    for (const std::string &heading : c.tables_before) {
      const std::size_t found = r.out.find(heading, at);
      EXPECT_LT(found, start) << c.requests << ": " << heading;
      at = found;
    }
    if (c.tables_before.empty()) {
      EXPECT_EQ(start, 0u) << c.requests;
    }
    const ordered_json document = ordered_json::parse(r.out.substr(start));
    std::vector<std::string> members, statistics;
    for (const auto &[name, value] : document.items()) members.push_back(name);
    for (const auto &[name, value] : document.at("statistics").items()) statistics.push_back(name);
    EXPECT_EQ(members, (std::vector<std::string>{"statistics", "expert"})) << c.requests;
    EXPECT_EQ(statistics, c.statistics) << c.requests;
    // The same findings in every case: the table's rows.
    std::size_t listed = 0;
    for (const auto &f : document.at("expert").at("findings")) {
      const std::string frame = std::to_string(f.at("frame").get<uint64_t>());
      EXPECT_NE(alone.out.find(frame + " " + f.at("time").get<std::string>() + " " +
                               f.at("severity").get<std::string>()),
                std::string::npos)
          << c.requests << ": " << f.dump();
      ++listed;
    }
    EXPECT_EQ(alone.out.rfind("=== Expert findings: " + std::to_string(listed) + " (", 0), 0u) << c.requests;
  }
}

}  // namespace
