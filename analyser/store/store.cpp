#include "database_writer_impl.h"

#include <sys/stat.h>

#include "migrate.h"
#include "stats_row.h"

namespace store {
namespace {

// The layout of an existing database: its user_version, or 1 for the first
// layout (which set none); 0 for an empty file.
int layout_of(DatabaseWriter::Impl &s) {
  const int64_t version = s.integer("PRAGMA user_version");
  if (version) return int(version);
  return s.integer("SELECT count(*) FROM sqlite_master") ? 1 : 0;
}

}  // namespace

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
      {&s.posting,
       "INSERT INTO field_postings(field_id, value, first_message_id, entries) VALUES(?1, ?2, ?3, ?4)"},
  };
  for (const Prepared &p : prepared)
    if (!p.statement->prepare(s.db, p.sql)) return false;
  return true;
}

std::pair<std::string, std::string> schema_parts() {
  const std::string_view schema(schema_sql);
  const std::size_t after_load = schema.find(AFTER_LOAD_MARK);
  return {std::string(schema.substr(0, after_load)) + "PRAGMA user_version = " + std::to_string(LAYOUT) + ";",
          std::string(schema.substr(after_load == schema.npos ? schema.size() : after_load))};
}

namespace {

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

// A database of the second or third layout gets the current field index
// before the run appends to it.
bool migrate_field_index_on_open(DatabaseWriter::Impl &s, int layout, std::string_view tables,
                                 std::string &error) {
  Migration to;
  to.schema_tables = tables;
  to.layout = LAYOUT;
  std::string done, why;
  const std::string from = "store layout " + std::to_string(layout);
  if (!migrate_field_index(s.db, layout, to, done, why)) {
    error = "written in " + from + ", which could not be migrated to layout " + std::to_string(LAYOUT) + " (" +
            why + "); the file is unchanged";
    return false;
  }
  s.notice = "migrated from " + from + " to layout " + std::to_string(LAYOUT) + " (" + done + ")";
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
  if ((layout == 2 || layout == 3) && !migrate_field_index_on_open(s, layout, before_load, error))
    return nullptr;
  if (sqlite3_exec(s.db, before_load.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    error = std::string("not a database this analyser can write: ") + (message ? message : "");
    sqlite3_free(message);
    return nullptr;
  }
  // The pages a load touches most (the ends of each index) stay cached.
  sqlite3_exec(s.db, "PRAGMA cache_size = -8192", nullptr, nullptr, nullptr);
  // The log copied into the file on a thread of its own after each commit;
  // where that cannot be, a checkpoint (two fsyncs with synchronous=NORMAL)
  // every 64 MiB of log, not after every transaction.
  s.checkpoints_aside = s.checkpointer.start(path);
  sqlite3_exec(s.db, s.checkpoints_aside ? "PRAGMA wal_autocheckpoint = 0" : "PRAGMA wal_autocheckpoint = 4096",
               nullptr, nullptr, nullptr);
  if (s.checkpoints_aside)
    sqlite3_wal_hook(
        s.db,
        [](void *writer, sqlite3 *, const char *, int pages) {
          static_cast<DatabaseWriter::Impl *>(writer)->log_pages = pages;
          return SQLITE_OK;
        },
        &s);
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
  s.next_frame_id = s.next_message_id = (id << 32) + 1;
  if (!s.first_capture_id) s.first_capture_id = s.capture_id;
}

void DatabaseWriter::add_frames(std::string_view packed) {
  Impl &s = *impl_;
  if (!s.error.empty()) return;
  FrameReader reader(packed);
  FrameRow row;
  while (reader.next(row, s.messages)) s.add_frame(row);
  s.write_postings();
  // Commits fall between batches, as a part's copy does: the same
  // transactions, and so the same rows, on any number of threads.
  if (s.frames_in_transaction >= FRAMES_PER_TRANSACTION) s.end_transaction();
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

void DatabaseWriter::add_stats_document(files::SpilledBytes &document) {
  Impl &s = *impl_;
  s.ensure_transaction();
  if (!s.error.empty()) return;
  if (std::string why = write_stats_row(s.db, s.capture_id, document); !why.empty())
    s.fail("statistics", why);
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
  // One statement at a time, the log copied while the next index builds:
  // the close then has only the last one's pages to copy and sync.
  for (const char *sql = s.after_load_sql.c_str(); *sql && s.error.empty();) {
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(s.db, sql, -1, &statement, &sql) != SQLITE_OK) {
      s.fail("indexes");
      break;
    }
    if (!statement) continue;  // a comment at the end
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) s.fail("indexes");
    sqlite3_finalize(statement);
    s.copy_log();
  }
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
