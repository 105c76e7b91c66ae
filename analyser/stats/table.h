// What every statistic hands out: tables of rows of named values. The aligned
// text table and the JSON rows are written from these by one writer each, and
// a JSON document is read back into them, so a statistic only says which
// columns it has and how its rows map to cells.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace stats {

// The names of the input files that rows point at; a row keeps an index.
class Files {
 public:
  uint32_t index(std::string_view name);  // added when new
  const std::string &name(uint32_t index) const { return names_[index]; }

 private:
  std::vector<std::string> names_;
};

// A capture time and where it was seen.
struct Moment {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  uint64_t frame = 0;  // 0: never seen
  uint32_t file = 0;
  bool seen() const { return frame != 0; }
  // By capture time; equal times by file (in the order files were read, or
  // documents merged), then by frame number. So the first and last of a
  // merge do not depend on the order parts are merged in, and equal the
  // first and last of one run over the same frames.
  bool before(const Moment &o) const {
    if (seconds != o.seconds) return seconds < o.seconds;
    if (nanoseconds != o.nanoseconds) return nanoseconds < o.nanoseconds;
    return file != o.file ? file < o.file : frame < o.frame;
  }
  void keep_first(const Moment &m) {
    if (m.seen() && (!seen() || m.before(*this))) *this = m;
  }
  void keep_last(const Moment &m) {
    if (m.seen() && (!seen() || before(m))) *this = m;
  }
};

enum class Kind : uint8_t {
  number,  // an unsigned integer
  text,
  time,    // RFC 3339 text with nanoseconds in JSON
  file,    // a file name in JSON, an index into Files in a cell
  bytes,   // a text of packet bytes: in JSON each byte is U+00NN, read back as bytes
};

// Where a column's texts stand in the text table.
enum class Align : uint8_t { by_kind, left, right };  // by_kind: numbers right, the rest left

struct Column {
  const char *name;
  Kind kind;
  bool in_table = true;  // false: JSON only (times and files, too wide for a screen)
  const char *title = nullptr;  // the text table's heading of the column; null: the name
  // The text table's layout: a fixed width that longer texts run past
  // without moving the other rows (0: as wide as the column's widest text),
  // the side texts go to, and the blanks before the column.
  uint16_t width = 0;
  Align align = Align::by_kind;
  uint8_t gap = 2;
};

struct Cell {
  std::string text;
  uint64_t number = 0;
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  bool null = false;  // JSON null; "-" in the text table
};

using Row = std::vector<Cell>;
// Rows handed over one at a time, for a table too long to hold.
using RowSink = std::function<void(const Row &)>;
using RowSource = std::function<void(const RowSink &)>;

// A table's JSON: an array of row objects; or one object per group (the
// first column) of names (the second, a null name: the group with no
// member yet) to numbers (the third), {"GROUP": {"NAME": N, ...}, ...}.
enum class JsonForm : uint8_t { rows, groups };

struct Table {
  std::string name;
  std::vector<Column> columns;
  std::vector<Row> rows;
  // Rows written after `rows`, made as they are written (empty: none): a
  // table that is never held whole.
  RowSource streamed = {};
  // The text table's title line; empty: "== STATISTIC: TABLE (N rows)".
  std::string heading = {};
  std::string note = {};   // text written after the rows of the text table
  bool in_text = true;     // false: JSON only
  bool read_back = true;   // false: worked out again from the other tables, not read from a document
  JsonForm json = JsonForm::rows;

  // Every row, held and streamed.
  void for_each_row(const RowSink &row) const;

  // Cell of `row` in the column named `column`; throws std::runtime_error
  // naming the table and column when there is none.
  const Cell &at(const std::vector<Cell> &row, std::string_view column) const;
};

// Builders of cells.
Cell number_cell(uint64_t n);
Cell text_cell(std::string text);
Cell null_cell();
// The three columns of a moment: the frame, and in JSON its capture time and
// input file.
struct MomentNames {
  const char *frame, *time, *file;
};
constexpr MomentNames FIRST{"first_frame", "first_time", "first_file"};
constexpr MomentNames LAST{"last_frame", "last_time", "last_file"};

// Columns of several moments: all frames, then all times, then all files, so
// that the frame columns stand together (the times JSON only unless
// Times::in_table; the files always). The cells go in the same order.
enum class Times : uint8_t { json_only, in_table };
void add_moment_columns(std::vector<Column> &columns, std::initializer_list<MomentNames> moments,
                        Times times = Times::json_only);
void add_moment_cells(std::vector<Cell> &row, std::initializer_list<Moment> moments);
// Reads back what add_moment_cells wrote (a null frame: never seen).
Moment moment_from(const Table &table, const std::vector<Cell> &row, const MomentNames &names);

// Reads back what model::rfc3339_text writes ("2026-12-01T10:02:00.123456789Z");
// false when the text is not exactly what it writes for some time.
bool parse_rfc3339(std::string_view text, int64_t &seconds, uint32_t &nanoseconds);

// Writes text in pieces; the writers below never hold a long table's text.
using Put = std::function<void(std::string_view)>;

// Text gathered and handed to a Put in pieces of about 64 KiB.
class Pieces {
 public:
  explicit Pieces(const Put &put) : put_(put) {}
  ~Pieces() { flush(); }
  Pieces(const Pieces &) = delete;
  Pieces &operator=(const Pieces &) = delete;
  std::string &text() { return text_; }
  void maybe_flush() {
    if (text_.size() >= PIECE_BYTES) flush();
  }
  void flush() {
    if (!text_.empty()) put_(text_);
    text_.clear();
  }

 private:
  static constexpr std::size_t PIECE_BYTES = 1 << 16;
  const Put &put_;
  std::string text_;
};

// The table under its heading (by default a title line naming `title`),
// columns aligned as they say, JSON-only columns left out, then its note;
// texts escaped for the terminal (output::display_text). Nothing for a
// JSON-only table.
void write_text_table(Pieces &out, std::string_view title, const Table &table, const Files &files);
void write_text_table(std::string &out, std::string_view title, const Table &table,
                      const Files &files);

// How JSON members are spaced: {"a":1,"b":2} or {"a": 1, "b": 2}.
enum class Spacing : uint8_t { compact, spaced };

// A row as a JSON object on one line, members in column order. Texts are
// written by output::append_json_string_keeping_utf8 (bytes by
// output::append_json_string), so whatever bytes a packet or a file name
// holds, the document is valid UTF-8.
void append_row_json(std::string &out, const Table &table, const std::vector<Cell> &row,
                     const Files &files, Spacing spacing = Spacing::compact);

// How a statistic's member of the document is laid out around its tables:
// "{" FIRST "TABLE" KEY "[" ROW "," ROW ... "]" BETWEEN "TABLE" ... END "}",
// each row after `before_row`, `after_rows` after the last one.
struct MemberLayout {
  std::string_view first, between, key, before_row, after_rows, end;
  Spacing spacing = Spacing::compact;
};
// The member of a statistic's tables (the text-only ones left out).
void write_member_json(Pieces &out, const std::vector<Table> &tables, const Files &files,
                       const MemberLayout &layout);
// The rows of a JSON array read by the columns of `shape` (whose rows are
// ignored); throws std::runtime_error naming the table, row and member that
// are missing or of the wrong type.
Table table_from_json(const nlohmann::ordered_json &rows, const Table &shape, Files &files);
// One row of such an array (`number` counts from 1, for the errors).
std::vector<Cell> row_from_json(const nlohmann::ordered_json &object, const Table &shape,
                                Files &files, std::size_t number);

}  // namespace stats
