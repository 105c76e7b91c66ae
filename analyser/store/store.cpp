#include "database_writer.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ids.h"
#include "migrate.h"
#include "registry.h"
#include "statement.h"
#include "time_text.h"

namespace store {

extern const char *const schema_sql;  // schema.sql, embedded at build time

namespace {

// Frames per transaction: large enough that commits cost nothing measurable,
// small enough that a killed run loses little.
constexpr int FRAMES_PER_TRANSACTION = 20000;

// The layout this analyser writes (PRAGMA user_version): 2 packs a
// message's field values into its row; 1 (user_version 0) had a row per
// field occurrence.
constexpr int LAYOUT = 2;

// Rows of capture C have ids from C << 32 on: 2^31 captures of 2^32 rows.
constexpr int64_t CAPTURES = int64_t(1) << 31;

// Shapes remembered by the writer: a capture has a few hundred; past this
// many the memory is given back and shapes seen again are written again.
constexpr std::size_t SHAPES_REMEMBERED = 20000;

// The line of the schema after which its statements run once the run's rows
// are in (index builds).
constexpr std::string_view AFTER_LOAD_MARK = "-- after the load";

}  // namespace

struct DatabaseWriter::Impl {
  sqlite3 *db = nullptr;
  std::string path;
  Statement begin, commit, capture, frame, field_name, value_text, shape_field, finding, call,
      stats;
  MultiRowInsert message{
      "INSERT INTO messages(id, frame_id, message_index, class, type, name, interface_id, "
      "interface_text, efa, efa_raw, l3_protocol, l3_address, l3_msg_type, l3_msg_name, "
      "q931_msg_type, q931_msg_name, q931_call_ref, q931_call_ref_flag, shape_id, field_values, "
      "field_bytes)",
      21};
  MultiRowInsert index_entry{"INSERT INTO field_index(field_id, value, message_id, position, id)", 5};
  int64_t capture_id = 0, first_capture_id = 0;
  int64_t next_capture_id = 0;  // the id the next capture gets
  int64_t next_frame_id = 1, next_message_id = 1, next_index_id = 1;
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

  ~Impl() {
    if (db) sqlite3_close_v2(db);
  }

  // The first failure, said as the user reads it: what failed, SQLite's
  // reason, and what the database still holds.
  void fail(const char *what) {
    if (!error.empty()) return;
    error = std::string("cannot write the ") + what + ": " + sqlite3_errmsg(db);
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
  int64_t integer(const char *sql) {
    sqlite3_stmt *s = nullptr;
    int64_t v = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      v = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return v;
  }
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

  struct Entry {
    const IndexEntry *entry;
    int64_t message_id;
  };
  std::vector<Entry> entries;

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
    entries.clear();
    for (std::size_t i = 0; i < messages.size(); ++i)
      for (const IndexEntry &e : messages[i].index_entries)
        entries.push_back({&e, first_message_id + int64_t(i)});
    insert_rows(index_entry, entries.size(), [&](Statement &st, int at, std::size_t i) {
      const IndexEntry &e = *entries[i].entry;
      st.bind(at + 1, field_id_of(e.field));
      if (e.integer)
        st.bind(at + 2, *e.integer);
      else if (e.none)
        st.bind_null(at + 2);
      else if (e.bytes)
        st.bind_blob(at + 2, e.text.data(), int(e.text.size()));
      else
        st.bind(at + 2, e.text);
      st.bind(at + 3, entries[i].message_id).bind(at + 4, int64_t(e.position));
      st.bind(at + 5, next_index_id++);
    });
    if (++frames_in_transaction >= FRAMES_PER_TRANSACTION) end_transaction();
  }
};

namespace {

// The layout of an existing database: its user_version, or 1 for the first
// layout (which set none); 0 for an empty file.
int layout_of(DatabaseWriter::Impl &s) {
  const int64_t version = s.integer("PRAGMA user_version");
  if (version) return int(version);
  return s.integer("SELECT count(*) FROM sqlite_master") ? 1 : 0;
}

bool prepare_statements(DatabaseWriter::Impl &s) {
  struct Prepared {
    Statement *statement;
    const char *sql;
  } prepared[] = {
      {&s.begin, "BEGIN"},
      {&s.commit, "COMMIT"},
      {&s.capture, "INSERT INTO captures(id, file, written_at) VALUES(?1, ?2, ?3)"},
      {&s.frame,
       "INSERT INTO frame_rows(id, capture_id, number, time_ns, time, length, source, destination, "
       "protocol, info) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"},
      {&s.field_name,
       "INSERT OR IGNORE INTO field_names(id, filter_name, label, indexed) VALUES(?1, ?2, ?3, ?4)"},
      {&s.value_text, "INSERT OR IGNORE INTO value_texts(field_id, value, text) VALUES(?1, ?2, ?3)"},
      {&s.shape_field,
       "INSERT OR IGNORE INTO shape_fields(shape_id, position, field_id, occurrence, display) "
       "VALUES(?1, ?2, ?3, ?4, ?5)"},
      {&s.finding,
       "INSERT INTO findings(capture_id, frame, message_index, time, severity, code, protocol, key, "
       "port, efa, call_ref, text) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"},
      {&s.call,
       "INSERT INTO calls(capture_id, kind, key, port, efa, call_ref, first_frame, last_frame, "
       "duration, detail) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"},
      {&s.stats, "INSERT INTO stats(capture_id, document) VALUES(?1, ?2)"},
  };
  for (const Prepared &p : prepared)
    if (!p.statement->prepare(s.db, p.sql)) return false;
  return true;
}

// The schema up to the statements that run after the load, and those.
std::pair<std::string, std::string> schema_parts() {
  const std::string_view schema(schema_sql);
  const std::size_t after_load = schema.find(AFTER_LOAD_MARK);
  return {std::string(schema.substr(0, after_load)) + "PRAGMA user_version = " + std::to_string(LAYOUT) + ";",
          std::string(schema.substr(after_load == schema.npos ? schema.size() : after_load))};
}

// A database of the first layout is migrated before the run appends to it;
// one that cannot be migrated exactly, or is no store, is left as it is.
bool migrate_on_open(DatabaseWriter::Impl &s, std::string_view tables, const OpenSettings &settings,
                     std::string &error) {
  if (!is_first_layout(s.db)) {
    error = "not a database that v5ua-decode wrote (no store layout, and other tables): give another file";
    return false;
  }
  Migration to;
  to.schema_tables = tables;
  to.schema_indexes = s.after_load_sql;
  to.indexed_fields = settings.indexed_fields;
  to.layout = LAYOUT;
  std::string done, why;
  if (!migrate_first_layout(s.db, to, done, why)) {
    // A write that failed (a full disk) is no reason to decode again.
    if (why.rfind("cannot write", 0) == 0)
      error = "written in store layout 1, which could not be migrated to layout " + std::to_string(LAYOUT) +
              " (" + why + "); the file is unchanged";
    else
      error = "written in store layout 1 (a row per field occurrence), which cannot be migrated to layout " +
              std::to_string(LAYOUT) + " exactly (" + why +
              "); the file is unchanged: decode its captures into a new database instead";
    return false;
  }
  s.notice = "migrated from store layout 1 to layout " + std::to_string(LAYOUT) + " (" + done +
             "; findings of layout 1 name no message)";
  return true;
}

}  // namespace

std::unique_ptr<DatabaseWriter> DatabaseWriter::open(const std::string &path, const OpenSettings &settings,
                                   std::string &error) {
  // Without the counts of SQLite's memory use, which take one lock for the
  // whole process at each allocation: threads writing parts waited on it
  // more than they wrote. Only before SQLite's first use; later it refuses.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  struct stat st {};
  if (settings.existing == Existing::refuse && ::stat(path.c_str(), &st) == 0) {
    error = "the database exists already, and a new one was asked for";
    return nullptr;
  }
  for (const std::string &name : settings.indexed_fields)
    if (model::registry().find_field(name) < 0) {
      error = "--sqlite-index: no field is named \"" + name + "\" (v5ua-decode --list-fields lists them)";
      return nullptr;
    }
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  if (sqlite3_open_v2(path.c_str(), &impl->db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    error = impl->db ? sqlite3_errmsg(impl->db) : "cannot open";
    return nullptr;
  }
  sqlite3_busy_timeout(impl->db, 5000);
  Impl &s = *impl;
  const int layout = layout_of(s);
  if (layout > LAYOUT) {
    error = "written by a newer v5ua-decode (store layout " + std::to_string(layout) +
            "; this one writes layout " + std::to_string(LAYOUT) + "): append with that version, or write a new file";
    return nullptr;
  }
  char *message = nullptr;
  const auto [before_load, after_load] = schema_parts();
  s.after_load_sql = after_load;
  if (layout == 1 && !migrate_on_open(s, before_load, settings, error)) return nullptr;
  if (sqlite3_exec(s.db, before_load.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    error = std::string("not a database this analyser can write: ") + (message ? message : "");
    sqlite3_free(message);
    return nullptr;
  }
  // The pages a load touches most (the ends of each index) stay cached.
  sqlite3_exec(s.db, "PRAGMA cache_size = -8192", nullptr, nullptr, nullptr);
  // A checkpoint (two fsyncs with synchronous=NORMAL) every 64 MiB of log,
  // not after every transaction.
  sqlite3_exec(s.db, "PRAGMA wal_autocheckpoint = 4096", nullptr, nullptr, nullptr);
  if (!prepare_statements(s)) {
    error = std::string("not a database this analyser can write: ") + sqlite3_errmsg(s.db);
    return nullptr;
  }
  // Parts are copied in by this name (merge_part).
  if (sqlite3_exec(s.db, "ATTACH ':memory:' AS part", nullptr, nullptr, nullptr) != SQLITE_OK) {
    error = std::string("cannot attach a part: ") + sqlite3_errmsg(s.db);
    return nullptr;
  }
  s.next_capture_id = settings.first_capture_id;
  if (settings.first_capture_id) {
    const std::string taken =
        "SELECT count(*) FROM captures WHERE id = " + std::to_string(settings.first_capture_id);
    if (s.integer(taken.c_str())) {
      error = "it has a capture with the id " + std::to_string(settings.first_capture_id) +
              " already (--sqlite-capture-id)";
      return nullptr;
    }
  }
  // The index set is the database's: chosen when it was made.
  if (s.integer("SELECT count(*) FROM captures") == 0 &&
      s.integer("SELECT count(*) FROM indexed_fields") == 0) {
    for (const std::string &name : settings.indexed_fields) {

      Statement add;
      add.prepare(s.db, "INSERT OR IGNORE INTO indexed_fields(filter_name) VALUES(?1)");
      add.bind(1, std::string_view(name));
      s.run(add, "index set");
    }
  }
  {
    Statement names;
    names.prepare(s.db, "SELECT filter_name FROM indexed_fields ORDER BY filter_name");
    while (sqlite3_step(names.get()) == SQLITE_ROW) {
      const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(names.get(), 0));
      s.indexed_names.emplace_back(t ? t : "");
      const int32_t id = model::registry().find_field(s.indexed_names.back());
      if (id >= 0) s.indexed.push_back(id);
    }
  }
  if (!s.next_capture_id) s.next_capture_id = s.integer("SELECT ifnull(max(id), 0) + 1 FROM captures");
  if (!s.error.empty()) {
    error = s.error;
    return nullptr;
  }
  return std::unique_ptr<DatabaseWriter>(new DatabaseWriter(std::move(impl)));
}

DatabaseWriter::DatabaseWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DatabaseWriter::~DatabaseWriter() = default;

const std::vector<int32_t> &DatabaseWriter::indexed_fields() const { return impl_->indexed; }

bool DatabaseWriter::failed() const { return !impl_->error.empty(); }

int64_t DatabaseWriter::next_capture_id() const { return impl_->next_capture_id; }

const std::string &DatabaseWriter::notice() const { return impl_->notice; }

void DatabaseWriter::begin_capture(int64_t id, std::string_view file_name, std::string_view now) {
  Impl &s = *impl_;
  s.ensure_transaction();
  if (id <= 0 || id >= CAPTURES) {
    if (s.error.empty()) s.error = "no capture id left below " + std::to_string(CAPTURES);
    return;
  }
  s.capture.bind(1, id).bind(2, file_name).bind(3, now);
  s.run(s.capture, "capture");
  s.capture_id = id;
  s.next_capture_id = id + 1;
  s.next_frame_id = s.next_message_id = s.next_index_id = (id << 32) + 1;
  if (!s.first_capture_id) s.first_capture_id = s.capture_id;
}

void DatabaseWriter::add_frames(std::string_view packed) {
  Impl &s = *impl_;
  if (!s.error.empty()) return;
  FrameReader reader(packed);
  FrameRow row;
  while (reader.next(row, s.messages)) s.add_frame(row);
}

void DatabaseWriter::add_finding(const Finding &f) {
  Impl &s = *impl_;
  s.ensure_transaction();
  s.finding.bind(1, s.capture_id).bind(2, int64_t(f.frame)).bind_optional(3, f.message_index);
  s.finding.bind(4, f.time).bind(5, f.severity).bind(6, f.code).bind(7, f.protocol).bind(8, f.key);
  s.finding.bind_optional(9, f.port).bind_optional(10, f.efa).bind_optional(11, f.call_ref);
  s.finding.bind(12, f.text);
  s.run(s.finding, "findings");
}

void DatabaseWriter::add_call(const Call &c) {
  Impl &s = *impl_;
  s.ensure_transaction();
  s.call.bind(1, s.capture_id).bind(2, c.kind).bind(3, c.key);
  s.call.bind_optional(4, c.port).bind_optional(5, c.efa).bind_optional(6, c.call_ref);
  s.call.bind_optional(7, c.first_frame).bind_optional(8, c.last_frame);
  s.call.bind_optional(9, c.duration).bind(10, c.detail);
  s.run(s.call, "calls");
}

void DatabaseWriter::add_stats_document(std::string_view json) {
  Impl &s = *impl_;
  s.ensure_transaction();
  s.stats.bind(1, s.capture_id).bind(2, json);
  s.run(s.stats, "statistics");
}

void PartImage::Free::operator()(unsigned char *p) const { sqlite3_free(p); }

std::unique_ptr<DatabaseWriter> DatabaseWriter::open_part(const DatabaseWriter &main,
                                                          std::string &error) {
  auto impl = std::make_unique<Impl>();
  Impl &s = *impl;
  if (sqlite3_open_v2(":memory:", &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
          SQLITE_OK ||
      sqlite3_exec(s.db, schema_parts().first.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
      // Emptied for each batch: its freed pages need no zeros.
      sqlite3_exec(s.db, "PRAGMA secure_delete = OFF", nullptr, nullptr, nullptr) != SQLITE_OK ||
      !prepare_statements(s)) {
    error = std::string("cannot make a part of the database: ") +
            (s.db ? sqlite3_errmsg(s.db) : "out of memory");
    return nullptr;
  }
  s.path = main.impl_->path;
  s.indexed = main.impl_->indexed;
  s.indexed_names = main.impl_->indexed_names;
  return std::unique_ptr<DatabaseWriter>(new DatabaseWriter(std::move(impl)));
}

void DatabaseWriter::start_part(int64_t capture_id, const FirstIds &first) {
  Impl &s = *impl_;
  s.exec("DELETE FROM frame_rows; DELETE FROM messages; DELETE FROM field_index; "
         "DELETE FROM field_names; DELETE FROM value_texts; DELETE FROM shape_fields",
         "part (emptied)");
  s.capture_id = capture_id;
  s.next_frame_id = first.frame;
  s.next_message_id = first.message;
  s.next_index_id = first.index_entry;
  s.ensure_transaction();
}

PartImage DatabaseWriter::finish_part() {
  Impl &s = *impl_;
  s.end_transaction();
  PartImage image;
  if (!s.error.empty()) return image;
  sqlite3_int64 size = 0;
  image.bytes.reset(sqlite3_serialize(s.db, "main", &size, 0));
  image.size = size;
  if (!image.bytes) s.fail("part (copied out)");
  return image;
}

void DatabaseWriter::merge_part(PartImage image, int frames) {
  Impl &s = *impl_;
  if (!s.error.empty()) return;
  s.ensure_transaction();
  // The part's own tables, without the indexes: copied record by record
  // (SQLite's transfer of whole tables) onto the ends of the tables.
  if (sqlite3_deserialize(s.db, "part", image.bytes.release(), image.size, image.size,
                          SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) != SQLITE_OK) {
    s.fail("rows (a part opened)");
    return;
  }
  s.exec("INSERT INTO main.frame_rows SELECT * FROM part.frame_rows;"
         "INSERT INTO main.messages SELECT * FROM part.messages;"
         "INSERT INTO main.field_index SELECT * FROM part.field_index;"
         "INSERT OR IGNORE INTO main.field_names SELECT * FROM part.field_names;"
         "INSERT OR IGNORE INTO main.value_texts SELECT * FROM part.value_texts;"
         "INSERT OR IGNORE INTO main.shape_fields SELECT * FROM part.shape_fields;",
         "rows (from a part)");
  s.frames_in_transaction += frames;
  if (s.frames_in_transaction >= FRAMES_PER_TRANSACTION) s.end_transaction();
}

std::string DatabaseWriter::error() const { return impl_->error; }

void DatabaseWriter::fail(const std::string &error) {
  if (impl_->error.empty()) impl_->error = error;
}

bool DatabaseWriter::finish(std::string &error) {
  Impl &s = *impl_;
  s.end_transaction();
  // A part's tables out of the way of ANALYZE.
  sqlite3_exec(s.db, "DETACH DATABASE part", nullptr, nullptr, nullptr);
  s.exec(s.after_load_sql.c_str(), "indexes");
  if (s.first_capture_id) {
    const std::string completed =
        "UPDATE captures SET completed = 1 WHERE id >= " + std::to_string(s.first_capture_id);
    s.exec(completed.c_str(), "captures' completion");
  }
  if (!s.error.empty() && !sqlite3_get_autocommit(s.db))
    sqlite3_exec(s.db, "ROLLBACK", nullptr, nullptr, nullptr);
  error = s.error;
  return s.error.empty();
}

}  // namespace store
