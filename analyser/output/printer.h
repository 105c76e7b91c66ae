// Writes each decoded packet in the format the user chose.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "columns.h"
#include "fields.h"
#include "json.h"
#include "ndjson.h"
#include "packet.h"
#include "sink.h"

namespace output {

enum class Format { summary, tree, json, fields, ndjson };

struct PrintOptions {
  Format format = Format::summary;
  bool hex_dump = false;
  // The summary line's columns; empty: the default ones for the input.
  std::vector<Column> columns;
  TimeFormat time = TimeFormat::relative;
  FieldsOptions fields;  // Format::fields
  NdjsonOptions ndjson;  // Format::ndjson
  bool quiet = false;    // no per-packet output at all (-q)
  std::vector<int32_t> only_protocols;  // Format::tree: only these protocols' items (-O); empty: all
};

// stream: the output itself (a JSON array's brackets and commas included).
// fragments: packets formatted into strings by packet_to(), put together in
// order by a stream printer's put_formatted(); how a decoding thread formats
// while another writes.
enum class PrintRole { stream, fragments };

class Printer {
 public:
  Printer(std::FILE *stream, PrintOptions options, PrintRole role = PrintRole::stream);
  ~Printer();

  // Whether decoders must build the tree: for every format but the summary,
  // and for a summary with a column taken from the tree.
  bool wants_tree() const { return wants_tree_; }
  // Whether that tree needs its item texts: only -V and JSON show them; the
  // columns, field export and NDJSON read values alone.
  bool wants_texts() const {
    return !options_.quiet && (options_.format == Format::tree || options_.format == Format::json);
  }
  // Whether the output reads every item (-V, JSON, NDJSON); otherwise it
  // reads only fields_read(), and a tree of just those items will do.
  bool reads_whole_tree() const {
    return wants_texts() || (!options_.quiet && options_.format == Format::ndjson);
  }
  std::vector<int32_t> fields_read() const;
  // Whether the values of fields_read() recorded in order, without a tree,
  // will do for every column it prints (pipeline::Settings::record_kept_values).
  bool reads_recorded_values() const;
  const PrintOptions &options() const { return options_; }
  // data/length: the bytes shown by the hex dump.
  void packet(const model::Packet &packet, const FrameSummary &facts, const uint8_t *data,
              std::size_t length);
  void finish();
  // Everything written so far out to the stream.
  void flush();
  // The errno of the first write to the stream that failed (0: none).
  int write_error() const { return sink_.error(); }
  // fragments: packet() appended to `out`.
  void packet_to(std::string &out, const model::Packet &packet, const FrameSummary &facts,
                 const uint8_t *data, std::size_t length);
  // stream: packets as a fragments printer with the same options wrote them.
  void put_formatted(std::string_view packets);

 private:
  const std::vector<Column> &columns_for(const FrameSummary &facts) const;

  PrintOptions options_;
  PrintRole role_;
  Sink sink_;
  ColumnValues values_;
  JsonWriter json_;
  std::optional<FieldsWriter> fields_;
  std::optional<NdjsonWriter> ndjson_;
  std::vector<Column> captured_columns_, payload_columns_;
  bool wants_tree_ = true;
  bool finished_ = false;
};

}  // namespace output
