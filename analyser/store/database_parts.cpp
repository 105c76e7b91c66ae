// Parts of the database made in memory by the part threads, and their copy
// into the database by the writing thread.
#include "database_writer_impl.h"

namespace store {

// The bytes come from sqlite3_serialize, so SQLite's own allocator has to free them.
void PartImage::Free::operator()(unsigned char *p) const { sqlite3_free(p); }

// Returns null with error set when any step fails; the chain stops at the first failure, so the
// message is that step's.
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

// The ids come from the batch, so the rows already have their final ids and merge_part copies them
// unchanged. For capture 2 the first frame id is (2 << 32) + 1 = 8589934593.
void DatabaseWriter::start_part(int64_t capture_id, const FirstIds &first) {
  Impl &s = *impl_;
  // finish_part leaves the rows in place; kept, they would be copied again with the next batch.
  s.exec("DELETE FROM frame_rows; DELETE FROM messages; DELETE FROM field_postings; "
         "DELETE FROM field_names; DELETE FROM value_texts; DELETE FROM shape_fields",
         "part (emptied)");
  s.capture_id = capture_id;
  s.next_frame_id = first.frame;
  s.next_message_id = first.message;
  s.ensure_transaction();
}

PartImage DatabaseWriter::finish_part() {
  Impl &s = *impl_;
  // Ended first, so that the image is taken of committed rows.
  s.end_transaction();
  PartImage image;
  if (!s.error.empty()) return image;
  sqlite3_int64 size = 0;
  // Without flags SQLite returns a copy, so this part can take the next batch while the image
  // waits to be merged.
  image.bytes.reset(sqlite3_serialize(s.db, "main", &size, 0));
  image.size = size;
  if (!image.bytes) s.fail("part (copied out)");
  return image;
}

// Takes over the image: SQLite frees the released bytes, even when opening them fails, and an
// early return frees them through the image.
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
  // Names, texts and shapes can recur from part to part, so those already there are skipped;
  // frames and messages have ids of their own.
  s.exec("INSERT INTO main.frame_rows SELECT * FROM part.frame_rows;"
         "INSERT INTO main.messages SELECT * FROM part.messages;"
         "INSERT INTO main.field_postings SELECT * FROM part.field_postings;"
         "INSERT OR IGNORE INTO main.field_names SELECT * FROM part.field_names;"
         "INSERT OR IGNORE INTO main.value_texts SELECT * FROM part.value_texts;"
         "INSERT OR IGNORE INTO main.shape_fields SELECT * FROM part.shape_fields;",
         "rows (from a part)");
  // Checked after a whole part, so a transaction may run past the limit.
  s.frames_in_transaction += frames;
  if (s.frames_in_transaction >= FRAMES_PER_TRANSACTION) s.end_transaction();
}

}  // namespace store
