// The SQLite store as users get it: what --sqlite writes reads back as the
// decoded tree holds it, captures append, and the README's queries run.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "capture_source.h"
#include "frame_decoder.h"
#include "harness.h"
#include "registry.h"
#include "tree_walk.h"

namespace {

const std::string demo = std::string(V5UA_TEST_SOURCE_DIR) + "/data/demo.pcapng";

std::string temp_path(const std::string &name) {
  return testing::TempDir() + "store_test_" + std::to_string(getpid()) + "_" + name;
}

struct Outcome {
  int status;
  std::string err;
};

Outcome run(const std::string &args) {
  const std::string err = temp_path("err");
  const std::string command =
      std::string(V5UA_TEST_ANALYSER_PATH) + " " + args + " >/dev/null 2>" + err + " </dev/null";
  const int raw = std::system(command.c_str());
  std::ifstream in(err);
  std::stringstream s;
  s << in.rdbuf();
  std::remove(err.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, s.str()};
}

class Database {
 public:
  explicit Database(const std::string &path) { sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr); }
  ~Database() { sqlite3_close_v2(db_); }
  // Every row of a query, each column as text ("NULL" for null).
  std::vector<std::vector<std::string>> rows(const std::string &sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return out;
    }
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        const auto *t = sqlite3_column_text(s, i);
        row.push_back(t ? reinterpret_cast<const char *>(t) : "NULL");
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(s);
    return out;
  }
  std::string one(const std::string &sql) {
    auto r = rows(sql);
    return r.empty() || r[0].empty() ? "" : r[0][0];
  }

 private:
  sqlite3 *db_ = nullptr;
};

// The value of a node as the store's typed column reads back as text.
std::string value_as_text(const host_node &n) {
  switch (n.value_type) {
    case model::ValueType::uinteger:
    case model::ValueType::boolean:
      return std::to_string(n.value);
    case model::ValueType::string:
      return std::string(reinterpret_cast<const char *>(n.bytes), std::size_t(n.bytes_length));
    case model::ValueType::bytes: {
      std::string hex;
      for (int32_t i = 0; i < n.bytes_length; ++i) {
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

TEST(SqliteStore, FieldsReadBackAsTheDecodedTreeHoldsThem) {
  const std::string db_path = temp_path("roundtrip.db");
  std::remove(db_path.c_str());
  ASSERT_EQ(run("-r " + demo + " --sqlite " + db_path).status, 0);
  Database db(db_path);

  // The same capture decoded here: each V5UA message's fields, in tree order.
  testing_support::load_analyser_and_plugin();
  std::string error;
  auto source = input::CaptureSource::open_file(demo, error);
  ASSERT_TRUE(source) << error;
  pipeline::FrameDecoder decoder(true);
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
  const std::string out_path = temp_path("export.tsv");
  ASSERT_EQ(std::system((std::string(V5UA_TEST_ANALYSER_PATH) + " " + args + " >" + out_path).c_str()), 0);
  std::ifstream exported(out_path);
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
  std::remove(out_path.c_str());
  std::remove(db_path.c_str());
}

TEST(SqliteStore, CapturesAppendFilteredOrNotAndANewDatabaseIsRefusedWhenItExists) {
  const std::string db_path = temp_path("append.db");
  std::remove(db_path.c_str());
  ASSERT_EQ(run("-r " + demo + " --sqlite " + db_path).status, 0);
  // -Y limits what is written: the PSTN ESTABLISHes of the demo (two in its
  // session, one among the faults appended after it).
  ASSERT_EQ(run("-r " + demo + " -Y 'v5ua.l3_msg_type == 0' --sqlite " + db_path).status, 0);
  Outcome refused = run("-r " + demo + " --sqlite " + db_path + " --sqlite-new");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("exists already"), std::string::npos) << refused.err;

  Database db(db_path);
  EXPECT_EQ(db.rows("SELECT c.id, count(*), min(f.number), max(f.number) FROM captures c "
                    "JOIN frames f ON f.capture_id = c.id GROUP BY c.id ORDER BY c.id"),
            (std::vector<std::vector<std::string>>{{"1", "106", "1", "106"}, {"2", "3", "39", "106"}}));
  EXPECT_EQ(db.one("SELECT count(DISTINCT file) FROM frames"), "1");
  std::remove(db_path.c_str());
}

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

}  // namespace
