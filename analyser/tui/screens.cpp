/*
 * Turns the dialog table and the view's state into styled lines of text, without touching the
 * terminal. list_order filters and sorts the dialogs into serials, which list_screen looks up
 * again and lays out in columns; ladder_rows merges the messages of the chosen dialogs, and
 * ladder_screen draws them as arrows between lanes. The list, ladder and detail screens write the
 * corrected cursor or top row back into the caller's state, so a caller may leave these past the
 * end. The rows given to ladder_screen must come from the table as it stands, because it looks
 * them up without a check.
 */
#include "screens.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdio>

namespace tui {
namespace {

// The list's columns, in order, with their widths; the key takes what is left.
enum class Align : uint8_t { left, right };
struct ColumnLayout {
  Column column;
  std::size_t width;
  Align align;
};
// The heading, the cells and the sum of widths all walk this table, so they agree on the order. A
// column added here also needs a case in cell and sort_key and a name in column_name.
constexpr ColumnLayout list_columns[] = {
    {Column::kind, 10, Align::left},      {Column::key, 0, Align::left},
    {Column::first, 10, Align::right},    {Column::last, 10, Align::right},
    {Column::messages, 5, Align::right},  {Column::state, 12, Align::left},
    {Column::findings, 6, Align::right},
};
// On a screen too narrow for this the row is made wider than the screen, and fit cuts its right
// end.
constexpr std::size_t MIN_KEY_WIDTH = 10;

// Left cells and texts that are too long go through fit, which pads and cuts on the right; only a
// shorter right-aligned text gets its blanks in front. The test on n also keeps width - n from
// wrapping round.
std::string align(const std::string &text, std::size_t width, Align side) {
  const std::size_t n = columns_of(text);
  if (n >= width || side == Align::left) return fit(text, width);
  return std::string(width - n, ' ') + text;
}

// A count in the five columns of its cell: 123456 as "123k", 12345678 as "12M".
std::string count_text(uint64_t n) {
  // The limits keep the text within five characters up to 9999M: 99999 stays as it is, 100000
  // becomes "100k", 9999999 becomes "9999k" and 10000000 becomes "10M". The divisions round down.
  if (n < 100'000) return std::to_string(n);
  if (n < 10'000'000) return std::to_string(n / 1000) + "k";
  return std::to_string(n / 1'000'000) + "M";
}

// Errors, warnings and notes as "2/0/5", or a dash when all three are zero.
std::string findings_text(const uint32_t (&f)[3]) {
  if (!f[0] && !f[1] && !f[2]) return "-";
  return std::to_string(f[0]) + "/" + std::to_string(f[1]) + "/" + std::to_string(f[2]);
}

std::string cell(const DialogTable &t, const Dialog &d, Column c) {
  switch (c) {
    case Column::kind: return kind_name(d.key.kind);
    // Associations count from 0 in the key and from 1 on screen, so association 0 shows as "#1".
    case Column::key: return "#" + std::to_string(d.key.association + 1) + " " + key_text(d.key, t);
    case Column::first: return relative_time(t, d.first_seconds, d.first_nanoseconds);
    case Column::last:
      // back() must not be called on an empty vector, so a dialog without messages gets a dash.
      return d.messages.empty() ? "-"
                                : relative_time(t, d.messages.back().seconds, d.messages.back().nanoseconds);
    case Column::messages: return count_text(d.total_messages);
    case Column::state: return d.state;
    case Column::findings: return findings_text(d.findings);
    case Column::count: break;
  }
  return "";
}

// Needs one text for each entry of list_columns, in the same order, as cells[i] is read without a
// bounds check. A blank follows each cell, the last one too, which is why list_screen counts width
// + 1 per column.
std::string row_text(const std::vector<std::string> &cells, std::size_t key_width) {
  std::string text;
  for (std::size_t i = 0; i < std::size(list_columns); ++i) {
    const ColumnLayout &c = list_columns[i];
    text += align(cells[i], c.column == Column::key ? key_width : c.width, c.align);
    text += ' ';
  }
  return text;
}

// The gravest count decides, so one error outweighs many warnings. Notes alone leave the row
// normal.
Style row_style(const Dialog &d) {
  if (d.findings[0]) return Style::error;
  if (d.findings[1]) return Style::warning;
  return Style::normal;
}

// Takes a message's bit mask, where row_style takes counts. The lowest bit set wins: 6, a warning
// and a note, gives the warning style.
Style severity_style(uint8_t findings) {
  if (findings & 1) return Style::error;
  if (findings & 2) return Style::warning;
  if (findings & 4) return Style::note;
  return Style::normal;
}

// Keeps the cursor on screen: the rows top..top+rows-1 show.
void scroll(std::size_t &cursor, std::size_t &top, std::size_t count, std::size_t rows) {
  // The list may have shrunk since the last draw, so the cursor is brought into range first; the
  // steps below rely on that.
  if (count == 0) cursor = 0;
  else if (cursor >= count) cursor = count - 1;
  if (rows == 0) return;
  if (cursor < top) top = cursor;
  // With 20 rows, top at 0 and the cursor at 30, top becomes 11 and rows 11 to 30 show.
  if (cursor >= top + rows) top = cursor + 1 - rows;
  // Leaves no blank rows at the bottom while earlier entries could fill them: 50 entries on 20
  // rows hold top at 30 or less.
  if (top + rows > count) top = count > rows ? count - rows : 0;
}

// A dialog's place by a column: numbers, then a text (the state's), made
// once per dialog and sorted without allocating.
struct SortKey {
  // Places a column does not use stay equal in all its keys, so the comparison falls through to
  // the serial.
  std::array<int64_t, 4> numbers{};
  // Only the pointer is kept, so a key must not outlive the dialog it was made from.
  const char *text = "";
  uint64_t serial = 0;
};

// Turns one column into values that before can compare without knowing the column. The keys of one
// sort must all be made for the same column.
SortKey sort_key(const Dialog &d, Column c) {
  const MessageRef *last = d.messages.empty() ? nullptr : &d.messages.back();
  SortKey k;
  k.serial = d.serial;
  switch (c) {
    case Column::kind: k.numbers = {int64_t(d.key.kind), 0, 0, 0}; break;
    case Column::key:
      // Interface and a share one number, the interface in the upper 32 bits: interface 1 with a =
      // 5 gives 4294967301.
      k.numbers = {int64_t(d.key.kind), int64_t(d.key.association),
                   int64_t(uint64_t(d.key.interface) << 32 | d.key.a), int64_t(d.key.b)};
      break;
    case Column::first: k.numbers = {d.first_seconds, d.first_nanoseconds, 0, 0}; break;
    case Column::last: k.numbers = {last ? last->seconds : 0, last ? last->nanoseconds : 0, 0, 0}; break;
    case Column::messages: k.numbers = {int64_t(d.total_messages), 0, 0, 0}; break;
    case Column::state: k.text = d.state; break;
    // Errors weigh before warnings and warnings before notes, so 1/0/0 sorts above 0/9/9.
    case Column::findings: k.numbers = {d.findings[0], d.findings[1], d.findings[2], 0}; break;
    case Column::count: break;
  }
  return k;
}

// By the column's value (the other way when descending), then by creation.
bool before(const SortKey &a, const SortKey &b, const Sort &sort) {
  // Descending swaps the sides for the value only. The serials at the end are compared unswapped,
  // so ties stay in creation order both ways, and std::sort, which is not stable, still gives one
  // fixed result.
  const SortKey &x = sort.descending ? b : a, &y = sort.descending ? a : b;
  if (x.numbers != y.numbers) return x.numbers < y.numbers;
  if (const int c = std::strcmp(x.text, y.text)) return c < 0;
  return a.serial < b.serial;
}

// "ADDRESS:PORT-ADDRESS:PORT": the lower endpoint, then the other.
std::pair<std::string, std::string> endpoints(const std::string &association) {
  const std::size_t dash = association.find('-');
  // A name without a dash becomes the first side and "?" the second, so the caller still gets two
  // sides.
  if (dash == std::string::npos) return {association, "?"};
  return {association.substr(0, dash), association.substr(dash + 1)};
}

std::string time_delta(const MessageRef *before, const MessageRef &m) {
  if (!before) return "";
  // The sign is taken off before the division and printed apart, because -0.5 s has 0 whole
  // seconds and would lose it. Microseconds are cut, not rounded: 1999 ns gives "+0.000001".
  const expert::TimeNs ns =
      expert::time_ns(m.seconds, m.nanoseconds) - expert::time_ns(before->seconds, before->nanoseconds);
  const int64_t n = int64_t(ns < 0 ? -ns : ns);
  char text[48];
  std::snprintf(text, sizeof text, "%s%lld.%06lld", ns < 0 ? "-" : "+", (long long)(n / 1'000'000'000),
                (long long)(n / 1000 % 1'000'000));
  return text;
}

// Places `text` into the line of cells at column x (cells are one column each).
void put(std::vector<std::string> &cells, std::size_t x, const std::string &text) {
  std::size_t i = 0;
  for (std::size_t p = 0; p < text.size() && x + i < cells.size();) {
    std::size_t n = 1;
    const unsigned char c = static_cast<unsigned char>(text[p]);
    // The lead byte tells how many bytes the character has. The whole character goes into one
    // cell, so a cell's index stays its column and a later write cannot split a character.
    if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    else if (c >= 0xC0) n = 2;
    cells[x + i++] = text.substr(p, n);
    p += n;
  }
}

std::string join(const std::vector<std::string> &cells) {
  std::string s;
  for (const std::string &c : cells) s += c;
  return s;
}

}  // namespace

Glyphs glyphs_for(Charset charset) {
  // ladder_screen puts each glyph into a single cell, so each must be one column wide.
  if (charset == Charset::utf8) return {"\u2500", "\u2502", "\u25B6", "\u25C0"};
  return {"-", "|", ">", "<"};
}

std::size_t columns_of(const std::string &text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::string fit(const std::string &text, std::size_t width) {
  std::string out;
  std::size_t n = 0;
  for (std::size_t p = 0; p < text.size(); ++p) {
    const unsigned char c = static_cast<unsigned char>(text[p]);
    const bool starts = (c & 0xC0) != 0x80;
    // The cut is made only where a character starts, so the last one kept still gets its
    // continuation bytes.
    if (starts && n == width) break;
    n += starts;
    out += char(c);
  }
  out.append(width - n, ' ');
  return out;
}

std::string relative_time(const DialogTable &table, int64_t seconds, uint32_t nanoseconds) {
  // A time before the table's start comes out negative and is printed with a minus; 12 s and
  // 800300 ns after it gives "12.000800".
  const expert::TimeNs ns = expert::time_ns(seconds, nanoseconds) -
                           expert::time_ns(table.start_seconds(), table.start_nanoseconds());
  const int64_t n = int64_t(ns < 0 ? -ns : ns);
  char text[48];
  std::snprintf(text, sizeof text, "%s%lld.%06lld", ns < 0 ? "-" : "", (long long)(n / 1'000'000'000),
                (long long)(n / 1000 % 1'000'000));
  return text;
}

const char *column_name(Column c) {
  // Indexed by the value of Column, so the names must stay in the enum's order.
  static const char *const names[] = {"Kind", "Key", "First", "Last", "Msgs", "State", "E/W/N"};
  return c < Column::count ? names[std::size_t(c)] : "";
}

std::vector<uint64_t> list_order(const DialogTable &table, Sort sort) {
  // One key per dialog shown is made up front, so the sort compares small values and does not look
  // into the table again.
  std::vector<SortKey> shown;
  shown.reserve(table.dialogs().size());
  for (const auto &[serial, d] : table.dialogs())
    if (!table.filtered() || d.matched) shown.push_back(sort_key(d, sort.column));
  std::sort(shown.begin(), shown.end(),
            [&sort](const SortKey &a, const SortKey &b) { return before(a, b, sort); });
  std::vector<uint64_t> order;
  order.reserve(shown.size());
  for (const SortKey &k : shown) order.push_back(k.serial);
  return order;
}

std::vector<Line> list_screen(const DialogTable &table, const std::vector<uint64_t> &order,
                              ListState &state, const Header &header, std::size_t width,
                              std::size_t height) {
  std::vector<Line> lines;
  // What is still going on first, so that a narrow screen cuts counts only.
  std::string title = "v5ua-decode";
  if (header.reading) title += " reading";
  if (header.filtering) title += " filtering";
  title += "  frames " + std::to_string(table.frames()) + "  messages " + std::to_string(table.messages()) +
           "  dialogs " + std::to_string(table.dialogs().size());
  if (table.filtered()) title += " (" + std::to_string(order.size()) + " shown)";
  if (table.dropped()) title += "  dropped " + std::to_string(table.dropped());
  if (header.live)
    title += "  captured " + std::to_string(header.captured) + "  lost " + std::to_string(header.dropped);
  lines.push_back({fit(title, width), Style::title});

  // The widths add up to 53 and the blanks after them to 7, which with the mark makes 62. On 80
  // columns the key gets 18; on 70 it would get 8, is held at 10, and two columns are cut at the
  // right.
  std::size_t fixed = 2;  // the mark and its blank
  for (const ColumnLayout &c : list_columns) fixed += c.width + 1;
  const std::size_t key_width = std::max(MIN_KEY_WIDTH, width > fixed ? width - fixed : 0);
  std::vector<std::string> names;
  for (const ColumnLayout &c : list_columns) {
    std::string name = column_name(c.column);
    // With the arrow, "Msgs^" and "E/W/N^" just fill their 5 and 6 columns.
    if (c.column == state.sort.column) name += state.sort.descending ? "v" : "^";
    names.push_back(name);
  }
  lines.push_back({fit("  " + row_text(names, key_width), width), Style::header});

  const std::size_t rows = height > 2 ? height - 2 : 0;
  scroll(state.cursor, state.top, order.size(), rows);
  for (std::size_t i = state.top; i < order.size() && lines.size() < height; ++i) {
    const Dialog *d = table.find(order[i]);
    // A serial the table does not find is left out, and the next row moves up.
    if (!d) continue;
    std::vector<std::string> cells;
    for (const ColumnLayout &c : list_columns) cells.push_back(cell(table, *d, c.column));
    const std::string mark = state.marked.count(d->serial) ? "* " : "  ";
    lines.push_back({fit(mark + row_text(cells, key_width), width),
                     i == state.cursor ? Style::selected : row_style(*d)});
  }
  if (order.empty() && lines.size() < height)
    lines.push_back({fit(table.filtered() ? "  no dialog matches the filter" : "  no dialog yet", width),
                     Style::dim});
  while (lines.size() < height) lines.push_back({fit("", width), Style::normal});
  // The title and the heading are added whatever the height is, so a height of 1 has to be cut
  // back here.
  lines.resize(height);
  return lines;
}

std::vector<LadderRow> ladder_rows(const DialogTable &table, const std::vector<uint64_t> &dialogs) {
  std::vector<LadderRow> rows;
  for (uint64_t serial : dialogs) {
    const Dialog *d = table.find(serial);
    if (!d) continue;
    for (std::size_t i = 0; i < d->messages.size(); ++i)
      if (!table.filtered() || d->messages[i].matched) rows.push_back({serial, i});
  }
  // Messages of one frame are ordered by their position in it. The result of find is used
  // unchecked, since the loop above made rows only for dialogs it found.
  auto at = [&table](const LadderRow &r) {
    const MessageRef &m = table.find(r.serial)->messages[r.index];
    return std::pair{m.frame, m.position};
  };
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const LadderRow &a, const LadderRow &b) { return at(a) < at(b); });
  return rows;
}

std::vector<Line> ladder_screen(const DialogTable &table, const std::vector<LadderRow> &rows,
                                LadderState &state, const Glyphs &g, std::size_t width,
                                std::size_t height) {
  std::vector<Line> lines;
  // The sides: each association's two endpoints, in the order met.
  std::vector<std::string> sides;
  // Gives the lane number of an endpoint, adding it at the end when it is new. Associations that
  // share an endpoint thus share its lane.
  auto side = [&sides](const std::string &name) {
    auto it = std::find(sides.begin(), sides.end(), name);
    if (it != sides.end()) return std::size_t(it - sides.begin());
    sides.push_back(name);
    return sides.size() - 1;
  };
  std::string title = "Ladder:";
  for (uint64_t serial : state.dialogs) {
    const Dialog *d = table.find(serial);
    if (!d) continue;
    auto [low, high] = endpoints(table.association_name(d->key.association));
    // Both sides are entered before the lanes are placed. lane_x has no place for a side first met
    // while drawing, so the rows must belong to state.dialogs.
    side(low), side(high);
    title += std::string(" ") + kind_name(d->key.kind) + " " + key_text(d->key, table) + ";";
  }
  if (title.back() == ';') title.pop_back();
  title += "  (" + std::to_string(rows.size()) + " messages)";
  lines.push_back({fit(title, width), Style::title});

  constexpr std::size_t GUTTER = 24;  // mark, time and delta
  const std::size_t lanes_width = width > GUTTER + 4 ? width - GUTTER - 2 : 2;
  std::vector<std::size_t> lane_x;
  // At least two, so that n - 1 below is not zero and lane_x[1] exists even when no dialog was
  // found.
  const std::size_t n = std::max<std::size_t>(sides.size(), 2);
  // On 80 columns lanes_width is 54: two sides stand at columns 25 and 78, three at 25, 51 and 78.
  for (std::size_t i = 0; i < n; ++i) lane_x.push_back(GUTTER + 1 + i * (lanes_width - 1) / (n - 1));

  std::vector<std::string> heading(width, " ");
  put(heading, 1, "time");
  put(heading, 12, "delta");
  // Each side's name over its lane: the first starts there, the last ends
  // there, the others are centred on it.
  const std::size_t gap = lane_x[1] - lane_x[0];
  for (std::size_t i = 0; i < sides.size(); ++i) {
    const std::size_t x = lane_x[i];
    const std::string name = sides[i].substr(0, gap > 1 ? gap - 1 : 1);
    const std::size_t length = name.size();
    std::size_t at = x;
    // The last character stands on the lane: 21 characters on lane 78 start at 58.
    if (i > 0 && i + 1 == sides.size()) at = x + 1 >= length ? x + 1 - length : 0;
    else if (i > 0) at = x >= length / 2 ? x - length / 2 : 0;
    put(heading, at, name);
  }
  lines.push_back({join(heading), Style::header});

  const std::size_t body = height > 2 ? height - 2 : 0;
  scroll(state.cursor, state.top, rows.size(), body);
  for (std::size_t r = state.top; r < rows.size() && lines.size() < height; ++r) {
    const Dialog &d = *table.find(rows[r].serial);
    const MessageRef &m = d.messages[rows[r].index];
    // The row above may be of another dialog or scrolled off the screen; the delta is taken from
    // it all the same, so scrolling does not change it.
    const MessageRef *before = nullptr;
    if (r > 0) {
      const Dialog &p = *table.find(rows[r - 1].serial);
      before = &p.messages[rows[r - 1].index];
    }
    auto [low, high] = endpoints(table.association_name(d.key.association));
    std::size_t from = side(low), to = side(high);
    // The sides come as lower and other endpoint; a nonzero direction means the message goes from
    // the second to the first.
    if (m.direction) std::swap(from, to);
    std::vector<std::string> cells(width, " ");
    put(cells, 0, m.findings ? "!" : " ");
    put(cells, 1, relative_time(table, m.seconds, m.nanoseconds));
    put(cells, 12, time_delta(before, m));
    // Later writes cover earlier ones: the lanes first, then the arrow across the lanes between
    // its ends, then its head, then the name on top.
    for (std::size_t i = 0; i < sides.size(); ++i)
      if (lane_x[i] < width) cells[lane_x[i]] = g.vertical;
    const std::size_t a = std::min(lane_x[from], lane_x[to]), b = std::max(lane_x[from], lane_x[to]);
    for (std::size_t x = a + 1; x < b && x < width; ++x) cells[x] = g.horizontal;
    if (from < to && b - 1 < width) cells[b - 1] = g.right_head;
    if (from > to && a + 1 < width) cells[a + 1] = g.left_head;
    std::string name = message_name(m);
    // Five columns go to the two heads' places, the blanks round the name and the end lane. From
    // 25 to 78 this leaves 48, so a name of 10 with its blanks starts at 46. With no room the name
    // is left out.
    const std::size_t room = b - a > 5 ? b - a - 5 : 0;
    if (name.size() > room) name.resize(room);
    if (!name.empty()) put(cells, a + 2 + (room - name.size()) / 2, " " + name + " ");
    lines.push_back({join(cells), r == state.cursor ? Style::selected : severity_style(m.findings)});
  }
  if (rows.empty() && lines.size() < height) lines.push_back({fit("  no message matches the filter", width), Style::dim});
  while (lines.size() < height) lines.push_back({fit("", width), Style::normal});
  lines.resize(height);
  return lines;
}

std::vector<Line> detail_screen(DetailState &state, std::size_t width, std::size_t height) {
  std::vector<Line> lines;
  lines.push_back({fit(state.title, width), Style::title});
  const std::size_t body = height > 1 ? height - 1 : 0;
  // A top past the end goes back to the last full page: 100 lines on a body of 20 hold it at 80.
  // The End key relies on this.
  if (state.top + body > state.lines.size())
    state.top = state.lines.size() > body ? state.lines.size() - body : 0;
  for (std::size_t i = state.top; i < state.lines.size() && lines.size() < height; ++i)
    lines.push_back({fit(state.lines[i], width), Style::normal});
  while (lines.size() < height) lines.push_back({fit("", width), Style::normal});
  lines.resize(height);
  return lines;
}

std::vector<Line> help_screen(std::size_t width, std::size_t height) {
  // Has to be kept in step by hand with what Session::handle does. The first entry becomes the
  // title, and what does not fit the height is dropped.
  static const char *const keys[] = {
      "Keys",
      "  Up, Down, PgUp, PgDn, Home, End   move",
      "  Enter        the ladder of the marked dialogs (or of the selected one);",
      "               on an arrow: that message's decoded tree and bytes",
      "  Space        mark or unmark a dialog",
      "  1 .. 7       sort by that column (again: the other way); s: next column",
      "  / or F7      type a display filter, applied as you type; Enter keeps it,",
      "               Esc leaves it as it was, an empty filter shows everything",
      "  F2           save the marked dialogs' frames (or the selected one's) to pcapng",
      "  Esc, Left    back",
      "  ?            this help",
      "  q, Ctrl-C    leave",
  };
  std::vector<Line> lines;
  for (const char *k : keys)
    if (lines.size() < height) lines.push_back({fit(k, width), lines.empty() ? Style::title : Style::normal});
  while (lines.size() < height) lines.push_back({fit("", width), Style::normal});
  return lines;
}

// Gives exactly two lines, the number Session::draw keeps free. On the first a prompt goes before
// the filter, and the filter before the status.
std::vector<Line> footer_lines(const Footer &f, std::size_t width) {
  std::vector<Line> lines;
  const std::string label = "Filter: ";
  if (!f.prompt.empty()) {
    lines.push_back({fit(f.prompt, width), Style::title});
  } else if (f.editing_filter || !f.filter.empty()) {
    lines.push_back({fit(label + f.filter + (f.editing_filter ? "_" : ""), width),
                     f.error_column ? Style::error : Style::title});
  } else {
    lines.push_back({fit(f.status, width), Style::normal});
  }
  if (f.error_column && f.prompt.empty()) {
    // The caret under the column the error names, as the command line shows it.
    const std::size_t at = label.size() + std::size_t(f.error_column - 1);
    lines.push_back({fit(std::string(at, ' ') + "^ " + f.error, width), Style::error});
  } else if (!f.status.empty() && (f.editing_filter || !f.filter.empty() || !f.prompt.empty())) {
    // Reached only when the first line is taken by the filter or the prompt; otherwise the status
    // already stands there.
    lines.push_back({fit(f.status, width), Style::normal});
  } else {
    lines.push_back({fit("Enter ladder  Space mark  1-7 sort  / filter  F2 save  ? help  q quit", width),
                     Style::dim});
  }
  return lines;
}

}  // namespace tui
