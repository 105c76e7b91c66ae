// What every statistic hands out: tables of rows of named values. The aligned
// text table and the JSON rows are written from these by one writer each, and
// a JSON document is read back into them, so a statistic only says which
// columns it has and how its rows map to cells.
#pragma once

#include <cstdint>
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
};

struct Column {
  const char *name;
  Kind kind;
  bool in_table = true;  // false: JSON only (times and files, too wide for a screen)
};

struct Cell {
  std::string text;
  uint64_t number = 0;
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  bool null = false;  // JSON null; "-" in the text table
};

struct Table {
  std::string name;
  std::vector<Column> columns;
  std::vector<std::vector<Cell>> rows;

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
// times_in_table; the files always). The cells go in the same order.
void add_moment_columns(std::vector<Column> &columns, std::initializer_list<MomentNames> moments,
                        bool times_in_table = false);
void add_moment_cells(std::vector<Cell> &row, std::initializer_list<Moment> moments);
// Reads back what add_moment_cells wrote (a null frame: never seen).
Moment moment_from(const Table &table, const std::vector<Cell> &row, const MomentNames &names);

// Reads back what model::rfc3339_text writes ("2026-12-01T10:02:00.123456789Z");
// false when the text is not exactly what it writes for some time.
bool parse_rfc3339(std::string_view text, int64_t &seconds, uint32_t &nanoseconds);

// The table under a title line, columns aligned (numbers to the right),
// JSON-only columns left out; texts escaped for the terminal
// (output::display_text).
void write_text_table(std::string &out, std::string_view title, const Table &table,
                      const Files &files);
// A row as a JSON object on one line, members in column order. Texts are
// written by output::append_json_string_keeping_utf8, so whatever bytes a
// packet or a file name holds, the document is valid UTF-8.
void append_row_json(std::string &out, const Table &table, const std::vector<Cell> &row,
                     const Files &files);
// The rows of a JSON array read by the columns of `shape` (whose rows are
// ignored); throws std::runtime_error naming the table, row and member that
// are missing or of the wrong type.
Table table_from_json(const nlohmann::ordered_json &rows, const Table &shape, Files &files);
// One row of such an array (`number` counts from 1, for the errors).
std::vector<Cell> row_from_json(const nlohmann::ordered_json &object, const Table &shape,
                                Files &files, std::size_t number);

}  // namespace stats
