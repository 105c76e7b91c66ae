// The terminal view's screens as plain functions from the model to lines:
// the dialog list, the ladder of one or more dialogs, a message's decoded
// tree, the keys, and the two lines at the bottom (the filter and what just
// happened). Each returns exactly `height` lines of at most `width` columns;
// the terminal only paints them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "dialogs.h"

namespace tui {

enum class Style : uint8_t { normal, title, header, selected, error, warning, note, dim };

struct Line {
  std::string text;  // UTF-8 when the glyphs are
  Style style = Style::normal;
};

// The line drawing characters: box drawing where the terminal takes UTF-8,
// ASCII elsewhere.
struct Glyphs {
  const char *horizontal, *vertical, *right_head, *left_head;
};
enum class Charset : uint8_t { utf8, ascii };
Glyphs glyphs_for(Charset charset);

// Display columns of a UTF-8 text (one per code point: the view writes no
// wide characters of its own).
std::size_t columns_of(const std::string &text);
// Cut to at most `width` columns and padded with blanks to exactly `width`.
std::string fit(const std::string &text, std::size_t width);

// Capture time since the first message, "12.000800".
std::string relative_time(const DialogTable &table, int64_t seconds, uint32_t nanoseconds);

enum class Column : uint8_t { kind, key, first, last, messages, state, findings, count };
const char *column_name(Column c);
struct Sort {
  Column column = Column::first;
  bool descending = false;
};

// What the header says beside the table's counts.
struct Header {
  bool live = false;
  uint64_t captured = 0, dropped = 0;  // live capture's counts
  bool reading = false;                // frames still coming
  bool filtering = false;              // a filter is being applied
};

// The dialogs the filter leaves (all without one), in the sort's order.
std::vector<uint64_t> list_order(const DialogTable &table, Sort sort);

struct ListState {
  Sort sort;
  std::size_t cursor = 0;  // into the order
  std::size_t top = 0;     // first row shown
  std::set<uint64_t> marked;
};

std::vector<Line> list_screen(const DialogTable &table, const std::vector<uint64_t> &order,
                              ListState &state, const Header &header, std::size_t width,
                              std::size_t height);

// One arrow of a ladder: message `index` of dialog `serial`.
struct LadderRow {
  uint64_t serial;
  std::size_t index;
};
// The messages of the dialogs that the filter leaves, in frame order.
std::vector<LadderRow> ladder_rows(const DialogTable &table, const std::vector<uint64_t> &dialogs);

struct LadderState {
  std::vector<uint64_t> dialogs;
  std::size_t cursor = 0, top = 0;
};

std::vector<Line> ladder_screen(const DialogTable &table, const std::vector<LadderRow> &rows,
                                LadderState &state, const Glyphs &glyphs, std::size_t width,
                                std::size_t height);

// A message's decoded tree and bytes (or why they cannot be shown).
struct DetailState {
  std::string title;
  std::vector<std::string> lines;
  std::size_t top = 0;
};
std::vector<Line> detail_screen(DetailState &state, std::size_t width, std::size_t height);

std::vector<Line> help_screen(std::size_t width, std::size_t height);

// The bottom two lines: the filter being typed or in force (with a caret
// under an error's column), a prompt, or what just happened, and the keys.
struct Footer {
  std::string filter;
  bool editing_filter = false;
  int error_column = 0;  // 1-based; 0: the filter compiles
  std::string error;
  std::string prompt;    // a question being answered (the save file), with its answer
  std::string status;    // what just happened
};
std::vector<Line> footer_lines(const Footer &footer, std::size_t width);

}  // namespace tui
