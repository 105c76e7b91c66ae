/*
 * Turns tables of typed cells into aligned text or JSON, and JSON rows back into cells. The
 * writers pull rows through Table::for_each_row and append to the buffer of a Pieces; the reader
 * goes the other way, checking members against the columns of a shape table. A cell does not
 * record its kind, so a row makes sense only beside its columns, in the same order. File cells
 * hold an index into a shared Files, which the writers resolve to a name and the reader turns back
 * into an index.
 */
#include "table.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "json.h"
#include "text_tree.h"
#include "time_text.h"

namespace stats {

// A linear search, so a name given twice gets one index. Names are only appended, which keeps the
// indexes already stored in cells and moments valid; a reference got from name() may not outlast a
// call that adds a name, since the vector can reallocate.
uint32_t Files::index(std::string_view name) {
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return uint32_t(i);
  names_.emplace_back(name);
  return uint32_t(names_.size() - 1);
}

// The column's position picks the cell; of two columns with the same name the first wins. A row
// too short to reach the column throws the same error as a table without it.
const Cell &Table::at(const std::vector<Cell> &row, std::string_view column) const {
  for (std::size_t i = 0; i < columns.size() && i < row.size(); ++i)
    if (columns[i].name == column) return row[i];
  throw std::runtime_error("table " + name + " has no column " + std::string(column));
}

Cell number_cell(uint64_t n) {
  Cell c;
  c.number = n;
  return c;
}

Cell text_cell(std::string text) {
  Cell c;
  c.text = std::move(text);
  return c;
}

Cell null_cell() {
  Cell c;
  c.null = true;
  return c;
}

// For FIRST and LAST the order is first_frame, last_frame, first_time, last_time, first_file,
// last_file. add_moment_cells must be given as many moments in the same order, since cells are
// matched to columns by position alone.
void add_moment_columns(std::vector<Column> &columns, std::initializer_list<MomentNames> moments,
                        Times times) {
  for (const auto &m : moments) columns.push_back({m.frame, Kind::number});
  for (const auto &m : moments) columns.push_back({m.time, Kind::time, times == Times::in_table});
  for (const auto &m : moments) columns.push_back({m.file, Kind::file, false});
}

// Three passes, to match the grouping of add_moment_columns. A moment never seen still gives its
// three cells, all null, so that the cells after it stay under their columns.
void add_moment_cells(std::vector<Cell> &row, std::initializer_list<Moment> moments) {
  for (const Moment &m : moments) row.push_back(m.seen() ? number_cell(m.frame) : null_cell());
  for (const Moment &m : moments) {
    Cell time = null_cell();
    if (m.seen()) {
      time.null = false;
      time.seconds = m.seconds;
      time.nanoseconds = m.nanoseconds;
    }
    row.push_back(std::move(time));
  }
  for (const Moment &m : moments) row.push_back(m.seen() ? number_cell(m.file) : null_cell());
}

Moment moment_from(const Table &table, const std::vector<Cell> &row, const MomentNames &names) {
  Moment m;
  const Cell &frame = table.at(row, names.frame);
  const Cell &time = table.at(row, names.time);
  const Cell &file = table.at(row, names.file);
  // One null among the three is enough to give the default Moment, whose frame 0 means never seen;
  // keep_first and keep_last then ignore it.
  if (frame.null || time.null || file.null) return m;
  m.frame = frame.number;
  m.seconds = time.seconds;
  m.nanoseconds = time.nanoseconds;
  m.file = uint32_t(file.number);
  return m;
}

// ---- Times -------------------------------------------------------------------------------

namespace {

// 128 bits, because a year of 13 digits gives more seconds than 64 bits hold; the range is checked
// before narrowing. __extension__ keeps pedantic builds from warning about the type.
__extension__ typedef __int128 wide;

// C++ division rounds towards zero, so one is taken off when there is a remainder and the signs
// differ: -1 / 400 gives 0, floor_div gives -1. Years before 0 need this to fall into the right
// era.
wide floor_div(wide a, wide b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Days since 1970-01-01 of a civil date (proleptic Gregorian); the inverse of
// what model::rfc3339_text writes, wide enough for any year it writes.
wide days_from_civil(wide y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last in its year. 1970-01-01 is thus worked out in year 1969.
  y -= m <= 2;
  const wide era = floor_div(y, 400);
  const auto yoe = unsigned(y - era * 400);
  // Days since 1 March: (153 * months + 2) / 5 gives 0 for March, 31 for April, 61 for May. 1
  // January, ten months on, gives 1532 / 5 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 moves day 0 from 0000-03-01 to 1970-01-01. For
  // that date era is 4 and doe is 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + wide(doe) - 719468;
}

// Takes exactly n digits off the front of `text`; on failure `text` stays as it was, but `value`
// may have changed. The 13 digits the caller allows at most cannot overflow it.
bool read_digits(std::string_view &text, std::size_t n, uint64_t &value) {
  if (text.size() < n) return false;
  value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + uint64_t(text[i] - '0');
  }
  text.remove_prefix(n);
  return true;
}

bool expect(std::string_view &text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

// `seconds` and `nanoseconds` are set only on success, so a caller's values survive a text that is
// refused.
bool parse_rfc3339(std::string_view text, int64_t &seconds, uint32_t &nanoseconds) {
  const std::string_view given = text;
  const bool negative = expect(text, '-');
  std::size_t year_digits = 0;
  while (year_digits < text.size() && text[year_digits] >= '0' && text[year_digits] <= '9')
    ++year_digits;
  uint64_t year, month, day, hour, minute, second, fraction;
  // Each step takes its part off the front of `text`, so the order of the conditions is the
  // grammar, and the first mismatch stops the rest. The year's digits are counted beforehand
  // because its length varies.
  if (year_digits < 4 || year_digits > 13 || !read_digits(text, year_digits, year) ||
      !expect(text, '-') || !read_digits(text, 2, month) || !expect(text, '-') ||
      !read_digits(text, 2, day) || !expect(text, 'T') || !read_digits(text, 2, hour) ||
      !expect(text, ':') || !read_digits(text, 2, minute) || !expect(text, ':') ||
      !read_digits(text, 2, second) || !expect(text, '.') || !read_digits(text, 9, fraction) ||
      !expect(text, 'Z') || !text.empty())
    return false;
  // A day of 31 passes here in any month: April 31 gets the day number of May 1 and is refused
  // below, when the text written from it differs. A leap second (60) is refused here.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
    return false;
  const wide y = negative ? -wide(year) : wide(year);
  const wide total = days_from_civil(y, unsigned(month), unsigned(day)) * 86400 +
                     wide(hour * 3600 + minute * 60 + second);
  if (total < wide(INT64_MIN) || total > wide(INT64_MAX)) return false;
  // Only what the writer writes ("-0000", "02026" and February 30 are not):
  // a document read back is written as it was.
  if (model::rfc3339_text(int64_t(total), uint32_t(fraction)) != given) return false;
  seconds = int64_t(total);
  nanoseconds = uint32_t(fraction);
  return true;
}

// ---- Writers -----------------------------------------------------------------------------

void Table::for_each_row(const RowSink &row) const {
  // Each call runs the `streamed` source afresh, so a writer that makes two passes needs it to
  // give the same rows both times.
  for (const Row &r : rows) row(r);
  if (streamed) streamed(row);
}

namespace {

// Into `text`, a buffer reused from cell to cell: a long table's cells cost
// no allocation each.
void cell_text(const Column &column, const Cell &cell, const Files &files, std::string &text) {
  text.clear();
  if (cell.null) {
    text.push_back('-');
    return;
  }
  switch (column.kind) {
    case Kind::number: {
      // The largest uint64_t has 20 digits, so to_chars cannot run out of room and its error code
      // needs no check.
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, cell.number).ptr;
      text.append(digits, end);
      return;
    }
    case Kind::text:
    case Kind::bytes: output::append_display(cell.text, text, SIZE_MAX); return;
    case Kind::time: text = model::rfc3339_text(cell.seconds, cell.nanoseconds); return;
    case Kind::file: output::append_display(files.name(uint32_t(cell.number)), text, SIZE_MAX); return;
  }
}

const char *title_of(const Column &column) { return column.title ? column.title : column.name; }

// An explicit Align wins over the kind; by_kind puts times, files, texts and bytes on the left.
bool right_aligned(const Column &column) {
  return column.align == Align::right || (column.align == Align::by_kind && column.kind == Kind::number);
}

}  // namespace

// Columns of no fixed width take a first pass over the rows for their
// widths, so that no text of a long table is held beside the table.
void write_text_table(Pieces &pieces, std::string_view title, const Table &table, const Files &files) {
  if (!table.in_text) return;
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < table.columns.size(); ++i)
    if (table.columns[i].in_table) shown.push_back(i);
  std::vector<std::size_t> width;
  bool fitted = false;
  for (std::size_t i : shown) {
    // A fitted column starts at the length of its title, so the heading fits even when there are
    // no rows or only shorter texts.
    width.push_back(table.columns[i].width ? table.columns[i].width : std::string_view(title_of(table.columns[i])).size());
    fitted = fitted || !table.columns[i].width;
  }
  std::size_t rows = 0;
  std::string text;
  // The pass is needed for fitted widths or for the row count in the default title line. With
  // fixed widths and a heading of its own, a table is gone through only once, which spares a
  // streamed one a second run.
  if (fitted || table.heading.empty())
    table.for_each_row([&](const Row &row) {
      ++rows;
      for (std::size_t k = 0; k < shown.size(); ++k)
        if (!table.columns[shown[k]].width) {
          cell_text(table.columns[shown[k]], row[shown[k]], files, text);
          width[k] = std::max(width[k], text.size());
        }
    });
  std::string &out = pieces.text();
  if (table.heading.empty()) {
    out.append("== ").append(title).append(": ").append(table.name);
    out.append(" (").append(std::to_string(rows));
    out.append(rows == 1 ? " row)\n" : " rows)\n");
  } else {
    out.append(table.heading).push_back('\n');
  }
  // Writes one line, heading or row alike: `text_of` leaves the text of the k-th shown column in
  // the shared `text`, which is then padded. Blanks at the end of the line are dropped, but not
  // past `start`, so earlier lines stay whole.
  auto put_line = [&](auto text_of) {
    const std::size_t start = out.size();
    for (std::size_t k = 0; k < shown.size(); ++k) {
      const Column &column = table.columns[shown[k]];
      text_of(k);
      // The comparison guards the unsigned subtraction: a text longer than a fixed width gets no
      // padding and pushes only its own line along. In a width of 5, "42" gets 3 blanks.
      const std::size_t pad = width[k] > text.size() ? width[k] - text.size() : 0;
      const bool right = right_aligned(column);
      if (k) out.append(column.gap, ' ');
      if (right) out.append(pad, ' ');
      out += text;
      if (!right && k + 1 < shown.size()) out.append(pad, ' ');
    }
    while (out.size() > start && out.back() == ' ') out.pop_back();
    out.push_back('\n');
  };
  put_line([&](std::size_t k) { text = title_of(table.columns[shown[k]]); });
  table.for_each_row([&](const Row &row) {
    put_line([&](std::size_t k) { cell_text(table.columns[shown[k]], row[shown[k]], files, text); });
    // Flushing between lines only keeps `start` in put_line valid. `out` refers to the string
    // inside `pieces`, which a flush empties but does not replace.
    pieces.maybe_flush();
  });
  out += table.note;
}

// Appends to `out`. The last piece arrives when `pieces` is destroyed on return; `put` is declared
// before it because Pieces keeps a reference to it and uses it in its destructor.
void write_text_table(std::string &out, std::string_view title, const Table &table,
                      const Files &files) {
  const Put put = [&out](std::string_view s) { out += s; };
  Pieces pieces(put);
  write_text_table(pieces, title, table, files);
}

// `row` needs a cell for each column, JSON-only ones included, as the cells are indexed without a
// check. A null cell is written as null whatever the column's kind.
void append_row_json(std::string &out, const Table &table, const std::vector<Cell> &row,
                     const Files &files, Spacing spacing) {
  const bool spaced = spacing == Spacing::spaced;
  out.push_back('{');
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const Column &column = table.columns[i];
    const Cell &cell = row[i];
    if (i) out += spaced ? ", " : ",";
    output::append_json_string_keeping_utf8(column.name, out);
    out += spaced ? ": " : ":";
    if (cell.null)
      out += "null";
    else if (column.kind == Kind::number)
      out += std::to_string(cell.number);
    else if (column.kind == Kind::text)
      output::append_json_string_keeping_utf8(cell.text, out);
    else if (column.kind == Kind::bytes)
      output::append_json_string(cell.text, out);
    else if (column.kind == Kind::file)
      output::append_json_string_keeping_utf8(files.name(uint32_t(cell.number)), out);
    else
      output::append_json_string_keeping_utf8(model::rfc3339_text(cell.seconds, cell.nanoseconds), out);
  }
  out.push_back('}');
}

namespace {

// {"GROUP": {"NAME": N, ...}, ...} from rows (group, name, number).
void append_groups_json(std::string &out, const Table &table, Spacing spacing) {
  const bool spaced = spacing == Spacing::spaced;
  const char *separator = spaced ? ", " : ",";
  const char *key = spaced ? ": " : ":";
  out.push_back('{');
  const std::string *group = nullptr;
  bool first_member = true;
  table.for_each_row([&](const Row &row) {
    // A change in the first cell closes one group and opens the next, so the rows of a group must
    // stand together; a group that came back later would be written as a second member of the same
    // name.
    if (!group || *group != row[0].text) {
      if (group) out += "}", out += separator;
      output::append_json_string_keeping_utf8(row[0].text, out);
      out.append(key).push_back('{');
      group = &row[0].text;
      first_member = true;
    }
    // The group is already open at this point, so a null name leaves it empty: rows (A, x, 1), (A,
    // y, 2), (B, null) give {"A":{"x":1,"y":2},"B":{}} when compact.
    if (row[1].null) return;
    if (!first_member) out += separator;
    output::append_json_string_keeping_utf8(row[1].text, out);
    out.append(key).append(std::to_string(row[2].number));
    first_member = false;
  });
  if (group) out.push_back('}');
  out.push_back('}');
}

}  // namespace

void write_member_json(Pieces &pieces, const std::vector<Table> &tables, const Files &files,
                       const MemberLayout &layout) {
  std::string &out = pieces.text();
  out.push_back('{');
  // Holds `first` for the first table and `between` from then on, so no separator has to be taken
  // back at the end.
  std::string_view table_separator = layout.first;
  for (const Table &table : tables) {
    out.append(table_separator);
    table_separator = layout.between;
    output::append_json_string_keeping_utf8(table.name, out);
    out.append(layout.key);
    if (table.json == JsonForm::groups) {
      append_groups_json(out, table, layout.spacing);
      continue;
    }
    out.push_back('[');
    bool any = false;
    table.for_each_row([&](const Row &row) {
      if (any) out.push_back(',');
      out.append(layout.before_row);
      append_row_json(out, table, row, files, layout.spacing);
      any = true;
      pieces.maybe_flush();
    });
    // A table without rows is written as a bare [], with neither `before_row` nor `after_rows`.
    if (any) out.append(layout.after_rows);
    out.push_back(']');
  }
  out.append(layout.end).push_back('}');
}

namespace {

// The bytes output::append_json_string wrote as U+00NN; false when a
// character is past U+00FF.
bool bytes_of(const std::string &text, std::string &bytes) {
  bytes.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      bytes.push_back(char(c));
      continue;
    }
    // In UTF-8, U+0080 to U+00FF are two bytes led by C2 or C3; another lead byte means a
    // character that is no single byte.
    if ((c != 0xC2 && c != 0xC3) || i + 1 == text.size()) return false;
    // The lead's low two bits become the top two of the byte, the next byte's low six the rest: C3
    // A9 gives 0xC0 | 0x29 = 0xE9.
    bytes.push_back(char(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F)));
  }
  return true;
}

}  // namespace

// Members are looked up by column name, so their order in the object is free and members the shape
// does not know are ignored. The cells come out in column order, as the writers and moment_from
// expect.
std::vector<Cell> row_from_json(const nlohmann::ordered_json &object, const Table &shape,
                                Files &files, std::size_t number) {
  auto where = [&](const char *column) {
    return "table " + shape.name + ", row " + std::to_string(number) + ", member \"" + column + "\"";
  };
  if (!object.is_object())
    throw std::runtime_error("table " + shape.name + ", row " + std::to_string(number) + " is not an object");
  std::vector<Cell> row;
  for (const Column &column : shape.columns) {
    // A missing member is an error while a null one is accepted for any kind, so the two are told
    // apart before the kind is looked at.
    auto it = object.find(column.name);
    if (it == object.end()) throw std::runtime_error(where(column.name) + " is missing");
    Cell cell;
    if (it->is_null()) {
      cell.null = true;
    } else if (column.kind == Kind::number) {
      // The parser stores whole numbers from 0 up as unsigned, so -1 and 1.0 are both refused
      // here.
      if (!it->is_number_unsigned()) throw std::runtime_error(where(column.name) + " is not an unsigned number");
      cell.number = it->get<uint64_t>();
    } else {
      if (!it->is_string()) throw std::runtime_error(where(column.name) + " is not a string");
      const auto &text = it->get_ref<const std::string &>();
      if (column.kind == Kind::text) cell.text = text;
      if (column.kind == Kind::bytes && !bytes_of(text, cell.text))
        throw std::runtime_error(where(column.name) + " is not a text of bytes (U+0000 to U+00FF)");
      // The name gets its index in this run's Files, which may differ from the index it had where
      // the document was written.
      if (column.kind == Kind::file) cell.number = files.index(text);
      if (column.kind == Kind::time && !parse_rfc3339(text, cell.seconds, cell.nanoseconds))
        throw std::runtime_error(where(column.name) + " is not a time like 2026-12-01T10:02:00.000000000Z");
    }
    row.push_back(std::move(cell));
  }
  return row;
}

// Takes only the name and columns from `shape`; the heading, note, JSON form and the rest keep
// their defaults. The first row that does not fit throws, so no partly read table is returned.
Table table_from_json(const nlohmann::ordered_json &rows, const Table &shape, Files &files) {
  Table table{shape.name, shape.columns, {}};
  if (!rows.is_array()) throw std::runtime_error("table " + shape.name + " is not an array");
  std::size_t number = 0;
  for (const auto &object : rows) table.rows.push_back(row_from_json(object, shape, files, ++number));
  return table;
}

}  // namespace stats
