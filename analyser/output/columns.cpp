/*
 * Turns a frame's facts and its decoded packet into column texts. Names are first resolved to
 * Column values, a registered field becoming a list of ids, so the later steps switch on the kind
 * and look up no names. append gives the bare text of one column; append_summary_line strings the
 * columns together with blanks, padding and display escaping, and goes through append for the
 * kinds it does not read straight from the packet. It works in strings kept in the ColumnValues
 * object, so one object cannot build two lines at once.
 */
#include "columns.h"

#include "number_text.h"
#include "registry.h"
#include "text_tree.h"
#include "time_text.h"
#include "tree_walk.h"

namespace output {
namespace {

struct ColumnName {
  std::string_view name;
  ColumnKind kind;
};

// The names --columns takes; the first of each kind is its short name.
constexpr ColumnName COLUMN_NAMES[] = {
    {"no", ColumnKind::number},          {"number", ColumnKind::number},
    {"time", ColumnKind::time},          {"src", ColumnKind::source},
    {"source", ColumnKind::source},      {"dst", ColumnKind::destination},
    {"destination", ColumnKind::destination}, {"srcport", ColumnKind::source_port},
    {"dstport", ColumnKind::destination_port}, {"proto", ColumnKind::protocol},
    {"protocol", ColumnKind::protocol},  {"len", ColumnKind::length},
    {"length", ColumnKind::length},      {"info", ColumnKind::info},
    {"layer3", ColumnKind::layer3},
};

// The pseudo fields of field export.
constexpr ColumnName PSEUDO_FIELDS[] = {
    {"col.number", ColumnKind::number},   {"col.time", ColumnKind::time},
    {"col.src", ColumnKind::source},      {"col.dst", ColumnKind::destination},
    {"col.srcport", ColumnKind::source_port}, {"col.dstport", ColumnKind::destination_port},
    {"col.protocol", ColumnKind::protocol}, {"col.length", ColumnKind::length},
    {"col.info", ColumnKind::info},       {"col.layer3", ColumnKind::layer3},
};

void append_number(uint64_t value, std::string &out) { append_decimal_right(value, 0, out); }

// How the summary line pads each column; 0: not padded.
struct Layout {
  // A minimum: longer text is not cut to it and pushes the rest of the line to the right.
  std::size_t width;
  bool right;
};

Layout layout_of(ColumnKind kind, const FrameSummary &facts) {
  switch (kind) {
    case ColumnKind::number:
      return {6, true};
    case ColumnKind::time:
      // Without a time the column takes no width, so a hex payload's line has just the two
      // separating blanks between number and protocol.
      return {facts.has_time ? 12u : 0u, true};
    case ColumnKind::source:
    case ColumnKind::destination:
      return {15, false};
    case ColumnKind::source_port:
    case ColumnKind::destination_port:
      return {5, true};
    case ColumnKind::protocol:
      return {13, false};
    case ColumnKind::length:
      return {5, true};
    default:
      return {0, false};
  }
}

}  // namespace

// Scans the whole registry, so it belongs in option parsing rather than in per-frame work. An
// empty result is how callers recognise an unknown name.
std::vector<int32_t> fields_named(std::string_view filter_name) {
  const model::Registry &reg = model::registry();
  std::vector<int32_t> ids;
  for (std::size_t id = 0; id < reg.size(); ++id)
    if (reg.field(int32_t(id)).filter_name == filter_name) ids.push_back(int32_t(id));
  return ids;
}

std::optional<Column> find_pseudo_field(std::string_view name) {
  for (const ColumnName &c : PSEUDO_FIELDS)
    if (c.name == name) return Column{c.kind, std::string(name), {}};
  return std::nullopt;
}

// On failure `out` still holds the columns parsed before the bad name. An empty list, a doubled
// comma and a trailing comma all fail as an empty column name.
bool parse_column_list(std::string_view list, std::vector<Column> &out, std::string &error) {
  out.clear();
  while (true) {
    const std::size_t comma = list.find(',');
    // With no comma left, find gives npos and substr takes the whole rest.
    const std::string_view name = list.substr(0, comma);
    std::optional<Column> column = find_pseudo_field(name);
    // The test on column keeps the first match, so a built-in name wins over a registered field of
    // the same name.
    for (const ColumnName &c : COLUMN_NAMES)
      if (!column && c.name == name) column = Column{c.kind, std::string(name), {}};
    if (!column) {
      std::vector<int32_t> ids = fields_named(name);
      if (ids.empty()) {
        error = name.empty() ? std::string("an empty column name")
                             : std::string("\"").append(name).append("\" is neither a column nor a field");
        return false;
      }
      column = Column{ColumnKind::field, std::string(name), std::move(ids)};
    }
    out.push_back(std::move(*column));
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

// Returns a view of the packet's own text, not a copy, so it must not outlive that text. Info made
// up of blanks alone comes out empty.
std::string_view info_text(const model::Packet &packet) {
  std::string_view info = packet.columns.text[COLUMN_INFO];
  while (!info.empty() && info.back() == ' ') info.remove_suffix(1);
  return info;
}

std::vector<Column> default_columns(FrameOrigin origin) {
  std::vector<Column> columns;
  std::string unused;
  // Both lists use names from COLUMN_NAMES, so the parse cannot fail and its result and error are
  // dropped.
  parse_column_list(origin == FrameOrigin::captured ? "no,time,src,dst,proto,len,info,layer3" : "no,time,proto,info,layer3",
                    columns, unused);
  return columns;
}

ColumnValues::ColumnValues(TimeFormat time) : time_(time) {}

void ColumnValues::append_time(const FrameSummary &f, std::string &out) const {
  if (!f.has_time) return;
  switch (time_) {
    case TimeFormat::relative:
      out += model::time_difference_text(f.seconds, f.nanoseconds, f.first_seconds,
                                         f.first_nanoseconds);
      return;
    case TimeFormat::delta:
      out += model::time_difference_text(f.seconds, f.nanoseconds, f.previous_seconds,
                                         f.previous_nanoseconds);
      return;
    case TimeFormat::epoch:
      // The difference from zero seconds and nanoseconds is the time since the epoch itself.
      out += model::time_difference_text(f.seconds, f.nanoseconds, 0, 0);
      return;
    case TimeFormat::absolute:
    case TimeFormat::absolute_date:
      // The offset is asked for at this frame's own second, because a zone's offset can change in
      // the middle of a capture.
      out += model::clock_text(f.seconds, f.nanoseconds,
                               time_ == TimeFormat::absolute_date ? model::ClockForm::date_and_time
                                                                  : model::ClockForm::time_of_day,
                               model::local_utc_offset(f.seconds));
      return;
    case TimeFormat::utc:
    case TimeFormat::utc_date:
      out += model::clock_text(f.seconds, f.nanoseconds,
                               time_ == TimeFormat::utc_date ? model::ClockForm::date_and_time
                                                             : model::ClockForm::time_of_day);
      return;
  }
}

// Adds to `out` without clearing it. A missing value (no time, port or length -1) adds nothing,
// while port 0 is written as 0.
void ColumnValues::append(const Column &c, const model::Packet &packet, const FrameSummary &f,
                          std::string &out, Form form) const {
  switch (c.kind) {
    case ColumnKind::number:
      append_number(f.number, out);
      return;
    case ColumnKind::time:
      append_time(f, out);
      return;
    case ColumnKind::source:
    case ColumnKind::destination: {
      const bool source = c.kind == ColumnKind::source;
      out += source ? f.source : f.destination;
      const int32_t port = source ? f.source_port : f.destination_port;
      if (form == Form::display && port >= 0 && !f.source.empty() && f.source == f.destination) {
        out += ':';
        append_number(uint64_t(port), out);
      }
      return;
    }
    case ColumnKind::source_port:
    case ColumnKind::destination_port: {
      const int32_t port = c.kind == ColumnKind::source_port ? f.source_port : f.destination_port;
      if (port >= 0) append_number(uint64_t(port), out);
      return;
    }
    case ColumnKind::protocol:
      out += packet.columns.text[COLUMN_PROTOCOL];
      return;
    case ColumnKind::length:
      if (f.length >= 0) append_number(uint64_t(f.length), out);
      return;
    case ColumnKind::info:
      out += info_text(packet);
      return;
    case ColumnKind::layer3:
      append_layer3(packet, out);
      return;
    case ColumnKind::field: {
      bool first = true;
      // Nodes are the outer loop, so values come in tree order whichever id they match: ids {4, 9}
      // over nodes 9, 4, 9 give three values in that node order. A null root gives no text.
      model::for_each_node(packet.root, [&](const host_node *n) {
        for (int32_t id : c.fields) {
          if (n->field != id) continue;
          if (!first) out += ',';
          first = false;
          append_value_text(*n, ValueStyle::number, out);
        }
      });
      return;
    }
  }
}

// One blank between columns, and none before an empty last column, so that a
// frame without layer 3 content keeps the line it always had. Texts that
// come as they are (the packet's columns, addresses) are written straight
// into the line, the others through one reused string.
void ColumnValues::append_summary_line(const std::vector<Column> &columns,
                                       const model::Packet &packet, const FrameSummary &facts,
                                       std::string &out) {
  // `shown` may point into this string, so each column must be written to `out` before the next
  // pass clears it.
  std::string &text = line_text_;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Column &column = columns[i];
    // Pairing info with layer 3 moves i on by one. The blank before the column depends on where it
    // began, the test for the last column on where it ended.
    const std::size_t index = i;
    const Layout layout = layout_of(column.kind, facts);
    std::string_view shown;
    std::size_t limit = MAX_LINE_DISPLAY;
    bool plain = false;  // digits or an address the analyser wrote
    text.clear();
    switch (column.kind) {
      case ColumnKind::protocol:
        shown = packet.columns.text[COLUMN_PROTOCOL];
        break;
      case ColumnKind::info:
        shown = packet.columns.text[COLUMN_INFO];
        // Info has its own limit in place of MAX_LINE_DISPLAY, and it covers the paired text as
        // well.
        limit = 4096;
        // Info then layer 3 of a frame of several messages: the two message by
        // message, so that each layer 3 text stands beside its message.
        if (i + 1 < columns.size() && columns[i + 1].kind == ColumnKind::layer3 &&
            append_info_paired(packet, text, layer3_texts_, layer3_text_)) {
          // The paired text already holds the layer 3 texts, so the next column is skipped or they
          // would appear twice.
          shown = text;
          ++i;
        }
        break;
      default:
        append(column, packet, facts, text, Form::display);
        shown = text;
        plain = column.kind != ColumnKind::layer3 && column.kind != ColumnKind::field;
    }
    const bool last = i + 1 == columns.size();
    if (index > 0 && !(last && shown.empty())) out += ' ';
    const std::size_t at = out.size();
    // Padding goes in front, so it must be known before the text is written. The size of `shown`
    // will do because the right-aligned kinds are all plain and are copied unchanged: frame 42
    // gets four blanks to fill six places.
    if (layout.right && shown.size() < layout.width) out.append(layout.width - shown.size(), ' ');
    if (plain)
      out += shown;
    else
      append_display(shown, out, limit);
    // Escaping can change the length, so left-aligned columns are padded by the bytes that reached
    // `out`, not by the size of `shown`. Four bytes of protocol get nine blanks to fill 13.
    const std::size_t written = out.size() - at;
    if (!layout.right && written < layout.width) out.append(layout.width - written, ' ');
  }
  out += '\n';
}

}  // namespace output
