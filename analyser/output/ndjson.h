// Bulk output for search engines and scripts (-T ndjson): one JSON object
// per line and frame, {"frame.number", "@timestamp", "col.*", FIELD...},
// each field flattened under its filter name (an array when it occurs more
// than once) and a value-table field's texts under NAME.text.
#pragma once

#include <string>
#include <vector>

#include "columns.h"
#include "packet.h"
#include "sink.h"

namespace output {

struct NdjsonOptions {
  // When set, each document follows the bulk API's action line
  // {"index":{"_index":NAME}}.
  std::string bulk_index;
};

class NdjsonWriter {
 public:
  NdjsonWriter(Sink &sink, NdjsonOptions options, const ColumnValues &values);
  void packet(const model::Packet &packet, const FrameSummary &facts);

 private:
  struct Name {
    std::string key;       // ,"NAME":
    std::string text_key;  // ,"NAME.text": ; empty without a value table
  };
  Sink &sink_;
  const ColumnValues &values_;
  std::string action_;  // the action line, or empty
  std::vector<Name> names_;
  std::vector<int32_t> name_of_field_;  // registry id -> names_ index, -1: not written
  std::vector<std::vector<const host_node *>> found_;  // by name, reused
  std::vector<int32_t> order_;  // names in the order of their first occurrence
  std::string text_;
};

// The index mapping of every document field: integers to long, flags to
// boolean, addresses to ip, capture times to date, other strings, byte
// blocks and value texts to keyword. Dotted names stay flat ("subobjects":
// false), since NAME and NAME.text are both fields.
void write_ndjson_mapping(Sink &sink);

}  // namespace output
