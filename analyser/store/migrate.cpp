/*
 * Rewrites a first-layout database in the current layout inside one transaction. The old tables
 * are renamed aside, the current ones created, and the rows copied across: captures and frames
 * first, because messages look up their new frame ids in a temporary map, then messages with their
 * field values packed into one JSON array each, then findings, calls and statistics. The copy is
 * then read back and compared with the old tables before these are dropped. A step that fails
 * returns false with a reason, and the caller rolls the whole transaction back.
 */
#include "migrate.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "frame_rows.h"
#include "ids.h"
#include "migrate_sql.h"
#include "registry.h"
#include "statement.h"

namespace store {
namespace {

using migration::exec;
using migration::without_pragmas;

// The first layout's tables, renamed out of the way while their rows are
// copied into the current layout's.
constexpr const char *FIRST_LAYOUT_TABLES[] = {"captures", "frames",   "messages", "field_names",
                                               "field_values", "findings", "calls", "stats"};


// The view points into memory SQLite owns and is good only until the statement is stepped, reset
// or finalized. A NULL column gives an empty view, the same as an empty text, so callers that must
// keep NULL test the column type themselves.
std::string_view column_text(sqlite3_stmt *s, int i) {
  const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(s, i));
  return t ? std::string_view(t, std::size_t(sqlite3_column_bytes(s, i))) : std::string_view();
}

// The number after the last " WORD " of an expert key ("... port 7",
// "... efa 16 cref 1"): the first layout kept port, EFA and call reference
// only inside the key's text.
std::optional<int64_t> key_number(std::string_view key, std::string_view word) {
  // Built by appends: GCC 12 at -O3 reports a false -Wrestrict for " " + word.
  std::string marker(1, ' ');
  marker.append(word).append(1, ' ');
  // The marker has a space on both sides, so a word at the very start of the key is not found. In
  // "x port 7 efa 16 cref 1", the word "efa" matches " efa " and parsing starts at the 1 of 16.
  const std::size_t at = key.rfind(marker);
  if (at == key.npos) return std::nullopt;
  const char *begin = key.data() + at + marker.size();
  const char *end = key.data() + key.size();
  int64_t v = 0;
  const auto r = std::from_chars(begin, end, v);
  // The number must run to the end of the key or to a space: "16 cref 1" gives 16, while "16x", an
  // empty rest or a number too large for 64 bits gives no value.
  if (r.ec != std::errc() || (r.ptr != end && *r.ptr != ' ')) return std::nullopt;
  return v;
}

// The type of a field's values as this analyser decodes them, and the
// column type the first layout stored such a value as.
model::ValueType value_type_of(const model::FieldInfo &f) {
  // A protocol has no value of its own whatever its kind says, so this test comes before the
  // switch.
  if (f.is_protocol) return model::ValueType::none;
  switch (f.kind) {
    case FIELD_FLAG:
      return model::ValueType::boolean;
    case FIELD_UINT8:
    case FIELD_UINT16:
    case FIELD_UINT32:
      return model::ValueType::uinteger;
    case FIELD_STRING:
      return model::ValueType::string;
    case FIELD_BYTES:
      return model::ValueType::bytes;
    default:
      return model::ValueType::none;
  }
}
// Booleans and unsigned numbers share one storage class, so the type check in copy_messages cannot
// tell them apart. A field without a value is expected to be stored as NULL.
int column_type_of(model::ValueType type) {
  switch (type) {
    case model::ValueType::uinteger:
    case model::ValueType::boolean:
      return SQLITE_INTEGER;
    case model::ValueType::string:
      return SQLITE_TEXT;
    case model::ValueType::bytes:
      return SQLITE_BLOB;
    case model::ValueType::none:
      break;
  }
  return SQLITE_NULL;
}
const char *column_type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "an integer";
    case SQLITE_TEXT:
      return "a text";
    case SQLITE_BLOB:
      return "bytes";
    default:
      return "no value";
  }
}

// The first layout spelled two layer 3 protocols in lower case.
std::string_view current_protocol_name(std::string_view name) {
  if (name == "control") return "Control";
  if (name == "protection") return "Protection";
  if (name == "link control") return "Link control";
  return name;
}

// One copy, inside the caller's transaction.
class Copy {
 public:
  // Only a reference to the Migration is kept, so it must outlive this object.
  Copy(sqlite3 *db, const Migration &to) : db_(db), to_(to) {}

  bool run(std::string &done, std::string &error) {
    // The order matters: copy_messages needs the frame_map and the current tables, and check needs
    // the old tables still in place, so they are dropped only after it has passed. The indexes are
    // built once the rows are in.
    if (!prepare(error) || !copy_captures_and_frames(error) || !copy_messages(error) ||
        !copy_findings_and_calls(error) || !exec(db_, to_.schema_indexes, error) || !check(error))
      return false;
    done = std::to_string(query_integer(db_, "SELECT count(*) FROM captures")) + " capture(s), " +
           std::to_string(query_integer(db_, "SELECT count(*) FROM frame_rows")) + " frames, " +
           std::to_string(query_integer(db_, "SELECT count(*) FROM messages")) + " messages";
    if (renamed_)
      done += "; " + std::to_string(renamed_) + " field value(s) now read as this version names them";
    // The layout number changes in the same transaction as the rows, so a rollback leaves the old
    // number with the old tables.
    return exec(db_,
                "DROP TABLE temp.frame_map; DROP TABLE old_captures; DROP TABLE old_frames; "
                "DROP TABLE old_messages; DROP TABLE old_field_names; DROP TABLE old_field_values; "
                "DROP TABLE old_findings; DROP TABLE old_calls; DROP TABLE old_stats; "
                "PRAGMA user_version = " + std::to_string(to_.layout) + ";",
                error);
  }

 private:
  bool prepare(std::string &error) {
    // The old view and indexes go (some names are taken again); the tables
    // are kept aside until their rows are copied.
    std::string sql = "DROP VIEW IF EXISTS fields;";
    for (const char *index : {"frames_time", "frames_number", "messages_frame", "messages_l3",
                              "messages_address", "field_values_field", "field_values_frame",
                              "findings_code"})
      sql += std::string("DROP INDEX IF EXISTS ") + index + ";";
    for (const char *table : FIRST_LAYOUT_TABLES)
      sql += std::string("ALTER TABLE ") + table + " RENAME TO old_" + table + ";";
    // The renames must run before the schema, which creates tables under names the old ones held.
    if (!exec(db_, sql, error) || !exec(db_, without_pragmas(to_.schema_tables), error)) return false;
    Statement add;
    add.prepare(db_, "INSERT OR IGNORE INTO indexed_fields(filter_name) VALUES(?1)");
    for (const std::string &name : to_.indexed_fields) {
      add.bind(1, std::string_view(name));
      if (add.step() != SQLITE_DONE) return fail(error, "index set");
      // A name the registry does not know is still recorded in indexed_fields, but it adds nothing
      // to indexed_, so no occurrence is indexed for it.
      const int32_t field = model::registry().find_field(name);
      if (field >= 0) indexed_.insert(field);
    }
    return true;
  }

  // Returns false in every case so that callers can return its result directly. It reads the
  // connection's latest error, so it has to be called before anything else runs on that
  // connection.
  bool fail(std::string &error, const char *what) {
    error = std::string("cannot write the ") + what + ": " + sqlite3_errmsg(db_);
    return false;
  }

  // Frame ids become those of the current layout: capture C's from C << 32.
  bool copy_captures_and_frames(std::string &error) {
    // The rows written to frame_rows carry no file name, so a frame whose file differs from its
    // capture's would lose it; such a database is refused. IS NOT also compares NULLs, where <>
    // would let a NULL on one side pass unnoticed.
    if (query_integer(db_, "SELECT count(*) FROM old_frames f JOIN old_captures c ON c.id = f.capture_id "
                     "WHERE f.file IS NOT c.file")) {
      error = "frames name another file than their capture";
      return false;
    }
    // A first-layout run wrote the expert's statistics row last, in its last
    // transaction: a capture with no such row at or after it was not
    // completed.
    return exec(db_,
                "INSERT INTO captures(id, file, written_at, completed) "
                "  SELECT id, file, written_at, EXISTS(SELECT 1 FROM old_stats s WHERE s.capture_id >= c.id) "
                "  FROM old_captures c ORDER BY id;"
                "CREATE TEMP TABLE frame_map(old INTEGER PRIMARY KEY, new INTEGER NOT NULL);"
                "INSERT INTO temp.frame_map SELECT id, (capture_id << 32) + "
                "  row_number() OVER (PARTITION BY capture_id ORDER BY id) FROM old_frames;"
                "INSERT INTO frame_rows(id, capture_id, number, time_ns, time, length, source, "
                "  destination, protocol, info) "
                "  SELECT m.new, capture_id, number, time_ns, time, length, source, destination, "
                "  protocol, info FROM old_frames f JOIN temp.frame_map m ON m.old = f.id ORDER BY f.id;",
                error);
  }

  // The database's id of a registry field, its name and value texts
  // written the first time.
  int64_t field_id_of(int32_t field) {
    auto found = field_ids_.find(field);
    if (found != field_ids_.end()) return found->second;
    const model::FieldInfo &info = model::registry().field(field);
    // The id is made from the filter name and not from the registry's index, so it does not depend
    // on the order in which fields are registered.
    const int64_t id = name_hash(info.filter_name);
    field_name_.bind(1, id)
        .bind(2, std::string_view(info.filter_name))
        .bind(3, std::string_view(info.label))
        .bind(4, int64_t(indexed_.count(field)));
    // This method returns an id and has no way to report an error, so a failed write is remembered
    // in write_ok_. copy_messages tests it after each message and stops there.
    write_ok_ &= field_name_.step() == SQLITE_DONE;
    for (const model::ValueText &v : info.value_texts) {
      value_text_.bind(1, id).bind(2, int64_t(v.value)).bind(3, std::string_view(v.text));
      write_ok_ &= value_text_.step() == SQLITE_DONE;
    }
    field_ids_.emplace(field, id);
    return id;
  }

  // A shape is a message's ordered list of field ids and displays; messages with the same list
  // share one set of shape_fields rows. The occurrence numbers are left out of the hash because
  // the list determines them: fields A, B, A always number 1, 1, 2.
  int64_t shape_id_of(const std::vector<ShapeColumn> &columns, const std::vector<int64_t> &occurrence) {
    const int64_t id = shape_hash(columns);
    // Each distinct shape is written once per run; a later message with it only takes the id.
    if (!shapes_.insert(id).second) return id;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      shape_field_.bind(1, id).bind(2, int64_t(i)).bind(3, columns[i].field_id);
      shape_field_.bind(4, occurrence[i]).bind(5, int64_t(columns[i].display));
      write_ok_ &= shape_field_.step() == SQLITE_DONE;
    }
    return id;
  }

  // Each message with its field occurrences: both tables were written in
  // frame order, a message's occurrences in tree order, so the two are read
  // side by side.
  bool copy_messages(std::string &error) {
    // These three are members because field_id_of and shape_id_of step them, so they must be
    // prepared before the first message is read.
    if (!field_name_.prepare(db_, "INSERT OR IGNORE INTO field_names(id, filter_name, label, indexed) "
                                  "VALUES(?1, ?2, ?3, ?4)") ||
        !value_text_.prepare(db_, "INSERT OR IGNORE INTO value_texts(field_id, value, text) VALUES(?1, ?2, ?3)") ||
        !shape_field_.prepare(db_, "INSERT OR IGNORE INTO shape_fields(shape_id, position, field_id, "
                                   "occurrence, display) VALUES(?1, ?2, ?3, ?4, ?5)"))
      return fail(error, "field names");
    Statement messages, values, insert, index_entry, novalue_entry;
    // The merge below depends on both orders, messages by id and values by rowid, listing the
    // messages in the same sequence.
    if (!messages.prepare(db_,
                          "SELECT m.frame_id, fm.new, f.capture_id, m.message_index, class, type, name, "
                          "interface_id, interface_text, efa, efa_raw, l3_protocol, l3_address, "
                          "l3_msg_type, l3_msg_name, q931_msg_type, q931_msg_name, q931_call_ref, "
                          "q931_call_ref_flag FROM old_messages m JOIN old_frames f ON f.id = m.frame_id "
                          "JOIN temp.frame_map fm ON fm.old = m.frame_id ORDER BY m.id") ||
        !values.prepare(db_,
                        "SELECT v.frame_id, v.message_index, n.filter_name, v.value FROM old_field_values v "
                        "JOIN old_field_names n ON n.id = v.field_id ORDER BY v.rowid") ||
        !insert.prepare(db_,
                        "INSERT INTO messages(id, frame_id, message_index, class, type, name, "
                        "interface_id, interface_text, efa, efa_raw, l3_protocol, l3_address, "
                        "l3_msg_type, l3_msg_name, q931_msg_type, q931_msg_name, q931_call_ref, "
                        "q931_call_ref_flag, shape_id, field_values, field_bytes) VALUES(?1, ?2, ?3, "
                        "?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21)") ||
        // The index entries gathered here, packed into postings at the end.
        !exec(db_, "CREATE TEMP TABLE migrated_index(field_id, value, message_id, position)", error) ||
        !index_entry.prepare(db_,
                             "INSERT INTO temp.migrated_index(field_id, value, message_id, position) "
                             "VALUES(?1, ?2, ?3, ?4)") ||
        !novalue_entry.prepare(db_,
                               "INSERT INTO temp.migrated_index(field_id, value, message_id, position) "
                               "VALUES(?1, NULL, ?2, ?3)"))
      return fail(error, "messages (prepare)");
    const model::Registry &reg = model::registry();
    sqlite3_stmt *m = messages.get();
    sqlite3_stmt *v = values.get();
    // The value statement is kept one row ahead: while value_row is true, it stands on the first
    // occurrence not yet given to a message.
    bool value_row = sqlite3_step(v) == SQLITE_ROW;
    std::map<int64_t, int64_t> next_message;  // by capture
    std::vector<ShapeColumn> columns;
    std::vector<int64_t> occurrence;
    std::map<int64_t, int64_t> counts;  // by field id, within the message
    std::string json, bytes;
    while (sqlite3_step(m) == SQLITE_ROW) {
      const int64_t old_frame = sqlite3_column_int64(m, 0), frame = sqlite3_column_int64(m, 1);
      const int64_t capture = sqlite3_column_int64(m, 2), index = sqlite3_column_int64(m, 3);
      // Message ids are built as frame ids are, counted from 1 within each capture, so the first
      // message of capture 1 is 4294967297.
      const int64_t id = (capture << 32) + ++next_message[capture];
      columns.clear();
      occurrence.clear();
      counts.clear();
      json.assign(1, '[');
      bytes.clear();
      bool has_bytes = false;
      // Takes the occurrences of this message and stops at the first that belongs to another,
      // which stays current for a later pass. A message without fields takes none and gets the
      // array "[]".
      for (; value_row && sqlite3_column_int64(v, 0) == old_frame && sqlite3_column_int64(v, 1) == index;
           value_row = sqlite3_step(v) == SQLITE_ROW) {
        const std::string_view name = column_text(v, 2);
        const int32_t field = reg.find_field(name);
        // Without a registry entry there is neither a type nor a label to write for the field, so
        // the migration stops instead of dropping the occurrence.
        if (field < 0) {
          error = "its field \"" + std::string(name) + "\" is not one this v5ua-decode decodes";
          return false;
        }
        const model::FieldInfo &info = reg.field(field);
        const model::ValueType type = value_type_of(info);
        // The stored class has to be the one this field's type implies. A numeric field holding a
        // text, or a protocol holding anything but NULL, ends the migration here, before the value
        // is converted below.
        if (sqlite3_column_type(v, 3) != column_type_of(type)) {
          error = "its field \"" + std::string(name) + "\" holds " +
                  column_type_name(sqlite3_column_type(v, 3)) + " where this v5ua-decode decodes " +
                  column_type_name(column_type_of(type));
          return false;
        }
        const int64_t field_id = field_id_of(field);
        // The position counts from 0 and ties three things together: the element of the JSON
        // array, the shape_fields row and the index entry. Every occurrence must therefore add
        // exactly one element and one column.
        const auto position = int64_t(columns.size());
        columns.push_back({field_id, display_of(info, type)});
        occurrence.push_back(++counts[field_id]);
        if (position) json += ',';
        // SQLite returns a null pointer for a zero-length blob; the empty string in its place
        // keeps raw.data() non-null for bind_blob.
        const auto blob = static_cast<const char *>(sqlite3_column_blob(v, 3));
        const std::string_view raw(blob ? blob : "", std::size_t(sqlite3_column_bytes(v, 3)));
        switch (type) {
          case model::ValueType::uinteger:
          case model::ValueType::boolean:
            json += std::to_string(sqlite3_column_int64(v, 3));
            break;
          case model::ValueType::string:
            append_json_string(json, column_text(v, 3));
            break;
          case model::ValueType::bytes:
            // Byte values are gathered in one blob, and the array holds their offset and length.
            // Values of 3 and then 2 bytes give [0,3] and [3,2]; the offset is the blob's size
            // before the append, so the append has to come second.
            json += '[' + std::to_string(bytes.size()) + ',' + std::to_string(raw.size()) + ']';
            bytes += raw;
            has_bytes = true;
            break;
          case model::ValueType::none:
            // The null holds the place, so the elements after it keep their positions.
            json += "null";
            break;
        }
        // An occurrence without a value is indexed too, under a NULL value, so it can still be
        // found by its field.
        if (indexed_.count(field) && type == model::ValueType::none) {
          novalue_entry.bind(1, field_id).bind(2, id).bind(3, position);
          if (novalue_entry.step() != SQLITE_DONE) return fail(error, "field index");
        } else if (indexed_.count(field)) {
          // The value is bound in its own type, and the temporary table's columns declare none, so
          // SQLite stores it unconverted. The number 5 and the text "5" stay different index
          // values.
          index_entry.bind(1, field_id);
          switch (type) {
            case model::ValueType::uinteger:
            case model::ValueType::boolean:
              index_entry.bind(2, int64_t(sqlite3_column_int64(v, 3)));
              break;
            case model::ValueType::string:
              index_entry.bind(2, column_text(v, 3));
              break;
            case model::ValueType::bytes:
            case model::ValueType::none:
              index_entry.bind_blob(2, raw.data(), int(raw.size()));
              break;
          }
          index_entry.bind(3, id).bind(4, position);
          if (index_entry.step() != SQLITE_DONE) return fail(error, "field index");
        }
      }
      json += ']';
      insert.bind(1, id).bind(2, frame).bind(3, index);
      // The numbers coincide because the query has four leading columns counted from 0 and the
      // insert three leading parameters counted from 1: class is column 4 and parameter 4, and
      // q931_call_ref_flag is 18 in both. Adding a column to either list breaks this.
      for (int c = 4; c <= 18; ++c) {
        const int from = c;  // the old query's columns 4.. are the same columns in order
        switch (sqlite3_column_type(m, from)) {
          case SQLITE_INTEGER:
            insert.bind(c, int64_t(sqlite3_column_int64(m, from)));
            break;
          case SQLITE_NULL:
            insert.bind_null(c);
            break;
          default:
            // Column 11 is l3_protocol, the one text here whose spelling has changed.
            insert.bind(c, c == 11 ? current_protocol_name(column_text(m, from)) : column_text(m, from));
        }
      }
      insert.bind(19, shape_id_of(columns, occurrence)).bind(20, std::string_view(json));
      // A flag is needed because an empty buffer is ambiguous: a message whose only byte value has
      // zero length stores an empty blob, and one without byte fields stores NULL.
      if (has_bytes)
        insert.bind_blob(21, bytes.data(), int(bytes.size()));
      else
        insert.bind_null(21);
      // Also catches the failures field_id_of and shape_id_of have noted for this message.
      if (insert.step() != SQLITE_DONE || !write_ok_) return fail(error, "messages");
    }
    // A row left over belongs to no message, or the two orders disagreed and the merge stopped
    // advancing at it. Either way values would be lost, so the migration fails.
    if (value_row) {
      error = "field occurrences outside any message";
      return false;
    }
    // Postings group entries by field, value and block of message ids, so they can be written only
    // when all entries are known. An entry holds the position above the low 20 bits and the
    // message's offset below: position 3 at offset 5 is (3 << 20) | 5 = 3145733.
    return migration::write_postings(
               db_, "SELECT field_id, value, message_id, position FROM temp.migrated_index", error) &&
           exec(db_, "DROP TABLE temp.migrated_index", error);
  }

  bool copy_findings_and_calls(std::string &error) {
    Statement findings, calls, finding, call;
    if (!findings.prepare(db_, "SELECT id, capture_id, frame, time, severity, code, protocol, key, text "
                               "FROM old_findings ORDER BY id") ||
        !calls.prepare(db_, "SELECT id, capture_id, kind, key, first_frame, last_frame, duration, detail "
                            "FROM old_calls ORDER BY id") ||
        !finding.prepare(db_, "INSERT INTO findings(id, capture_id, frame, message_index, time, severity, "
                              "code, protocol, key, port, efa, call_ref, text) "
                              "VALUES(?1, ?2, ?3, NULL, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)") ||
        !call.prepare(db_, "INSERT INTO calls(id, capture_id, kind, key, port, efa, call_ref, first_frame, "
                           "last_frame, duration, detail) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"))
      return fail(error, "findings (prepare)");
    sqlite3_stmt *f = findings.get();
    while (sqlite3_step(f) == SQLITE_ROW) {
      const std::string_view key = column_text(f, 7);
      // Columns 0 to 7 go to the parameters one higher. The first three are integers, and the rest
      // are bound as text, time and severity included. The frame is copied as it stands and is not
      // passed through frame_map.
      for (int c = 0; c < 8; ++c) {
        if (sqlite3_column_type(f, c) == SQLITE_NULL)
          finding.bind_null(c + 1);
        else if (c < 3)
          finding.bind(c + 1, int64_t(sqlite3_column_int64(f, c)));
        else if (c == 6)
          finding.bind(c + 1, current_protocol_name(column_text(f, c)));
        else
          finding.bind(c + 1, column_text(f, c));
      }
      // A NULL key was read as an empty view, in which no word is found, so port, EFA and call
      // reference all become NULL.
      finding.bind_optional(9, key_number(key, "port")).bind_optional(10, key_number(key, "efa"));
      finding.bind_optional(11, key_number(key, "cref"));
      if (sqlite3_column_type(f, 8) == SQLITE_NULL)
        finding.bind_null(12);
      else
        finding.bind(12, column_text(f, 8));
      if (finding.step() != SQLITE_DONE) return fail(error, "findings");
    }
    // An end not seen was 0 (frame numbers start at 1), and so was the
    // duration of a call with an end not seen.
    sqlite3_stmt *c = calls.get();
    while (sqlite3_step(c) == SQLITE_ROW) {
      const std::string_view key = column_text(c, 3);
      // SQLite reads a NULL as 0 here, so a NULL end is treated like one not seen.
      const int64_t first = sqlite3_column_int64(c, 4), last = sqlite3_column_int64(c, 5);
      call.bind(1, int64_t(sqlite3_column_int64(c, 0))).bind(2, int64_t(sqlite3_column_int64(c, 1)));
      call.bind(3, column_text(c, 2));
      if (sqlite3_column_type(c, 3) == SQLITE_NULL)
        call.bind_null(4);
      else
        call.bind(4, key);
      call.bind_optional(5, key_number(key, "port")).bind_optional(6, key_number(key, "efa"));
      call.bind_optional(7, key_number(key, "cref"));
      call.bind_optional(8, first ? std::optional<int64_t>(first) : std::nullopt);
      call.bind_optional(9, last ? std::optional<int64_t>(last) : std::nullopt);
      // A call with first frame 12 and last frame 0 keeps 12 and gets NULL for both its last frame
      // and its duration, so a stored 0 is not taken for a measured duration.
      if (first && last && sqlite3_column_type(c, 6) != SQLITE_NULL)
        call.bind(10, sqlite3_column_double(c, 6));
      else
        call.bind_null(10);
      if (sqlite3_column_type(c, 7) == SQLITE_NULL)
        call.bind_null(11);
      else
        call.bind(11, column_text(c, 7));
      if (call.step() != SQLITE_DONE) return fail(error, "calls");
    }
    return exec(db_, "INSERT INTO stats(capture_id, document) SELECT capture_id, document FROM old_stats "
                     "ORDER BY rowid;", error);
  }

  // Every occurrence reads back through `fields` with the value the first
  // layout held (each message's occurrences were copied one for one in
  // order, so the distinct (field, value) of both sides are compared, with
  // the counts). Displays are this analyser's texts of the values, as a new
  // database of the same capture shows them: those that read otherwise than
  // they did (a value table's text renamed since) are counted.
  bool check(std::string &error) {
    // The comparison of distinct values further down cannot notice a repeated occurrence that was
    // lost or doubled; the totals can.
    const int64_t before = query_integer(db_, "SELECT count(*) FROM old_field_values");
    const int64_t after = query_integer(db_, "SELECT count(*) FROM fields");
    if (before != after) {
      error = std::to_string(before) + " field occurrences would read back as " + std::to_string(after);
      return false;
    }
    // Each side read once (the view's pass is most of the check's time).
    if (!exec(db_,
              "CREATE TEMP TABLE old_readings AS SELECT DISTINCT n.filter_name, v.value, v.display "
              "FROM old_field_values v JOIN old_field_names n ON n.id = v.field_id;"
              "CREATE TEMP TABLE new_readings AS SELECT DISTINCT filter_name, value, display FROM fields;",
              error))
      return false;
    static const char *const OLD = "SELECT filter_name, value FROM temp.old_readings";
    static const char *const NEW = "SELECT filter_name, value FROM temp.new_readings";
    // EXCEPT finds only what its left side has and its right side lacks, so it runs both ways. It
    // treats NULLs as equal, so occurrences without a value match too. The display is left out
    // because a changed text is allowed.
    for (const auto &[from, to] : {std::pair(OLD, NEW), std::pair(NEW, OLD)}) {
      Statement differs;
      if (!differs.prepare(db_, (std::string(from) + " EXCEPT " + to + " LIMIT 1").c_str()))
        return fail(error, "check");
      if (sqlite3_step(differs.get()) == SQLITE_ROW) {
        error = std::string("a value of field \"") + std::string(column_text(differs.get(), 0)) +
                "\" would not read back as it was";
        return false;
      }
    }
    // Names and values are known to agree by now, so what remains differs in its display alone.
    // Distinct readings are counted, not occurrences: one value renamed in 500 messages adds 1.
    renamed_ = query_integer(db_, "SELECT count(*) FROM (SELECT * FROM temp.old_readings "
                            "EXCEPT SELECT * FROM temp.new_readings)");
    return exec(db_, "DROP TABLE temp.old_readings; DROP TABLE temp.new_readings;", error);
  }

  sqlite3 *db_;
  const Migration &to_;
  // Registry indexes of the fields whose values go into the index, filled by prepare.
  std::set<int32_t> indexed_;
  // Registry index to database id, for the fields whose names and value texts are already written.
  std::map<int32_t, int64_t> field_ids_;
  std::set<int64_t> shapes_;
  Statement field_name_, value_text_, shape_field_;
  bool write_ok_ = true;
  int64_t renamed_ = 0;  // distinct (field, value) whose display reads otherwise now
};

}  // namespace

// All eight tables must be present: with one missing the count is 7 and the answer is false. The
// layout number is not consulted.
bool is_first_layout(sqlite3 *db) {
  // Its tables, with the column only it had.
  return query_integer(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                     "('captures', 'frames', 'messages', 'field_names', 'field_values', 'findings', "
                     "'calls', 'stats')") == 8 &&
         query_integer(db, "SELECT count(*) FROM pragma_table_info('field_values') WHERE name = 'display'") == 1;
}

bool migrate_first_layout(sqlite3 *db, const Migration &to, std::string &done, std::string &error) {
  // IMMEDIATE takes the write lock at once, so no other connection can change the rows between
  // reading and rewriting them, and a locked database fails here before anything is touched.
  if (!exec(db, "BEGIN IMMEDIATE", error)) return false;
  Copy copy(db, to);
  // run fills done before the commit, so done has a meaning only when this returns true.
  if (copy.run(done, error) && exec(db, "COMMIT", error)) return true;
  // The result of the rollback is ignored so that error keeps the reason of the step that failed.
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

}  // namespace store
