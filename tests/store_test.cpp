// The SQLite store as users get it: what --sqlite writes reads back as the
// decoded tree holds it, captures append, and the README's queries run.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

#include "capture_source.h"
#include "checkpointer.h"
#include "field_postings.h"
#include "frame_decoder.h"
#include "analyser_run.h"
#include "sqlite_rows.h"
#include "harness.h"
#include "registry.h"
#include "tree_walk.h"

namespace {

// All tests here read this capture. The numbers written into them, such as 106 frames or the
// content of frame 42, describe this file and have to change with it.
const std::string demo = std::string(V5UA_TEST_SOURCE_DIR) + "/data/demo.pcapng";

std::string temp_path(const std::string &name) {
  return testing::TempDir() + "store_test_" + std::to_string(getpid()) + "_" + name;
}

using Outcome = testing_support::AnalyserRun;

Outcome run(const std::string &args) { return testing_support::run_analyser(args); }

using testing_support::Database;

// The value of a node as the store's typed column reads back as text.
std::string value_as_text(const host_node &n) {
  // This must agree with the SQL of the round trip test: numbers in decimal, bytes as SQLite's
  // hex() prints them, and a node without a value as the "NULL" that rows() returns.
  switch (n.value_type) {
    case model::ValueType::uinteger:
    case model::ValueType::boolean:
      return std::to_string(n.value);
    case model::ValueType::string:
      return std::string(reinterpret_cast<const char *>(n.bytes), std::size_t(n.bytes_length));
    case model::ValueType::bytes: {
      std::string hex;
      for (int32_t i = 0; i < n.bytes_length; ++i) {
        // The high half comes first and the digits are upper case, as in hex(): byte 0x3F becomes
        // "3F".
        hex += "0123456789ABCDEF"[n.bytes[i] >> 4];
        hex += "0123456789ABCDEF"[n.bytes[i] & 15];
      }
      return hex;
    }
    case model::ValueType::none:
      break;
  }
  return "NULL";
}

// Each field occurrence reads back through `fields` from the messages'
// value arrays, or from the field index when its field is indexed: every
// set of indexed fields gives the same rows. The sets take in a protocol
// item (q931, no value), a bytes field and a text field.
class FieldsReadBack : public testing::TestWithParam<const char *> {};

INSTANTIATE_TEST_SUITE_P(
    IndexSets, FieldsReadBack,
    testing::Values("", "--sqlite-index none",
                    "--sqlite-index q931,v5ua.parameter_padding,v5ua.info_string,v5ua.msg_type"),
    [](const testing::TestParamInfo<const char *> &set) {
      return std::string(set.index == 0 ? "default" : set.index == 1 ? "none" : "mixed");
    });

TEST_P(FieldsReadBack, AsTheDecodedTreeHoldsThem) {
  const std::string db_path = temp_path("roundtrip.db");
  std::remove(db_path.c_str());
  ASSERT_EQ(run("-r " + demo + " --sqlite " + db_path + " " + GetParam()).status, 0);
  Database db(db_path);

  // The same capture decoded here: each V5UA message's fields, in tree order.
  testing_support::load_analyser_and_plugin();
  std::string error;
  auto source = input::CaptureSource::open_file(demo, error);
  ASSERT_TRUE(source) << error;
  pipeline::FrameDecoder decoder({.tree = pipeline::Tree::texts});
  const int32_t v5ua = model::registry().find_field("v5ua");
  input::CaptureFrame frame;
  uint64_t number = 0;
  std::size_t messages = 0, fields = 0;
  while (source->next(frame) == input::CaptureSource::Next::frame) {
    dissectors::FrameRecord record{++number,         source->link_type(), frame.seconds,
                                   frame.nanoseconds, frame.wire_length,  frame.data,
                                   frame.captured};
    const model::Packet &packet = decoder.decode(record);
    std::vector<std::vector<std::string>> expected;
    int index = 0;
    for (const host_node *m = packet.root->first_child; m; m = m->next) {
      if (m->field != v5ua) continue;
      std::map<int32_t, int> seen;
      model::for_each_node(m, [&](const host_node *n) {
        if (n->field < 0) return;
        expected.push_back({std::to_string(index), model::registry().field(n->field).filter_name,
                            std::to_string(++seen[n->field]), value_as_text(*n)});
      });
      ++index;
    }
    messages += std::size_t(index);
    fields += expected.size();
    const auto stored = db.rows(
        "SELECT message_index, filter_name, occurrence, CASE typeof(value) WHEN 'blob' THEN "
        "hex(value) ELSE CAST(value AS TEXT) END FROM fields f "
        "JOIN frames fr ON fr.id = f.frame_id WHERE fr.number = " + std::to_string(number) +
        " ORDER BY f.message_index, f.position");
    EXPECT_EQ(stored, expected) << "frame " << number;
  }
  EXPECT_EQ(db.one("SELECT count(*) FROM frames"), std::to_string(number));
  EXPECT_EQ(db.one("SELECT count(*) FROM messages"), std::to_string(messages));
  EXPECT_EQ(db.one("SELECT count(*) FROM fields"), std::to_string(fields));
  EXPECT_GT(fields, messages);
  // The indexed fields' occurrences, found by value, are the same rows.
  EXPECT_EQ(db.rows("SELECT frame_id, message_index, filter_name, occurrence, quote(value), position "
                    "FROM field_matches ORDER BY 1, 2, 6"),
            db.rows("SELECT frame_id, message_index, filter_name, occurrence, quote(value), position "
                    "FROM fields WHERE filter_name IN (SELECT filter_name FROM indexed_fields) "
                    "ORDER BY 1, 2, 6"));
  // Typed as the tree holds them, blobs as blobs.
  EXPECT_EQ(db.rows("SELECT DISTINCT typeof(value) FROM fields WHERE filter_name IN "
                    "('v5ua.parameter_padding', 'v5ua.info_string', 'v5ua.msg_type', 'q931') ORDER BY 1"),
            (std::vector<std::vector<std::string>>{{"blob"}, {"integer"}, {"null"}, {"text"}}));
  std::remove(db_path.c_str());
}

// Each field's display texts per frame, joined in tree order, are what field
// export prints for it with every occurrence and value texts.
TEST(SqliteStore, DisplayTextsEqualFieldExportOfTheSameFields) {
  const std::string db_path = temp_path("export.db");
  std::remove(db_path.c_str());
  ASSERT_EQ(run("-r " + demo + " --sqlite " + db_path).status, 0);
  const std::vector<std::string> names = {"v5ua.msg_type_id", "v5ua.l3_msg_type", "v5ua.l3_adress",
                                          "v5ua.efa", "v5ua.info_string", "q931.message_type",
                                          "q931.call_ref", "v5ua.l3_steady_signal"};
  std::string args = "-r " + demo + " -T fields -e frame.number -E occurrence=a -E value=text";
  for (const std::string &n : names) args += " -e " + n;
  const Outcome export_run = run(args);
  ASSERT_EQ(export_run.status, 0) << export_run.err;
  std::istringstream exported(export_run.out);
  Database db(db_path);
  std::string line;
  int frames = 0, values = 0;
  while (std::getline(exported, line)) {
    std::vector<std::string> cells;
    std::stringstream cut(line);
    for (std::string cell; std::getline(cut, cell, '\t');) cells.push_back(cell);
    cells.resize(names.size() + 1);
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::string stored;
      for (const auto &row : db.rows("SELECT f.display FROM fields f JOIN frames fr ON fr.id = "
                                     "f.frame_id WHERE fr.number = " + cells[0] +
                                     " AND f.filter_name = '" + names[i] +
                                     "' ORDER BY f.message_index, f.occurrence"))
        stored += (stored.empty() ? "" : ",") + row[0];
      EXPECT_EQ(stored, cells[i + 1]) << "frame " << cells[0] << ", " << names[i];
      values += !stored.empty();
    }
    ++frames;
  }
  EXPECT_EQ(frames, 106);
  EXPECT_GT(values, 100);
  std::remove(db_path.c_str());
}

TEST(SqliteStore, CapturesAppendFilteredOrNotAndANewDatabaseIsRefusedWhenItExists) {
  const std::string db_path = temp_path("append.db");
  std::remove(db_path.c_str());
  ASSERT_EQ(run("-r " + demo + " --sqlite " + db_path).status, 0);
  // -Y limits what is written: the PSTN ESTABLISHes of the demo (two in its
  // session, one among the faults appended after it). On four threads, its
  // parts go into tables whose indexes the first run built.
  ASSERT_EQ(run("-j 4 -r " + demo + " -Y 'v5ua.l3_msg_type == 0' --sqlite " + db_path).status, 0);
  Outcome refused = run("-r " + demo + " --sqlite " + db_path + " --sqlite-new");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("exists already"), std::string::npos) << refused.err;

  Database db(db_path);
  EXPECT_EQ(db.rows("SELECT c.id, count(*), min(f.number), max(f.number) FROM captures c "
                    "JOIN frames f ON f.capture_id = c.id GROUP BY c.id ORDER BY c.id"),
            (std::vector<std::vector<std::string>>{{"1", "106", "1", "106"}, {"2", "3", "39", "106"}}));
  EXPECT_EQ(db.one("SELECT count(DISTINCT file) FROM frames"), "1");
  EXPECT_EQ(db.rows("SELECT fr.number, m.l3_address FROM field_matches x JOIN messages m ON m.frame_id = "
                    "x.frame_id AND m.message_index = x.message_index JOIN frames fr ON fr.id = m.frame_id "
                    "WHERE fr.capture_id = 2 AND x.filter_name = 'v5ua.l3_msg_type' AND x.value = 0 "
                    "ORDER BY 1"),
            (std::vector<std::vector<std::string>>{{"39", "7"}, {"42", "5"}, {"106", "9"}}));
  EXPECT_EQ(db.one("SELECT group_concat(completed) FROM captures"), "1,1");
  std::remove(db_path.c_str());
}

// Each query is compared with its complete result, so a second message in frame 42 or a second
// SETUP in the demo would fail the test as much as a wrong column.
TEST(SqliteStore, MessageRowsNameTheLayer3ProtocolAddressAndQ931Call) {
  const std::string db_path = temp_path("messages.db");
  std::remove(db_path.c_str());
  ASSERT_EQ(run("-r " + demo + " --sqlite " + db_path).status, 0);
  Database db(db_path);
  // Frame 42 of the demo carries the PSTN ESTABLISH of port 5.
  EXPECT_EQ(db.rows("SELECT m.name, m.l3_protocol, m.l3_address, m.l3_msg_name FROM messages m "
                    "JOIN frames f ON f.id = m.frame_id WHERE f.number = 42"),
            (std::vector<std::vector<std::string>>{{"Data indication", "PSTN", "5", "Establish"}}));
  // A Q.931 SETUP: ISDN, its call reference and the raw address beside the lookup key.
  EXPECT_EQ(db.rows("SELECT l3_protocol, q931_msg_name, q931_call_ref, efa, efa_raw FROM messages "
                    "WHERE q931_msg_type = 5"),
            (std::vector<std::vector<std::string>>{{"ISDN", "SETUP", "1", "8175", "16"}}));
  std::remove(db_path.c_str());
}

using testing_support::Rows;

// Every table of the store, row by row in a fixed order (the time a run
// began left out).
std::string contents(const std::string &path) {
  Database db(path);
  std::string out;
  for (const auto &table : db.rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    std::string columns;
    for (const auto &c : db.rows("SELECT name FROM pragma_table_info('" + table[0] + "')"))
      if (c[0] != "written_at") columns += (columns.empty() ? "" : ", ") + c[0];
    out += "== " + table[0] + "\n";
    std::string order;
    for (std::size_t i = 1, n = std::size_t(std::count(columns.begin(), columns.end(), ',')) + 1; i <= n; ++i)
      order += (i > 1 ? ", " : "") + std::to_string(i);
    for (const auto &row : db.rows("SELECT " + columns + " FROM " + table[0] + " ORDER BY " + order)) {
      for (const std::string &cell : row) out += cell + "|";
      out += "\n";
    }
  }
  return out;
}

TEST(SqliteStore, EightThreadsWriteTheDatabaseOneWrites) {
  std::string written[2];
  const char *threads[] = {"1", "8"};
  for (int i = 0; i < 2; ++i) {
    const std::string db_path = temp_path(std::string("threads") + threads[i] + ".db");
    std::remove(db_path.c_str());
    ASSERT_EQ(run("-j " + std::string(threads[i]) + " -r " + demo + " -r " + demo + " --sqlite " + db_path).status, 0);
    written[i] = contents(db_path);
    std::remove(db_path.c_str());
  }
  EXPECT_NE(written[0].find("== messages\n"), std::string::npos);
  EXPECT_GT(written[0].size(), 100000u);
  EXPECT_EQ(written[0], written[1]);
}

// The README's five queries, as it prints them, against what the demo holds.
TEST(SqliteStore, TheReadmeQueriesFindWhatTheDemoHolds) {
  const std::string readme = [] {
    std::ifstream in(std::string(V5UA_TEST_SOURCE_DIR) + "/README.md");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }();
  const std::size_t from = readme.find("```sql\n", readme.find("Five queries an engineer asks"));
  ASSERT_NE(from, std::string::npos);
  const std::string block = readme.substr(from + 7, readme.find("```", from + 7) - from - 7);
  std::vector<std::string> queries;
  for (std::size_t at = 0, end; (end = block.find(";\n", at)) != std::string::npos; at = end + 2)
    queries.push_back(block.substr(at, end - at));
  ASSERT_EQ(queries.size(), 5u) << block;

  const std::string db_path = temp_path("readme.db");
  std::remove(db_path.c_str());
  ASSERT_EQ(run("-r " + demo + " --sqlite " + db_path).status, 0);
  Database db(db_path);
  const Rows expected[] = {
      // BCC rejections by cause: the demo's one Allocation Reject.
      {{"Allocation Reject", "User port unavailable (blocked)", "1"}},
      // Port 9's ESTABLISH goes unanswered at the end of the demo.
      {{"9", "1"}},
      {{"2024-03-01T09:00", "56"}, {"2024-03-01T09:02", "13"}, {"2024-03-01T09:01", "11"}},
      // The demo's calls and paths are shorter than a minute (or unfinished:
      // NULL durations are not longer than anything).
      {},
      // One row a finding, with its message where it has one.
      {{"v5ua-error", "error", "27", "Error", "NULL", "NULL", "NULL"},
       {"protection-switch-over", "note", "88", "Data request", "Protection", "0", "Switch-Over Com"},
       {"pstn-sequence-error", "warning", "102", "Data indication", "PSTN", "7", "Signal"},
       {"bcc-rejected", "warning", "104", "Data indication", "BCC", "40", "Allocation Reject"},
       {"control-unanswered", "warning", "105", "Data request", "Control", "9", "Port Control"},
       {"pending-at-end", "note", "106", "Data request", "PSTN", "9", "Establish"}},
  };
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(db.rows(queries[i]), expected[i]) << queries[i];
  EXPECT_EQ(db.one("SELECT count(*) FROM findings"), "6");
  std::remove(db_path.c_str());
}

// The demo's frames, `copies` times over (each copy 1000 s after the one
// before), as a pcap stream.
std::string repeated_demo_pcap(int copies) {
  std::string error;
  auto source = input::CaptureSource::open_file(demo, error);
  std::vector<std::pair<input::CaptureFrame, std::string>> frames;
  input::CaptureFrame frame;
  while (source && source->next(frame) == input::CaptureSource::Next::frame)
    frames.push_back({frame, std::string(reinterpret_cast<const char *>(frame.data), frame.captured)});
  std::string out;
  auto put32 = [&out](uint32_t v) { out.append(reinterpret_cast<const char *>(&v), 4); };
  put32(0xa1b23c4d);  // nanosecond timestamps
  put32(2 | (4u << 16));
  put32(0);
  put32(0);
  put32(65535);
  put32(uint32_t(source ? source->link_type() : 1));
  for (int c = 0; c < copies; ++c)
    for (const auto &[f, bytes] : frames) {
      put32(uint32_t(f.seconds + 1000 * c));
      put32(f.nanoseconds);
      put32(uint32_t(bytes.size()));
      put32(f.wire_length);
      out += bytes;
    }
  return out;
}

// A load killed after its first transaction (20,000 frames) leaves a sound
// database with those frames, its capture not completed; the next run
// appends to it. On one decoding thread the writing thread inserts the rows;
// on four, parts made in memory are copied in (and appended to a database
// whose indexes exist).
TEST(SqliteStore, AKilledLoadKeepsWhatItCommittedAndTheNextRunAppends) {
  for (const char *threads : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + threads);
    const std::string db_path = temp_path("killed.db");
    std::remove(db_path.c_str());
    const std::string stream = repeated_demo_pcap(200);  // 21,200 frames
    ASSERT_GT(stream.size(), 100000u);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(pipe_fds[0], 0);
      close(pipe_fds[0]);
      close(pipe_fds[1]);
      execl(V5UA_TEST_ANALYSER_PATH, V5UA_TEST_ANALYSER_PATH, "-q", "-j", threads, "-r", "-",
            "--sqlite", db_path.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    close(pipe_fds[0]);
    signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    while (written < stream.size()) {
      const ssize_t n = write(pipe_fds[1], stream.data() + written, stream.size() - written);
      if (n <= 0) break;
      written += std::size_t(n);
    }
    ASSERT_EQ(written, stream.size());
    // The input stays open: the run waits for more with its second
    // transaction open. The first shows in the database once committed.
    std::string committed;
    for (int i = 0; i < 600 && committed != "20000"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      Database peek(db_path);
      committed = peek.one("SELECT count(*) FROM frame_rows");
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(pipe_fds[1]);
    ASSERT_EQ(committed, "20000");
    {
      Database db(db_path);
      EXPECT_EQ(db.one("PRAGMA integrity_check"), "ok");
      EXPECT_EQ(db.rows("SELECT id, file, completed FROM captures"), (Rows{{"1", "<stdin>", "0"}}));
      EXPECT_EQ(db.rows("SELECT count(*), min(number), max(number) FROM frames"), (Rows{{"20000", "1", "20000"}}));
    }
    ASSERT_EQ(run(std::string("-j ") + threads + " -r " + demo + " --sqlite " + db_path).status, 0);
    {
      Database db(db_path);
      EXPECT_EQ(db.one("PRAGMA integrity_check"), "ok");
      EXPECT_EQ(db.rows("SELECT id, completed FROM captures ORDER BY id"), (Rows{{"1", "0"}, {"2", "1"}}));
      EXPECT_EQ(db.one("SELECT count(*) FROM fields f JOIN frames fr ON fr.id = f.frame_id WHERE fr.capture_id = 2"),
                "2061");  // 1750 of the plug-in's, 311 of the analyser's own (v5.*)
      EXPECT_EQ(db.one("SELECT count(*) FROM findings WHERE capture_id = 2"), "6");
    }
    std::remove(db_path.c_str());
  }
}

// Settings that cannot be kept are refused before any frame is read (exit 2).
TEST(SqliteStore, SettingsItCannotKeepAreRefused) {
  const std::string db_path = temp_path("settings.db");
  std::remove(db_path.c_str());
  const Outcome unknown = run("-r " + demo + " --sqlite " + db_path + " --sqlite-index v5ua.l3_adress,v5ua.nope");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("no field is named \"v5ua.nope\""), std::string::npos) << unknown.err;
  EXPECT_NE(access(db_path.c_str(), F_OK), 0) << "a refused database was made";
  ASSERT_EQ(run("-r " + demo + " --sqlite " + db_path + " --sqlite-capture-id 7").status, 0);
  const Outcome taken = run("-r " + demo + " --sqlite " + db_path + " --sqlite-capture-id 7");
  EXPECT_EQ(taken.status, 2);
  EXPECT_NE(taken.err.find("a capture with the id 7 already"), std::string::npos) << taken.err;
  Database db(db_path);
  EXPECT_EQ(db.rows("SELECT id, completed FROM captures"), (Rows{{"7", "1"}}));
  EXPECT_EQ(db.one("SELECT min(id) >> 32 FROM frame_rows"), "7");
  std::remove(db_path.c_str());
}

}  // namespace

namespace {

using store::PostedKind;
using store::POSTING_SPAN;

// What a posting's entries say, read back as the views read them: each
// entry's message (first_message_id + its low 20 bits) and position.
struct ReadBack {
  std::set<std::tuple<int64_t, PostedKind, int64_t, std::string, int64_t, int64_t>> occurrences;
  std::map<std::tuple<int64_t, PostedKind, int64_t, std::string>, int> postings;  // by key
  int64_t widest = 0;  // the largest offset from a posting's first message
};

ReadBack read_back(store::Postings &postings) {
  ReadBack r;
  postings.drain([&](const store::PostingKey &key, int64_t first, std::string_view entries) {
    ++r.postings[{key.field_id, key.kind, key.integer, key.text}];
    EXPECT_EQ(entries.front(), '[');
    EXPECT_EQ(entries.back(), ']');
    std::stringstream in(std::string(entries.substr(1, entries.size() - 2)));
    for (std::string entry; std::getline(in, entry, ',');) {
      const int64_t packed = std::stoll(entry);
      const int64_t offset = packed & (POSTING_SPAN - 1);
      r.widest = std::max(r.widest, offset);
      r.occurrences.insert({key.field_id, key.kind, key.integer, key.text, first + offset, packed >> 20});
    }
  });
  return r;
}

}  // namespace

// A batch's field index: each field and value gathers its occurrences, a
// text and the same bytes are two values, and a posting never spans so many
// messages that an entry's offset would reach into its position's bits.
TEST(FieldPostings, EachValueGathersItsOccurrencesAndNoPostingSpansTooManyMessages) {
  const int64_t first = (int64_t(3) << 32) + 1;
  struct Added {
    store::PostingKeyView key;
    int64_t message;
    uint32_t position;
  } added[] = {
      {{7, PostedKind::integer, 5, {}}, first, 2},
      {{7, PostedKind::integer, 5, {}}, first, 9},  // twice in one message
      {{7, PostedKind::integer, 5, {}}, first + 1, 0},
      {{7, PostedKind::integer, 6, {}}, first + 1, 4},
      {{7, PostedKind::text, 0, "ab"}, first + 2, 1},
      {{7, PostedKind::bytes, 0, "ab"}, first + 2, 3},
      {{9, PostedKind::none, 0, {}}, first + 3, 2'000'000'000},  // a position far past 2^20
      {{7, PostedKind::integer, 5, {}}, first + POSTING_SPAN - 1, 1},  // the last that fits
      {{7, PostedKind::integer, 5, {}}, first + POSTING_SPAN, 1},      // one past: a posting of its own
  };
  store::Postings postings;
  ReadBack expected;
  for (const Added &a : added) {
    postings.add(a.key, a.message, a.position);
    expected.occurrences.insert(
        {a.key.field_id, a.key.kind, a.key.integer, std::string(a.key.text), a.message, a.position});
  }
  const ReadBack got = read_back(postings);
  EXPECT_EQ(got.occurrences, expected.occurrences);
  EXPECT_EQ(got.occurrences.size(), std::size(added));
  EXPECT_LT(got.widest, POSTING_SPAN);
  EXPECT_EQ(got.postings.at({7, PostedKind::integer, 5, ""}), 2);
  EXPECT_EQ(got.postings.size(), 5u);  // 7 = 5, 7 = 6, 7 = "ab", 7 = x'6162', 9 without a value
  EXPECT_TRUE(postings.empty());
}

// The log's pages reach the database file on the checkpointer's connection,
// while the writer's own never checkpoints: without it the file would stay
// as small as the empty table and the log grow with the whole load.
TEST(StoreCheckpointer, CopiesTheLogIntoTheFileOnItsOwnConnection) {
  const std::string path = temp_path("checkpointer.db");
  for (const char *suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
  testing_support::Database writer(path, testing_support::OpenFor::writing);
  ASSERT_TRUE(writer.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE t(x)"));
  store::Checkpointer checkpointer;
  ASSERT_TRUE(checkpointer.start(path));
  ASSERT_TRUE(writer.exec("BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                          "INSERT INTO t SELECT randomblob(1000) FROM n; COMMIT"));
  const auto before = std::filesystem::file_size(path);
  EXPECT_GT(std::filesystem::file_size(path + "-wal"), 2000u * 1000u);
  checkpointer.wake();
  checkpointer.stop();  // the copy it was woken for made
  EXPECT_GT(std::filesystem::file_size(path), before + 2000u * 1000u);
  EXPECT_EQ(writer.one("SELECT count(*) FROM t"), "2000");
}

// A writer that waits for the copy it asks for after each commit finds the
// log copied whole when it begins again, so SQLite writes the log from its
// start and the file stays the size of one transaction; without the wait it
// grows by each transaction's pages.
TEST(StoreCheckpointer, CaughtUpTheLogStartsAgain) {
  const std::string path = temp_path("checkpointer-caught-up.db");
  for (const char *suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
  testing_support::Database writer(path, testing_support::OpenFor::writing);
  ASSERT_TRUE(writer.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE t(x)"));
  store::Checkpointer checkpointer;
  ASSERT_TRUE(checkpointer.start(path));
  const char *transaction =
      "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
      "INSERT INTO t SELECT randomblob(1000) FROM n; COMMIT";
  ASSERT_TRUE(writer.exec(transaction));
  checkpointer.catch_up();
  const auto one_transaction = std::filesystem::file_size(path + "-wal");
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(writer.exec(transaction));
    checkpointer.catch_up();
  }
  // Ten more transactions, each appended to the database's end: the log
  // holds about one of them (the tree's pages above them change too).
  EXPECT_LT(std::filesystem::file_size(path + "-wal"), 2 * one_transaction);
  EXPECT_EQ(writer.one("SELECT count(*) FROM t"), "11000");
  checkpointer.stop();
}
