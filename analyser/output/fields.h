// Field export (-T fields): one line per frame with the values of the chosen
// fields and columns, in the order given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "columns.h"
#include "item_text.h"
#include "packet.h"
#include "sink.h"

namespace output {

struct FieldsOptions {
  std::vector<Column> columns;  // fields and col.* pseudo fields, resolved
  bool header = false;          // a first line with the names
  char separator = '\t';
  char quote = 0;  // '"', '\'' or 0 for none
  // Which occurrences of a field: 0 all, -1 the last, N the Nth (1 the first).
  int32_t occurrence = 0;
  char aggregator = ',';  // between occurrences
  // Tabs, line ends, backslashes and control bytes as \t \n \r \\ \xNN.
  // Unset: on without quotes, off with them (quoted texts go out exactly,
  // as RFC 4180 has them).
  enum class Escape { unset, on, off } escape = Escape::unset;
  ValueStyle values = ValueStyle::number;
};

// Resolves a -e name: a col.* pseudo field or every registered field of that
// filter name. False, with `error` naming it, when there is neither.
bool resolve_export_field(const std::string &name, Column &out, std::string &error);

// Values go out as the tree shows them without the label (in the style
// chosen); bytes beyond ASCII as U+00NN, so the output stays valid UTF-8.
// A field absent from a frame is an empty value without quotes; present
// values are quoted (inner quotes doubled) when a quote is set, and records
// then end with CRLF, so that separator ',' and quote '"' give RFC 4180 CSV.
class FieldsWriter {
 public:
  FieldsWriter(Sink &sink, FieldsOptions options, const ColumnValues &columns);
  void begin();  // the header line, when asked for
  void packet(const model::Packet &packet, const FrameSummary &facts);

 private:
  void put_value(std::string_view text);
  void end_record();

  Sink &sink_;
  FieldsOptions options_;
  const ColumnValues &values_;
  bool escape_;
  // For each registry id, the export columns that take it, and each column's
  // occurrences in tree order, reused from frame to frame.
  std::vector<std::vector<uint32_t>> columns_of_field_;
  std::vector<std::vector<const host_node *>> occurrences_;
  std::string text_;
};

}  // namespace output
