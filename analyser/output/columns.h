// The columns of a frame, one model behind the summary line, the col.* pseudo
// fields of field export, the JSON "columns" object and NDJSON: number,
// time, source, destination, ports, protocol, length, info, the layer 3
// column, and any registered field as a column.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "item_text.h"
#include "packet.h"
#include "v5ua_view.h"

namespace output {

// What a frame's columns are made of besides the packet: whoever reads the
// frame fills it (the capture reader, the hex payload reader).
struct FrameSummary {
  uint64_t number = 0;
  bool has_time = false;  // hex payloads have none
  int64_t seconds = 0;    // capture time
  uint32_t nanoseconds = 0;
  int64_t first_seconds = 0;  // the capture's first frame
  uint32_t first_nanoseconds = 0;
  int64_t previous_seconds = 0;  // the frame read before this one (itself for the first)
  uint32_t previous_nanoseconds = 0;
  std::string_view source;
  std::string_view destination;
  int32_t source_port = -1;  // SCTP or UDP; -1: none
  int32_t destination_port = -1;
  int64_t length = -1;  // on the wire; -1: none
};

// The time column: relative to the first frame, local time of day, local
// date and time, delta to the previous frame, seconds since the epoch, UTC
// time of day, UTC date and time.
enum class TimeFormat { relative, absolute, absolute_date, delta, epoch, utc, utc_date };

enum class ColumnKind : uint8_t {
  number,
  time,
  source,
  destination,
  source_port,
  destination_port,
  protocol,
  length,
  info,
  layer3,
  field
};

// Columns whose text is a number (ports, length, the frame number): JSON
// writers and stores keep them as numbers.
constexpr bool is_numeric(ColumnKind kind) {
  return kind == ColumnKind::number || kind == ColumnKind::source_port ||
         kind == ColumnKind::destination_port || kind == ColumnKind::length;
}

struct Column {
  ColumnKind kind = ColumnKind::field;
  std::string name;            // as the user wrote it
  std::vector<int32_t> fields;  // kind field: every registered field of that filter name
};

// Every registered field with that filter name, in registration order (a
// name may have several descriptors, e.g. a table for each message layout).
std::vector<int32_t> fields_named(std::string_view filter_name);

// A pseudo field of field export: col.number, col.time, col.src, col.dst,
// col.srcport, col.dstport, col.protocol, col.length, col.info, col.layer3.
std::optional<Column> find_pseudo_field(std::string_view name);

// A summary column by name: no, time, src, dst, srcport, dstport, proto,
// len, info, layer3 (a few long forms too, and the col.* names), or any
// registered field. Parses "no,time,src,..." into `out`; on an unknown name
// returns false with `error` naming it.
bool parse_column_list(std::string_view list, std::vector<Column> &out, std::string &error);

// The info column without the blank decoders leave at its end: what field
// export, NDJSON, the store and the report show (JSON's columns.info keeps
// the decoder's text, and so does the summary line, whose layer 3 column
// follows it).
std::string_view info_text(const model::Packet &packet);

// Where a frame's bytes came from: a capture, or a payload given as hex.
enum class FrameOrigin { captured, hex_payload };

// no,time,src,dst,proto,len,info,layer3 for captured frames, no,time,proto,
// info,layer3 for hex payloads: the lines as they always were, and the
// layer 3 column after the info.
std::vector<Column> default_columns(FrameOrigin origin);

// The layer 3 column's texts by message type, worked out once from the value
// tables: what a summary line of every frame would look up again.
struct Layer3Names {
  static constexpr uint32_t TYPES = 256;
  explicit Layer3Names(const v5ua_view::Fields &fields);
  std::array<std::string, TYPES> v5;  // "PSTN Signal", "Link Control", "Layer3 0x7f"
  // " port ", " ref ", " address " (outside the groups); "" where the group has none.
  std::array<std::string, TYPES> v5_address;
  std::array<std::string, TYPES> q931;  // "Q.931 SETUP"
  // For a message type past the tables.
  int32_t l3_msg_type_field, q931_message_type_field;
};

// Works out column texts; holds what a run keeps (field ids, the time
// format). Made once the plug-ins are loaded.
class ColumnValues {
 public:
  explicit ColumnValues(TimeFormat time = TimeFormat::relative);

  // plain: the column's text as exported. display: the summary line's form,
  // where a source and destination with the same address show address:port.
  enum class Form { plain, display };
  // The column's text, unescaped, appended to out. A field column joins its
  // occurrences with ','.
  void append(const Column &column, const model::Packet &packet, const FrameSummary &facts,
              std::string &out, Form form = Form::plain) const;
  void append_time(const FrameSummary &facts, std::string &out) const;
  // For each V5UA data message of the frame, the layer 3 protocol, message
  // and address ("PSTN Signal port 17", "BCC Allocation ref 5"), or the
  // Q.931 message and call reference; " | " between messages.
  // Where the frame's messages name different interfaces, each text names
  // its interface too ("PSTN Signal port 7 if 112 | PSTN Signal port 7 if 304").
  void append_layer3(const host_node *root, std::string &out) const;
  // The same from the values recorded without a tree (Packet::recording).
  void append_layer3(const std::vector<model::RecordedValue> &values, std::string &out) const;
  // From whichever of the two the packet has.
  void append_layer3(const model::Packet &packet, std::string &out) const;
  // For each user message of the frame, in order: its info as the decoder
  // set it, and its layer 3 text ("" for none).
  void for_each_message_text(
      const model::Packet &packet,
      const std::function<void(std::string_view info, std::string_view layer3)> &visit) const;
  // The info and layer 3 columns of a frame that bundles several messages,
  // message by message: "Data request  PSTN Signal port 7 | ASP up ". False,
  // and nothing written, for a frame of one message or none, or without a tree.
  bool append_info_paired(const model::Packet &packet, std::string &out) const;

  // The whole summary line, with its newline, columns padded as they always
  // were; texts escaped for the terminal.
  void append_summary_line(const std::vector<Column> &columns, const model::Packet &packet,
                           const FrameSummary &facts, std::string &out);

  // Whether a column needs the decoded tree.
  static bool needs_tree(const Column &column) {
    return column.kind == ColumnKind::layer3 || column.kind == ColumnKind::field;
  }
  // Whether the values recorded without a tree will do for the column
  // (FrameDecoder::record_only): the layer 3 column reads its fields in
  // order only.
  static bool reads_recorded_values(const Column &column) {
    return column.kind != ColumnKind::field;
  }
  // The fields a column reads from the tree (none for the others), added to
  // `out`: a tree that keeps only these items gives the same text.
  void add_fields_read(const Column &column, std::vector<int32_t> &out) const;

 private:
  TimeFormat time_;
  std::string line_text_;    // reused by append_summary_line
  // The same, for the messages' layer 3 texts.
  std::string layer3_texts_, layer3_text_;
  // append_info_paired with the strings the layer 3 texts are made in.
  bool append_info_paired(const model::Packet &packet, std::string &out, std::string &texts,
                          std::string &layer3) const;
  // (the interface identifier: to name it where a frame has several)
  v5ua_view::Reader layer3_reader_{{v5ua_view::Field::link, v5ua_view::Field::channel,
                                    v5ua_view::Field::text_interface, v5ua_view::Field::l3_msg_type,
                                    v5ua_view::Field::l3_address_high,
                                    v5ua_view::Field::l3_address_low,
                                    v5ua_view::Field::q931_msg_type, v5ua_view::Field::call_ref}};
  Layer3Names layer3_names_{layer3_reader_.fields()};
};

}  // namespace output
