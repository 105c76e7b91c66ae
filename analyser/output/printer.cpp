/*
 * Routes each packet to the writer for the chosen format, with all of them filling one sink. A
 * stream printer owns the output from the opening text in the constructor to the closing text in
 * finish(); a fragments printer only fills strings through packet_to(), which a stream printer
 * then takes in through put_formatted().
 */
#include "printer.h"

#include <algorithm>
#include <cstdio>

#include "text_tree.h"

namespace output {

// The time format is read from options_, since options has been moved from by then; options_ and
// sink_ must therefore stay declared before the members built from them.
Printer::Printer(std::FILE *stream, PrintOptions options, PrintRole role)
    : options_(std::move(options)), role_(role),
      sink_(role == PrintRole::stream ? stream : nullptr,
            role == PrintRole::fragments ? Unwritten::kept : Unwritten::dropped),
      values_(options_.time),
      json_(sink_, role == PrintRole::fragments ? JsonWriter::Packets::fragments
                                                : JsonWriter::Packets::array) {
  if (options_.columns.empty()) {
    captured_columns_ = default_columns(FrameOrigin::captured);
    payload_columns_ = default_columns(FrameOrigin::hex_payload);
  } else {
    captured_columns_ = payload_columns_ = options_.columns;
  }
  // Returns before fields_ and ndjson_ are created, so packet() has to test quiet before it
  // touches them.
  if (options_.quiet) {  // -q: nothing per packet, no document around them
    wants_tree_ = false;
    return;
  }
  // Fragments carry packets only: the stream printer writes what comes
  // before and after them.
  const bool stream_role = role_ == PrintRole::stream;
  switch (options_.format) {
    case Format::json:
      if (stream_role) json_.begin();
      break;
    case Format::fields:
      fields_.emplace(sink_, options_.fields, values_);
      if (stream_role) fields_->begin();
      break;
    case Format::ndjson:
      ndjson_.emplace(sink_, options_.ndjson, values_);
      break;
    case Format::summary:
      // wants_tree_ starts out true; among the formats, only a summary without tree columns lowers
      // it.
      wants_tree_ = std::any_of(captured_columns_.begin(), captured_columns_.end(),
                                ColumnValues::needs_tree);
      break;
    case Format::tree:
      break;
  }
}

Printer::~Printer() { finish(); }

bool Printer::reads_recorded_values() const {
  if (options_.quiet || options_.format != Format::summary || !wants_tree_) return false;
  // Both column sets must qualify, because the choice between them is made per packet.
  for (const std::vector<Column> *columns : {&captured_columns_, &payload_columns_})
    if (!std::all_of(columns->begin(), columns->end(), ColumnValues::reads_recorded_values))
      return false;
  return true;
}

// For formats that read the whole tree this list is not the full answer; reads_whole_tree() tells
// the two cases apart.
std::vector<int32_t> Printer::fields_read() const {
  std::vector<int32_t> fields;
  if (options_.quiet) return fields;
  auto add = [&](const std::vector<Column> &columns) {
    for (const Column &column : columns) values_.add_fields_read(column, fields);
  };
  if (options_.format == Format::fields) {
    add(options_.fields.columns);
  } else {
    add(captured_columns_);
    add(payload_columns_);
  }
  return fields;
}

const std::vector<Column> &Printer::columns_for(const FrameSummary &facts) const {
  return facts.has_time ? captured_columns_ : payload_columns_;
}

void Printer::packet(const model::Packet &packet, const FrameSummary &facts, const uint8_t *data,
                     std::size_t length) {
  if (options_.quiet) return;
  switch (options_.format) {
    case Format::json:
      static constexpr uint8_t NO_BYTES[1] = {0};
      // A null pointer means no hex dump was asked for, so a packet with null data passes NO_BYTES
      // instead.
      json_.packet(packet, facts, values_,
                   options_.hex_dump ? (data ? data : NO_BYTES) : nullptr, length);
      sink_.maybe_flush();
      return;
    case Format::fields:
      fields_->packet(packet, facts);
      return;
    case Format::ndjson:
      ndjson_->packet(packet, facts);
      return;
    case Format::tree:
    case Format::summary:
      values_.append_summary_line(columns_for(facts), packet, facts, sink_.buffer());
      if (options_.format == Format::tree) write_tree(packet.root, sink_, options_.only_protocols);
      break;
  }
  if (options_.hex_dump) write_hex_dump(data, length, sink_);
  // A blank line ends multi-line output; a bare summary stays at one line per packet.
  if (options_.format == Format::tree || options_.hex_dump) sink_.put('\n');
  sink_.maybe_flush();
}

void Printer::packet_to(std::string &out, const model::Packet &packet, const FrameSummary &facts,
                        const uint8_t *data, std::size_t length) {
  // The sink appends to what `out` holds: swapped in and back, no copy.
  sink_.buffer().swap(out);
  this->packet(packet, facts, data, length);
  // Must come before the swap back, so that anything json_ still hands over lands in this packet's
  // string.
  json_.flush();
  sink_.buffer().swap(out);
}

// JSON packets go through json_, which looks after the array around them; other formats are simply
// joined end to end.
void Printer::put_formatted(std::string_view packets) {
  if (options_.format == Format::json)
    json_.formatted_packets(packets);
  else
    sink_.put_block(packets);
}

void Printer::flush() {
  json_.flush();
  sink_.flush();
}

// Runs once, so an explicit call followed by the destructor does not close the JSON array twice.
void Printer::finish() {
  if (finished_) return;
  finished_ = true;
  if (role_ == PrintRole::fragments) return;
  if (options_.format == Format::json && !options_.quiet) json_.end();
  sink_.flush();
}

}  // namespace output
