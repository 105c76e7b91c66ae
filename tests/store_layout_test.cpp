// The store's layouts: a database of the first layout is migrated when a run
// appends to it, and reads back what it held; one that cannot be migrated
// exactly, a newer one and one that is no store are refused, unchanged.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "analyser_run.h"
#include "sqlite_rows.h"

namespace {

using testing_support::read_file;
using testing_support::run_analyser;
using testing_support::Rows;

const std::string source_dir = V5UA_TEST_SOURCE_DIR;
const std::string demo = source_dir + "/data/demo.pcapng";

std::string temp_path(const std::string &name) {
  return testing::TempDir() + "store_layout_test_" + std::to_string(getpid()) + "_" + name;
}

void remove_database(const std::string &path) {
  for (const char *suffix : {"", "-wal", "-shm", "-journal"}) std::remove((path + suffix).c_str());
}

// Opened to write: the cases damage the database before the run.
struct Database : testing_support::Database {
  explicit Database(const std::string &path) : testing_support::Database(path, testing_support::OpenFor::writing) {}
};

// The demo capture as an older layout stored it (its own analyser's
// output, dumped), loaded into a database at path.
void load_layout_dump(const std::string &path, const char *fixture) {
  remove_database(path);
  Database db(path);
  const std::string dump = read_file(source_dir + "/tests/fixtures/" + fixture);
  ASSERT_FALSE(dump.empty());
  ASSERT_TRUE(db.exec(dump));
}
void load_first_layout(const std::string &path) { load_layout_dump(path, "store-layout1-demo.sql"); }

// A database of the second or third layout once a run appended the demo to
// it: its views read what they read before the migration, and the field
// index finds in the migrated capture what it finds in the appended decode
// of the same capture (the database's index set kept).
void check_field_index_migrated(testing_support::Database &after, testing_support::Database &kept) {
  const std::string matches =
      "SELECT fr.number, x.message_index, x.filter_name, x.occurrence, quote(x.value), x.position "
      "FROM field_matches x JOIN frames fr ON fr.id = x.frame_id WHERE fr.capture_id = ";
  const Rows held = kept.rows(matches + "1 ORDER BY 1, 2, 3, 4, 6");
  EXPECT_EQ(std::count_if(held.begin(), held.end(), [](const auto &r) { return r[4] == "NULL"; }), 8);
  EXPECT_EQ(after.rows(matches + "1 ORDER BY 1, 2, 3, 4, 6"), held);
  EXPECT_EQ(after.rows(matches + "2 ORDER BY 1, 2, 3, 4, 6"), held);
  const std::string by_value = "SELECT count(*) FROM field_matches WHERE filter_name = 'v5ua.l3_adress' AND value = ";
  for (const char *value : {"0", "1", "5"})
    EXPECT_EQ(std::stoi(after.one(by_value + value)), 2 * std::stoi(kept.one(by_value + value))) << value;
  const std::string fields =
      "SELECT fr.number, f.message_index, f.filter_name, f.occurrence, quote(f.value), f.display "
      "FROM fields f JOIN frames fr ON fr.id = f.frame_id WHERE fr.capture_id = 1 "
      "ORDER BY f.frame_id, f.message_index, f.position";
  EXPECT_EQ(after.rows(fields), kept.rows(fields));
  EXPECT_EQ(after.one("SELECT count(*) FROM sqlite_master WHERE name IN ('old_field_index', 'field_index_value', "
                      "'old_field_index_novalue', 'messages_shape')"),
            "0");
  // The views that read the postings a row an occurrence give the entries
  // the old tables held, for both captures (layout 2 kept those without a
  // value in field_index too).
  const std::string entries =
      "SELECT quote(value), position, count(*) FROM field_index WHERE value IS NOT NULL GROUP BY 1, 2 ORDER BY 1, 2";
  const Rows before = kept.rows(entries);
  ASSERT_FALSE(before.empty());
  Rows twice = before;
  for (auto &r : twice) r[2] = std::to_string(2 * std::stoi(r[2]));
  EXPECT_EQ(after.rows(entries), twice);
  EXPECT_EQ(after.one("SELECT count(*) FROM field_index_novalue"), "16");
}

// What the first layout held, read as its users read it, and the same read
// from the migrated database (capture 1): frames, messages, every field
// occurrence in order, findings and calls.
struct Reading {
  const char *what;
  const char *first_layout;
  const char *migrated;
};
const Reading readings[] = {
    {"frames",
     "SELECT number, time_ns, time, length, source, destination, protocol, info, file FROM frames ORDER BY id",
     "SELECT number, time_ns, time, length, source, destination, protocol, info, file FROM frames "
     "WHERE capture_id = 1 ORDER BY id"},
    {"messages",
     "SELECT fr.number, m.message_index, class, type, name, interface_id, interface_text, efa, efa_raw, "
     "CASE l3_protocol WHEN 'control' THEN 'Control' WHEN 'protection' THEN 'Protection' "
     "WHEN 'link control' THEN 'Link control' ELSE l3_protocol END, l3_address, l3_msg_type, l3_msg_name, "
     "q931_msg_type, q931_msg_name, q931_call_ref, q931_call_ref_flag "
     "FROM messages m JOIN frames fr ON fr.id = m.frame_id ORDER BY m.id",
     "SELECT fr.number, m.message_index, class, type, name, interface_id, interface_text, efa, efa_raw, "
     "l3_protocol, l3_address, l3_msg_type, l3_msg_name, q931_msg_type, q931_msg_name, q931_call_ref, "
     "q931_call_ref_flag FROM messages m JOIN frames fr ON fr.id = m.frame_id WHERE fr.capture_id = 1 "
     "ORDER BY m.id"},
    {"fields",
     "SELECT fr.number, v.message_index, n.filter_name, v.occurrence, quote(v.value) "
     "FROM field_values v JOIN field_names n ON n.id = v.field_id JOIN frames fr ON fr.id = v.frame_id "
     "ORDER BY v.rowid",
     "SELECT fr.number, f.message_index, f.filter_name, f.occurrence, quote(f.value) "
     "FROM fields f JOIN frames fr ON fr.id = f.frame_id WHERE fr.capture_id = 1 "
     "ORDER BY f.frame_id, f.message_index, f.position"},
    {"findings", "SELECT frame, time, severity, code, lower(protocol), key, text FROM findings ORDER BY id",
     "SELECT frame, time, severity, code, lower(protocol), key, text FROM findings WHERE capture_id = 1 "
     "ORDER BY id"},
    {"calls", "SELECT kind, key, nullif(first_frame, 0), nullif(last_frame, 0) FROM calls ORDER BY id",
     "SELECT kind, key, first_frame, last_frame FROM calls WHERE capture_id = 1 ORDER BY id"},
};

// The README's five queries, as it gives them.
std::vector<std::string> readme_queries() {
  const std::string readme = read_file(source_dir + "/README.md");
  const std::size_t from = readme.find("```sql\n", readme.find("Five queries an engineer asks"));
  if (from == std::string::npos) return {};
  const std::string block = readme.substr(from + 7, readme.find("```", from + 7) - from - 7);
  std::vector<std::string> queries;
  for (std::size_t at = 0, end; (end = block.find(";\n", at)) != std::string::npos; at = end + 2)
    queries.push_back(block.substr(at, end - at));
  return queries;
}

TEST(StoreLayout, TheFirstLayoutIsMigratedOnAppendOthersAreRefusedUnchanged) {
  const std::vector<std::string> queries = readme_queries();
  ASSERT_EQ(queries.size(), 5u);
  // The demo appended twice to a new database: what the migrated one, with
  // the demo appended, answers too.
  const std::string fresh_path = temp_path("fresh.db");
  remove_database(fresh_path);
  for (int run = 0; run < 2; ++run)
    ASSERT_EQ(run_analyser("-q -r " + demo + " --sqlite " + fresh_path).status, 0);

  const std::string db_path = temp_path("layout.db");
  const std::string kept_path = temp_path("kept.db");
  struct Case {
    const char *name;
    std::function<void()> make;  // the database before the run
    int status;
    const char *says;
    int displays_renamed;  // of the migrated occurrences: those that read otherwise now
    const char *first_completed = "1";  // the migrated capture's completed
    bool index_layout = false;  // the database before the run is of layout 2 or 3
  } cases[] = {
      // The field index of the second and third layouts, its occurrences
      // without a value (the q931 protocol items) among them, packed into
      // postings entry for entry.
      {"second layout", [&] { load_layout_dump(db_path, "store-layout2-demo.sql"); }, 0,
       "migrated from store layout 2 to layout 4 (49 field index entries in 3 postings)", 0, "1", true},
      {"third layout", [&] { load_layout_dump(db_path, "store-layout3-demo.sql"); }, 0,
       "migrated from store layout 3 to layout 4 (49 field index entries in 3 postings)", 0, "1", true},
      {"first layout", [&] { load_first_layout(db_path); }, 0,
       "migrated from store layout 1 to layout 4 (1 capture(s), 106 frames, 80 messages; findings of "
       "layout 1 name no message)", 0},
      // A display that an older version wrote otherwise (a value table's text
      // renamed since) reads as this version writes it, as in a new database.
      {"first layout, a display renamed since",
       [&] {
         load_first_layout(db_path);
         Database(db_path).exec("UPDATE field_values SET display = 'An older text' WHERE rowid = "
                                "(SELECT max(rowid) FROM field_values WHERE display = 'True')");
       },
       0, "80 messages; 1 field value(s) now read as this version names them; findings of layout 1", 1},
      // A run of the first layout that was killed wrote no statistics row,
      // its last: its capture is not completed.
      {"first layout, a run that did not finish",
       [&] {
         load_first_layout(db_path);
         Database(db_path).exec("DELETE FROM stats");
       },
       0, "migrated from store layout 1 to layout 4 (1 capture(s)", 0, "0"},
      // A field this analyser no longer has, and a value of another type than
      // it decodes: neither could read back as it was.
      {"first layout, a retired field",
       [&] {
         load_first_layout(db_path);
         Database(db_path).exec("UPDATE field_names SET filter_name = 'v5ua.retired' WHERE filter_name = 'v5ua.efa'");
       },
       2, "cannot be migrated to layout 4 exactly (its field \"v5ua.retired\" is not one this v5ua-decode decodes)",
       0},
      {"first layout, a value of another type",
       [&] {
         load_first_layout(db_path);
         Database(db_path).exec("UPDATE field_values SET value = 'seven' WHERE rowid = (SELECT max(v.rowid) "
                                "FROM field_values v JOIN field_names n ON n.id = v.field_id "
                                "WHERE n.filter_name = 'v5ua.l3_adress')");
       },
       2, "(its field \"v5ua.l3_adress\" holds a text where this v5ua-decode decodes an integer)", 0},
      {"newer layout",
       [&] {
         remove_database(db_path);
         Database(db_path).exec("PRAGMA user_version = 5; CREATE TABLE later(a);");
       },
       2, "newer v5ua-decode (store layout 5", 0},
      {"not a store",
       [&] {
         remove_database(db_path);
         Database(db_path).exec("CREATE TABLE frames(id INTEGER PRIMARY KEY); CREATE TABLE field_values(frame_id);");
       },
       2, "not a database that v5ua-decode wrote", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    // What the file holds before, to see a refusal leave it as it was.
    remove_database(kept_path);
    {
      Database before(db_path);
      ASSERT_TRUE(before.exec("VACUUM INTO '" + kept_path + "'"));
    }
    const auto run = run_analyser("-q -r " + demo + " --sqlite " + db_path);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(db_path + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    Database after(db_path), kept(kept_path);
    EXPECT_EQ(after.one("PRAGMA integrity_check"), "ok");
    if (c.status != 0) {
      const std::string schema = "SELECT type, name, sql FROM sqlite_master ORDER BY name";
      EXPECT_EQ(after.rows(schema), kept.rows(schema));
      for (const char *table : {"frames", "field_values", "field_names", "later"}) {
        if (kept.one(std::string("SELECT count(*) FROM sqlite_master WHERE name = '") + table + "'") == "0")
          continue;
        const std::string all = std::string("SELECT * FROM ") + table + " ORDER BY 1";
        EXPECT_EQ(after.rows(all), kept.rows(all)) << table;
      }
      EXPECT_EQ(after.one("PRAGMA user_version"), kept.one("PRAGMA user_version"));
      continue;
    }
    EXPECT_EQ(after.one("PRAGMA user_version"), "4");
    if (c.index_layout) {
      check_field_index_migrated(after, kept);
      continue;
    }
    for (const Reading &r : readings) {
      const Rows held = kept.rows(r.first_layout);
      EXPECT_FALSE(held.empty()) << r.what;
      EXPECT_EQ(after.rows(r.migrated), held) << r.what;
    }
    // Each occurrence's display: as it was, but where this version's texts
    // differ.
    ASSERT_TRUE(after.exec("ATTACH '" + kept_path + "' AS kept"));
    EXPECT_EQ(after.one("SELECT count(*) FROM kept.field_values v JOIN kept.field_names n ON n.id = v.field_id "
                        "JOIN kept.frames kf ON kf.id = v.frame_id "
                        "JOIN frames fr ON fr.capture_id = 1 AND fr.number = kf.number "
                        "JOIN fields f ON f.frame_id = fr.id AND f.message_index = v.message_index "
                        "AND f.filter_name = n.filter_name AND f.occurrence = v.occurrence "
                        "WHERE f.display IS NOT v.display"),
              std::to_string(c.displays_renamed));
    EXPECT_EQ(after.one("SELECT count(*) FROM kept.field_values"), "1750");
    ASSERT_TRUE(after.exec("DETACH kept"));
    // Rows take the ids a database of this layout gives capture 1, and the
    // captures both say they were completed.
    EXPECT_EQ(after.rows("SELECT min(id) >> 32, max(id) >> 32 FROM frame_rows WHERE capture_id = 1"),
              (Rows{{"1", "1"}}));
    EXPECT_EQ(after.rows("SELECT id, completed FROM captures ORDER BY id"),
              (Rows{{"1", c.first_completed}, {"2", "1"}}));
    // The field index of the run's set (the default) finds in the migrated
    // capture what it finds in the appended decode of the same capture.
    const std::string matches =
        "SELECT fr.number, x.message_index, x.filter_name, x.occurrence, quote(x.value) FROM field_matches x "
        "JOIN frames fr ON fr.id = x.frame_id WHERE fr.capture_id = ";
    const Rows found = after.rows(matches + "2 ORDER BY 1, 2, 3, 4");
    EXPECT_FALSE(found.empty());
    EXPECT_EQ(after.rows(matches + "1 ORDER BY 1, 2, 3, 4"), found);
    // What the first layout kept only in texts has its columns: the calls'
    // ends not seen are NULL, and the findings' and calls' port, EFA and call
    // reference read from their keys as the appended decode of the same
    // capture gives them.
    EXPECT_EQ(after.rows("SELECT a.kind, a.key, a.port, a.efa, a.call_ref, a.first_frame, a.last_frame, "
                         "a.duration FROM calls a WHERE capture_id = 1 ORDER BY id"),
              after.rows("SELECT a.kind, a.key, a.port, a.efa, a.call_ref, a.first_frame, a.last_frame, "
                         "a.duration FROM calls a WHERE capture_id = 2 ORDER BY id"));
    EXPECT_EQ(after.rows("SELECT a.frame, a.code FROM findings a JOIN findings b ON b.capture_id = 2 "
                         "AND b.frame = a.frame AND b.code = a.code WHERE a.capture_id = 1 "
                         "AND (a.port IS NOT b.port OR a.efa IS NOT b.efa OR a.call_ref IS NOT b.call_ref)"),
              Rows{});
    EXPECT_EQ(after.one("SELECT count(*) FROM findings a JOIN findings b ON b.capture_id = 2 AND "
                        "b.frame = a.frame AND b.code = a.code WHERE a.capture_id = 1 AND a.port IS NOT NULL"),
              "3");
    // The README's queries but the last answer as on the new database (the
    // last joins findings to their message, which layout 1 did not keep).
    {
      Database fresh(fresh_path);
      for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(after.rows(queries[i]), fresh.rows(queries[i])) << queries[i];
    }
    // The appended capture is what a new database holds of it, and the next
    // run appends without a word.
    EXPECT_EQ(after.one("SELECT count(*) FROM fields f JOIN frames fr ON fr.id = f.frame_id WHERE fr.capture_id = 2"),
              "2061");
    const auto again = run_analyser("-q -r " + demo + " --sqlite " + db_path);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
  }
  remove_database(db_path);
  remove_database(kept_path);
  remove_database(fresh_path);
}

}  // namespace
