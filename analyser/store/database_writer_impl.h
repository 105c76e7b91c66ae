// The state behind DatabaseWriter: its connection, statements and ids,
// shared by the files that write through it (store.cpp: the database
// itself; database_parts.cpp: parts made in memory and copied in).
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "checkpointer.h"
#include "database_writer.h"
#include "field_postings.h"
#include "ids.h"
#include "registry.h"
#include "statement.h"
#include "time_text.h"

namespace store {

extern const char *const schema_sql;  // schema.sql, embedded at build time

// Frames per transaction: large enough that commits cost nothing measurable,
// small enough that a killed run loses little.
inline constexpr int FRAMES_PER_TRANSACTION = 20000;

// The layout this analyser writes (PRAGMA user_version): 4 keeps the field
// index as postings (a row per field, value and batch); 3 keyed it by field
// and value (one b-tree entry an occurrence); 2 packed a
// message's field values into its row, its field index a table and an
// index on it; 1 (user_version 0) had a row per field occurrence.
inline constexpr int LAYOUT = 4;

// Rows of capture C have ids from C << 32 on: 2^31 captures of 2^32 rows.
inline constexpr int64_t CAPTURES = int64_t(1) << 31;

// Shapes remembered by the writer: a capture has a few hundred; past this
// many the memory is given back and shapes seen again are written again.
inline constexpr std::size_t SHAPES_REMEMBERED = 20000;

// Pages of the log (16 KiB each) past which the writer waits for the log to
// be copied into the file whole: 256 MiB.
inline constexpr int64_t LOG_PAGES_KEPT = 16384;

// The line of the schema after which its statements run once the run's rows
// are in (index builds).
inline constexpr std::string_view AFTER_LOAD_MARK = "-- after the load";

struct DatabaseWriter::Impl {
  sqlite3 *db = nullptr;
  std::string path;
  Statement begin, commit, capture, frame, field_name, value_text, shape_field, finding, call,
      posting;
  MultiRowInsert message{
      "INSERT INTO messages(id, frame_id, message_index, class, type, name, interface_id, "
      "interface_text, efa, efa_raw, l3_protocol, l3_address, l3_msg_type, l3_msg_name, "
      "q931_msg_type, q931_msg_name, q931_call_ref, q931_call_ref_flag, shape_id, field_values, "
      "field_bytes)",
      21};
  int64_t capture_id = 0, first_capture_id = 0;
  int64_t next_capture_id = 0;  // the id the next capture gets
  int64_t next_frame_id = 1, next_message_id = 1;
  int frames_in_transaction = 0;
  bool in_transaction = false;
  std::string error;  // the first failure
  std::string after_load_sql;
  std::string notice;  // said once: what open did to the database
  std::vector<int32_t> indexed;         // registry ids
  std::vector<std::string> indexed_names;
  std::vector<int64_t> field_ids;       // by registry field id; 0: not looked up yet
  // Looked up by the packed bytes in place, without a string made for each message.
  struct ShapeHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, int64_t, ShapeHash, std::equal_to<>> shapes;  // packed shape -> shape_id
  std::vector<PackedMessage> messages;
  std::vector<int32_t> occurrences;     // scratch: by registry field id

  // Copies the log into the file while the load goes on (not for a part).
  Checkpointer checkpointer;
  bool checkpoints_aside = false;
  int64_t log_pages = 0;  // in the log after the last commit (SQLite's WAL hook)

  ~Impl() {
    checkpointer.stop();
    if (db) sqlite3_close_v2(db);
  }

  // The first failure, said as the user reads it: what failed, SQLite's
  // reason, and what the database still holds.
  void fail(const char *what) { fail(what, sqlite3_errmsg(db)); }
  void fail(const char *what, const std::string &why) {
    if (!error.empty()) return;
    error = std::string("cannot write the ") + what + ": " + why;
    if (first_capture_id)
      error += " (the transactions committed before it are kept; the run's captures are not marked completed)";
  }
  void run(Statement &s, const char *what) {
    if (!error.empty()) return;
    const int rc = s.step();
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) fail(what);
  }
  bool exec(const char *sql, const char *what) {
    if (!error.empty()) return false;
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    fail(what);
    return false;
  }
  int64_t integer(const char *sql) { return query_integer(db, sql); }
  void ensure_transaction() {
    if (in_transaction) return;
    run(begin, "database (begin)");
    in_transaction = true;
  }
  void end_transaction() {
    if (!in_transaction) return;
    run(commit, "database (commit)");
    in_transaction = false;
    frames_in_transaction = 0;
    copy_log();
  }
  // After a commit. Past LOG_PAGES_KEPT the writer waits for a whole copy,
  // so that the log starts again and stays a bounded file, not one that grows
  // as large as the database.
  void copy_log() {
    if (!checkpoints_aside) return;
    if (log_pages > LOG_PAGES_KEPT)
      checkpointer.catch_up();
    else
      checkpointer.wake();
  }

  bool is_indexed(int32_t field) const {
    return std::find(indexed.begin(), indexed.end(), field) != indexed.end();
  }

  // The database's id of a registry field, its name row (and its value
  // table) written the first time this run meets it.
  int64_t field_id_of(int32_t field) {
    const auto slot = std::size_t(field);
    if (slot >= field_ids.size()) field_ids.resize(std::max(slot + 1, model::registry().size()), 0);
    if (field_ids[slot]) return field_ids[slot];
    const model::FieldInfo &info = model::registry().field(field);
    const int64_t id = name_hash(info.filter_name);
    field_name.bind(1, id)
        .bind(2, std::string_view(info.filter_name))
        .bind(3, std::string_view(info.label))
        .bind(4, int64_t(is_indexed(field)));
    run(field_name, "field names");
    for (const model::ValueText &v : info.value_texts) {
      value_text.bind(1, id).bind(2, int64_t(v.value)).bind(3, std::string_view(v.text));
      run(value_text, "value texts");
    }
    field_ids[slot] = id;
    return id;
  }

  // A shape's id is the hash of its fields' ids and displays, the same in
  // every database; its rows are written the first time a run meets it.
  int64_t shape_id_of(std::string_view packed) {
    auto found = shapes.find(packed);
    if (found != shapes.end()) return found->second;
    if (shapes.size() >= SHAPES_REMEMBERED) shapes.clear();
    const std::vector<ShapeField> fields = shape_fields(packed);
    std::vector<ShapeColumn> columns;
    for (const ShapeField &f : fields) columns.push_back({field_id_of(f.field), f.display});
    const int64_t id = shape_hash(columns);
    for (const ShapeField &f : fields) {
      const auto slot = std::size_t(f.field);
      if (slot >= occurrences.size()) occurrences.resize(slot + 1, 0);
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const ShapeField &f = fields[i];
      shape_field.bind(1, id).bind(2, int64_t(i)).bind(3, field_id_of(f.field));
      shape_field.bind(4, int64_t(++occurrences[std::size_t(f.field)])).bind(5, int64_t(f.display));
      run(shape_field, "shapes");
    }
    for (const ShapeField &f : fields) occurrences[std::size_t(f.field)] = 0;
    shapes.emplace(std::string(packed), id);
    return id;
  }

  // count rows in statements of up to MultiRowInsert::ROWS, each bound by
  // bind(statement, its first parameter - 1, the row's index).
  template <typename Bind>
  void insert_rows(MultiRowInsert &insert, std::size_t count, const Bind &bind) {
    for (std::size_t done = 0; done < count && error.empty();) {
      const int n = int(std::min<std::size_t>(count - done, MultiRowInsert::ROWS));
      Statement *st = insert.rows(db, n);
      if (!st) {
        fail("messages (prepare)");
        return;
      }
      for (int r = 0; r < n; ++r) bind(*st, r * insert.columns(), done + std::size_t(r));
      run(*st, "messages and field index");
      done += std::size_t(n);
    }
  }

  Postings postings;  // the batch's field index

  // The batch's postings into field_postings: before its transaction ends,
  // so that the index holds every committed message.
  void write_postings() {
    postings.drain([&](const PostingKey &key, int64_t first_message_id, std::string_view entries) {
      posting.bind(1, key.field_id);
      switch (key.kind) {
        case PostedKind::none: posting.bind_null(2); break;
        case PostedKind::integer: posting.bind(2, key.integer); break;
        case PostedKind::text: posting.bind(2, std::string_view(key.text)); break;
        case PostedKind::bytes: posting.bind_blob(2, key.text.data(), int(key.text.size())); break;
      }
      posting.bind(3, first_message_id).bind(4, entries);
      run(posting, "field index");
    });
  }

  void add_frame(const FrameRow &row) {
    ensure_transaction();
    const std::string time = model::rfc3339_text(row.seconds, row.nanoseconds);
    // Nanoseconds since 1970 fit 64 bits until 2262; a file may claim later.
    int64_t time_ns = 0;
    if (__builtin_mul_overflow(row.seconds, int64_t(1000000000), &time_ns) ||
        __builtin_add_overflow(time_ns, int64_t(row.nanoseconds), &time_ns))
      time_ns = row.seconds < 0 ? INT64_MIN : INT64_MAX;
    const int64_t frame_id = next_frame_id++;
    if (!capture_id) {
      if (error.empty()) error = "a frame before its capture";
      return;
    }
    frame.bind(1, frame_id)
        .bind(2, capture_id)
        .bind(3, int64_t(row.number))
        .bind(4, time_ns)
        .bind(5, std::string_view(time))
        .bind(6, row.length)
        .bind(7, row.source)
        .bind(8, row.destination)
        .bind(9, row.protocol)
        .bind(10, row.info);
    run(frame, "frames");
    const int64_t first_message_id = next_message_id;
    next_message_id += int64_t(messages.size());
    insert_rows(message, messages.size(), [&](Statement &st, int at, std::size_t i) {
      const PackedMessage &m = messages[i];
      st.bind(at + 1, first_message_id + int64_t(i)).bind(at + 2, frame_id).bind(at + 3, int64_t(m.index));
      st.bind_optional(at + 4, m.msg_class).bind_optional(at + 5, m.msg_type);
      st.bind_optional(at + 6, m.name).bind_optional(at + 7, m.interface_id);
      st.bind_optional(at + 8, m.interface_text).bind_optional(at + 9, m.efa);
      st.bind_optional(at + 10, m.efa_raw).bind_optional(at + 11, m.l3_protocol);
      st.bind_optional(at + 12, m.l3_address).bind_optional(at + 13, m.l3_msg_type);
      st.bind_optional(at + 14, m.l3_msg_name).bind_optional(at + 15, m.q931_msg_type);
      st.bind_optional(at + 16, m.q931_msg_name).bind_optional(at + 17, m.q931_call_ref);
      st.bind_optional(at + 18, m.q931_call_ref_flag);
      st.bind(at + 19, shape_id_of(m.shape)).bind(at + 20, m.values);
      if (m.bytes)
        st.bind_blob(at + 21, m.bytes->data(), int(m.bytes->size()));
      else
        st.bind_null(at + 21);
    });
    for (std::size_t i = 0; i < messages.size(); ++i)
      for (const IndexEntry &e : messages[i].index_entries) {
        PostingKeyView key{field_id_of(e.field), PostedKind::none, 0, {}};
        if (e.integer) {
          key.kind = PostedKind::integer;
          key.integer = *e.integer;
        } else if (!e.none) {
          key.kind = e.bytes ? PostedKind::bytes : PostedKind::text;
          key.text = e.text;
        }
        postings.add(key, first_message_id + int64_t(i), e.position);
      }
    ++frames_in_transaction;
  }
};

// The reused statements prepared on s's connection; false when SQLite
// refuses one.
bool prepare_statements(DatabaseWriter::Impl &s);

// The schema up to the statements that run after the load (with the
// layout's user_version), and those.
std::pair<std::string, std::string> schema_parts();

}  // namespace store
