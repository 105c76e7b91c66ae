/*
 * Writes captures, frames, messages, field values, findings, calls and statistics into SQLite
 * through statements prepared once in open(). begin_capture() comes first, since the rows that
 * follow carry the capture id it stores. Each writer makes sure a transaction is open, and
 * add_frame() commits after a fixed number of frames. The first failure is latched in Impl, after
 * which run() skips further statements. finish() commits the rest, runs the deferred part of the
 * schema and reports that failure.
 */
#include "store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <ctime>
#include <optional>
#include <vector>

#include "item_text.h"
#include "message_rows.h"
#include "registry.h"
#include "time_text.h"
#include "tree_walk.h"

namespace store {

extern const char *const schema_sql;  // schema.sql, embedded at build time

namespace {

// Frames per transaction: large enough that commits cost nothing measurable,
// small enough that a killed run loses little.
constexpr int FRAMES_PER_TRANSACTION = 20000;

// Field rows per INSERT statement: one statement per row cost as much in
// stepping and resetting as the rows themselves.
constexpr int FIELD_ROWS_PER_INSERT = 32;

// Two columns and two rows give "VALUES (?,?),(?,?)". SQLite numbers plain question marks from 1,
// left to right, so column c of row r, both from 0, is parameter r * columns + c + 1. The binding
// code relies on this.
std::string multi_row_insert(const char *table_and_columns, int columns, int rows) {
  std::string sql = std::string("INSERT INTO ") + table_and_columns + " VALUES ";
  for (int r = 0; r < rows; ++r) {
    sql += r ? ",(" : "(";
    for (int c = 0; c < columns; ++c) sql += c ? ",?" : "?";
    sql += ')';
  }
  return sql;
}

// The line of the schema after which its statements run once the run's rows
// are in (index builds).
constexpr std::string_view AFTER_LOAD_MARK = "-- after the load";

// Owns one prepared statement. Copying is disabled because two owners would finalize the same
// handle; finalizing a null one is harmless, so a Statement that was not prepared can be destroyed
// too.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }
  // Call it once per object, as it overwrites the handle without finalizing an earlier one. The
  // persistent flag tells SQLite that the statement will be kept and reused many times.
  bool prepare(sqlite3 *db, const char *sql) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) ==
           SQLITE_OK;
  }
  // Texts and blobs are bound without a copy: every caller steps the
  // statement before the bytes it bound go away.
  Statement &bind(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  // The length is passed, so the text needs no terminating zero. A view whose data pointer is null
  // is stored as SQL NULL, not as an empty text.
  Statement &bind(int i, std::string_view v) {
    sqlite3_bind_text(stmt_, i, v.data(), int(v.size()), SQLITE_STATIC);
    return *this;
  }
  Statement &bind_blob(int i, const void *data, int size) {
    sqlite3_bind_blob(stmt_, i, data, size, SQLITE_STATIC);
    return *this;
  }
  Statement &bind(int i, double v) {
    sqlite3_bind_double(stmt_, i, v);
    return *this;
  }
  Statement &bind_null(int i) {
    sqlite3_bind_null(stmt_, i);
    return *this;
  }
  template <class T>
  Statement &bind_optional(int i, const std::optional<T> &v) {
    return v ? bind(i, *v) : bind_null(i);
  }
  // Runs it once; SQLITE_DONE or SQLITE_ROW is success.
  int step() {
    const int rc = sqlite3_step(stmt_);
    // SQLite refuses new bindings on a statement that has been stepped but not reset. The reset
    // keeps the old bindings, so callers must set every parameter again. It also discards a result
    // row, so a query that reads columns has to step through get() instead.
    sqlite3_reset(stmt_);
    return rc;
  }
  sqlite3_stmt *get() { return stmt_; }

 private:
  sqlite3_stmt *stmt_ = nullptr;
};

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  return model::rfc3339_text(int64_t(now), 0);
}

}  // namespace

// Everything the store keeps between calls. The vectors live here so that their memory is reused
// from one frame to the next.
struct Store::Impl {
  sqlite3 *db = nullptr;
  Statement begin, commit, capture, frame, message, field_name, field_id, field_value,
      field_values, finding, call, stats;
  int64_t capture_id = 0;
  std::string file;
  int frames_in_transaction = 0;
  bool in_transaction = false;
  std::string error;  // the first failure
  std::string after_load_sql;
  std::vector<int64_t> field_name_ids;  // by registry field id; 0: not looked up yet
  // Resolved when Impl is constructed, so the registry must hold its fields before Store::open()
  // is called.
  MessageFieldIds ids = MessageFieldIds::look_up(model::registry());
  std::vector<MessageRow> rows;
  std::vector<FieldOccurrence> occurrences;
  std::vector<int32_t> occurrence_counts;

  ~Impl() {
    // This body runs before the Statement members are destroyed, so statements are still open
    // here. sqlite3_close_v2() allows that and puts off the real close until the last one is
    // finalized; plain sqlite3_close() would refuse.
    if (db) sqlite3_close_v2(db);
  }

  void fail(const char *what) {
    // SQLite's message describes the latest call on the connection, so it must be read before
    // another call replaces it. The text added here is not empty even if the message is, which is
    // what makes the latch hold.
    if (error.empty()) error = std::string(what) + ": " + sqlite3_errmsg(db);
  }
  void run(Statement &s, const char *what) {
    // Later statements are skipped so that rows do not go in with ids taken from a failed insert.
    if (!error.empty()) return;
    const int rc = s.step();
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) fail(what);
  }
  // Called by every writer, because add_frame() may have just committed a full batch and the next
  // write, a finding for instance, must open a new one.
  void ensure_transaction() {
    if (in_transaction) return;
    run(begin, "begin");
    in_transaction = true;
  }
  // After a failure run() skips the COMMIT, so the rows of the open batch are not kept, while
  // batches committed earlier stay in the database.
  void end_transaction() {
    if (!in_transaction) return;
    run(commit, "commit");
    in_transaction = false;
    frames_in_transaction = 0;
  }
  // One field row at parameters base + 1 to base + 6.
  // The display texts of the rows being bound: they must live until the step.
  std::string display_texts[FIELD_ROWS_PER_INSERT];

  // Serves both the multi-row and the single-row insert, so the two must list their columns in the
  // same order. Row 2 of a batch has base 12 and fills parameters 13 to 18. The caller supplies
  // display and must leave it unchanged until the statement has been stepped.
  void bind_field_row(Statement &st, int base, int64_t frame_id, const FieldOccurrence &f,
                      std::string &display) {
    st.bind(base + 1, frame_id).bind(base + 2, int64_t(f.message_index));
    st.bind(base + 3, field_name_id(f.node->field)).bind(base + 4, int64_t(f.occurrence));
    const host_node &n = *f.node;
    switch (n.value_type) {
      case model::ValueType::uinteger:
      case model::ValueType::boolean:
        st.bind(base + 5, int64_t(n.value));
        break;
      case model::ValueType::string:
        st.bind(base + 5, std::string_view(reinterpret_cast<const char *>(n.bytes),
                                           std::size_t(n.bytes_length)));
        break;
      case model::ValueType::bytes:
        st.bind_blob(base + 5, n.bytes, n.bytes_length);
        break;
      case model::ValueType::none:
        st.bind_null(base + 5);
        break;
    }
    // As field export prints it with value texts (-T fields -E value=text).
    display.clear();
    output::append_value_text(n, output::ValueStyle::table_text, display);
    st.bind(base + 6, std::string_view(display));
  }

  // Maps a registry field to its row id in field_names, asking the database once per field and
  // then answering from the cache. A field beyond the registry's size gives 0.
  int64_t field_name_id(int32_t field) {
    const auto slot = std::size_t(field);
    if (slot >= field_name_ids.size()) field_name_ids.resize(model::registry().size(), 0);
    if (slot >= field_name_ids.size()) return 0;
    if (field_name_ids[slot]) return field_name_ids[slot];
    const std::string &name = model::registry().field(field).filter_name;
    // Insert, then select: when the name is already there the insert is ignored and
    // sqlite3_last_insert_rowid() would still give some earlier row's id. The select finds the
    // right id in both cases.
    field_name.bind(1, std::string_view(name));
    run(field_name, "field name");
    field_id.bind(1, std::string_view(name));
    int64_t id = 0;
    if (sqlite3_step(field_id.get()) == SQLITE_ROW) id = sqlite3_column_int64(field_id.get(), 0);
    // Ends the query once its id has been read, so that the next name can be bound.
    sqlite3_reset(field_id.get());
    field_name_ids[slot] = id;
    return id;
  }
};

// Prepares everything up front, so a schema that does not fit shows here and not in the middle of
// a capture. On each early return the unique_ptr closes whatever was opened.
std::unique_ptr<Store> Store::open(const std::string &path, bool require_new, std::string &error) {
  struct stat st {};
  // Must come before the open, which creates a missing file.
  if (require_new && ::stat(path.c_str(), &st) == 0) {
    error = "the database exists already, and a new one was asked for";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  // NOMUTEX leaves out SQLite's own locking on the connection, so one Store must not be used by
  // two threads at once. SQLite may hand back a handle even when opening fails; it carries the
  // message and still has to be closed.
  if (sqlite3_open_v2(path.c_str(), &impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    error = impl->db ? sqlite3_errmsg(impl->db) : "cannot open";
    return nullptr;
  }
  // Waits up to five seconds for another connection's lock before a statement fails as busy.
  sqlite3_busy_timeout(impl->db, 5000);
  char *message = nullptr;
  const std::string_view schema(schema_sql);
  const std::size_t after_load = schema.find(AFTER_LOAD_MARK);
  // Without the mark this part is empty and the whole schema runs now. With it, the mark's own
  // line stays at the head of this part, where SQL reads it as a comment.
  impl->after_load_sql = std::string(schema.substr(after_load == schema.npos ? schema.size() : after_load));
  const std::string before_load(schema.substr(0, after_load));
  // Runs before the statements are prepared, since preparing fails on tables that do not exist. It
  // runs on an existing database as well, so the schema must accept its tables being there
  // already.
  if (sqlite3_exec(impl->db, before_load.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    error = std::string("not a database this analyser can write: ") + (message ? message : "");
    sqlite3_free(message);
    return nullptr;
  }
  // Kept in a named string because the table below holds only a pointer to its characters until
  // the prepare loop is done.
  const std::string field_rows_sql = multi_row_insert(
      "field_values(frame_id, message_index, field_id, occurrence, value, display)", 6,
      FIELD_ROWS_PER_INSERT);
  struct Prepared {
    Statement *statement;
    const char *sql;
  } prepared[] = {
      {&impl->begin, "BEGIN"},
      {&impl->commit, "COMMIT"},
      {&impl->capture, "INSERT INTO captures(file, written_at) VALUES(?1, ?2)"},
      {&impl->frame,
       "INSERT INTO frames(capture_id, number, time_ns, time, length, source, destination, "
       "protocol, info, file) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"},
      {&impl->message,
       "INSERT INTO messages(frame_id, message_index, class, type, name, interface_id, "
       "interface_text, efa, efa_raw, l3_protocol, l3_address, l3_msg_type, l3_msg_name, "
       "q931_msg_type, q931_msg_name, q931_call_ref, q931_call_ref_flag) VALUES(?1, ?2, ?3, ?4, "
       "?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)"},
      {&impl->field_values, field_rows_sql.c_str()},
      {&impl->field_name, "INSERT OR IGNORE INTO field_names(filter_name) VALUES(?1)"},
      {&impl->field_id, "SELECT id FROM field_names WHERE filter_name = ?1"},
      {&impl->field_value,
       "INSERT INTO field_values(frame_id, message_index, field_id, occurrence, value, display) "
       "VALUES(?1, ?2, ?3, ?4, ?5, ?6)"},
      {&impl->finding,
       "INSERT INTO findings(capture_id, frame, time, severity, code, protocol, key, text) "
       "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"},
      {&impl->call,
       "INSERT INTO calls(capture_id, kind, key, first_frame, last_frame, duration, detail) "
       "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)"},
      {&impl->stats, "INSERT INTO stats(capture_id, document) VALUES(?1, ?2)"},
  };
  for (const Prepared &p : prepared) {
    if (!p.statement->prepare(impl->db, p.sql)) {
      error = std::string("not a database this analyser can write: ") + sqlite3_errmsg(impl->db);
      return nullptr;
    }
  }
  return std::unique_ptr<Store>(new Store(std::move(impl)));
}

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete; the header only declares it, and unique_ptr needs the full
// type to delete it.
Store::~Store() = default;

void Store::begin_capture(std::string_view file_name) {
  Impl &s = *impl_;
  s.ensure_transaction();
  s.file.assign(file_name);
  const std::string now = utc_now();
  s.capture.bind(1, file_name).bind(2, std::string_view(now));
  s.run(s.capture, "capture");
  // Must directly follow the insert, before another insert on this connection changes the value.
  s.capture_id = sqlite3_last_insert_rowid(s.db);
}

// Writes the frame first, then its messages and fields, which refer to it by frame_id. The batch
// is checked only at the end, so a frame's rows are not split between two transactions.
void Store::add_frame(const FrameRow &row, const model::Packet &packet) {
  Impl &s = *impl_;
  // Saves the tree walk and the binding once a write has failed.
  if (!s.error.empty()) return;
  s.ensure_transaction();
  const std::string time = model::rfc3339_text(row.seconds, row.nanoseconds);
  // Nanoseconds since 1970 fit 64 bits until 2262; a file may claim later.
  int64_t time_ns = 0;
  // 1700000000 s and 250000 ns give 1700000000000250000. At 10000000000 s the product, 10^19,
  // exceeds the 64-bit maximum of about 9.22 * 10^18, so the time is pinned to INT64_MAX; times
  // too far before 1970 go to INT64_MIN. Order is kept, and the text column still comes from the
  // unclamped seconds.
  if (__builtin_mul_overflow(row.seconds, int64_t(1000000000), &time_ns) ||
      __builtin_add_overflow(time_ns, int64_t(row.nanoseconds), &time_ns))
    time_ns = row.seconds < 0 ? INT64_MIN : INT64_MAX;
  s.frame.bind(1, s.capture_id)
      .bind(2, int64_t(row.number))
      .bind(3, time_ns)
      .bind(4, std::string_view(time))
      .bind(5, row.length)
      .bind(6, row.source)
      .bind(7, row.destination)
      .bind(8, row.protocol)
      .bind(9, row.info)
      .bind(10, std::string_view(s.file));
  s.run(s.frame, "frame");
  // Read now, because the message and field name inserts below move the last row id on.
  const int64_t frame_id = sqlite3_last_insert_rowid(s.db);

  message_rows(packet, s.ids, s.rows, s.occurrences, s.occurrence_counts);
  for (const MessageRow &m : s.rows) {
    s.message.bind(1, frame_id).bind(2, int64_t(m.index));
    s.message.bind_optional(3, m.msg_class).bind_optional(4, m.msg_type);
    s.message.bind_optional(5, m.name).bind_optional(6, m.interface_id);
    s.message.bind_optional(7, m.interface_text).bind_optional(8, m.efa);
    s.message.bind_optional(9, m.efa_raw).bind_optional(10, m.l3_protocol);
    s.message.bind_optional(11, m.l3_address).bind_optional(12, m.l3_msg_type);
    s.message.bind_optional(13, m.l3_msg_name).bind_optional(14, m.q931_msg_type);
    s.message.bind_optional(15, m.q931_msg_name).bind_optional(16, m.q931_call_ref);
    s.message.bind_optional(17, m.q931_call_ref_flag);
    s.run(s.message, "message");
  }
  const std::size_t count = s.occurrences.size();
  std::size_t i = 0;
  // Full batches first, single rows for the rest: 70 occurrences make two statements of 32 rows
  // and six of one. Every parameter of the large statement is set again each time, so no row of an
  // earlier batch remains.
  for (; i + FIELD_ROWS_PER_INSERT <= count; i += FIELD_ROWS_PER_INSERT) {
    for (int r = 0; r < FIELD_ROWS_PER_INSERT; ++r)
      s.bind_field_row(s.field_values, r * 6, frame_id, s.occurrences[i + std::size_t(r)],
                       s.display_texts[r]);
    s.run(s.field_values, "field");
  }
  for (; i < count; ++i) {
    // One display slot is enough here, since each row is stepped before the next is bound.
    s.bind_field_row(s.field_value, 0, frame_id, s.occurrences[i], s.display_texts[0]);
    s.run(s.field_value, "field");
  }
  if (++s.frames_in_transaction >= FRAMES_PER_TRANSACTION) s.end_transaction();
}

// Needs no error check of its own, as run() skips the insert after a failure. The views in f are
// bound without a copy and need to stay valid only during this call.
void Store::add_finding(const Finding &f) {
  Impl &s = *impl_;
  s.ensure_transaction();
  s.finding.bind(1, s.capture_id).bind(2, int64_t(f.frame)).bind(3, f.time).bind(4, f.severity);
  s.finding.bind(5, f.code).bind(6, f.protocol).bind(7, f.key).bind(8, f.text);
  s.run(s.finding, "finding");
}

void Store::add_call(const Call &c) {
  Impl &s = *impl_;
  s.ensure_transaction();
  s.call.bind(1, s.capture_id).bind(2, c.kind).bind(3, c.key).bind(4, int64_t(c.first_frame));
  s.call.bind(5, int64_t(c.last_frame)).bind(6, c.duration).bind(7, c.detail);
  s.run(s.call, "call");
}

void Store::add_stats_document(std::string_view json) {
  Impl &s = *impl_;
  s.ensure_transaction();
  s.stats.bind(1, s.capture_id).bind(2, json);
  s.run(s.stats, "statistics");
}

// Commits before the deferred statements run, so they work on rows already stored. After a failure
// they are skipped, and the caller gets the first error.
bool Store::finish(std::string &error) {
  Impl &s = *impl_;
  s.end_transaction();
  if (s.error.empty() && sqlite3_exec(s.db, s.after_load_sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    s.fail("indexes");
  error = s.error;
  return s.error.empty();
}

}  // namespace store
