// JSON output (-T json): an array with one object per packet,
// {"number", "columns": {"protocol", "info", "number", "time", "source",
// "destination", "length"}, "tree": [NODE...]}; a column the input does not
// have (a hex payload's time, addresses, length) is null.
// With the packet's bytes asked for (-x), "raw": "HEX" follows the tree (two
// lower-case digits a byte).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "columns.h"
#include "packet.h"
#include "sink.h"

namespace output {

// Each byte 0xNN becomes U+00NN, so any packet byte survives as valid UTF-8.
void append_json_string(std::string_view bytes, std::string &out);
// For texts that are usually UTF-8 already (file names, the statistics'
// cells): valid UTF-8 sequences stay as they are, and each byte that is not
// part of one becomes U+00NN, so the document is valid UTF-8 whatever the
// bytes. Reading it back gives the same text again.
void append_json_string_keeping_utf8(std::string_view bytes, std::string &out);
// The length of the valid UTF-8 sequence at the start of `bytes` (RFC 3629:
// no overlong forms, no surrogates, nothing above U+10FFFF); 0 when none.
std::size_t utf8_sequence_length(std::string_view bytes);

// A packet's JSON is written through a raw cursor into one buffer: room for
// the most a node can take is made once per node, texts are rendered in
// place and escaped only when they hold a byte that needs it.
class JsonWriter {
 public:
  // array: the packets of one array. fragments: every packet is written with
  // the comma that joins it to the one before, for a stream writer's
  // formatted_packets() (see Printer).
  enum class Packets { array, fragments };
  explicit JsonWriter(Sink &sink, Packets packets = Packets::array)
      : sink_(sink), first_(packets == Packets::array) {}
  // Whole packets are kept in the writer's buffer and handed to the sink in
  // blocks of 64 KiB or more (copying each packet into the sink's buffer was
  // a fortieth of the run), and at end() and flush().
  void begin();  // "["
  // raw: the packet's bytes for a "raw" member, or null for none.
  void packet(const model::Packet &packet, const FrameSummary &facts, const ColumnValues &values,
              const uint8_t *raw = nullptr, std::size_t raw_length = 0);
  void text(std::string_view bytes);  // as they are, in order with the packets
  // Packets a fragments writer wrote, in order: the comma before the first
  // packet of the array is dropped.
  void formatted_packets(std::string_view bytes);
  void end();    // "]"
  void flush();

 private:
  // The cursor p, moved if the buffer had to grow for `size` more bytes.
  char *make_room(char *p, std::size_t size) {
    const std::size_t used = std::size_t(p - buffer_.data());
    return buffer_.size() - used >= size ? p : grow(used, size);
  }
  char *grow(std::size_t used, std::size_t size);
  void packet_written(char *end);
  char *put_nodes(char *p, const host_node *first);
  char *put_node(char *p, const host_node &node);
  // What each registered field contributes, worked out once (a field never
  // changes once registered): '{"field":NAME,"text":"' escaped, whether its
  // label and value texts are free of bytes to escape, and the most its own
  // rendering takes when they are, beyond the item's texts and bytes.
  struct FieldJson {
    std::string prefix;
    bool plain_texts = true;
    std::size_t plain_text_bound = 0;
  };
  const FieldJson &field_json(int32_t field) {
    const std::size_t slot = std::size_t(field);
    if (field < 0) return text_only_;
    if (slot < fields_.size() && !fields_[slot].prefix.empty()) return fields_[slot];
    return make_field_json(field);
  }
  const FieldJson &make_field_json(int32_t field);

  char *put_plain_item_text(char *p, const host_node &node, const FieldJson &field);
  char *put_escaped_item_text(char *p, const host_node &node, const FieldJson &field);
  bool item_text_is_plain(const host_node &node, const FieldJson &field);

  Sink &sink_;
  bool first_;
  std::vector<char> buffer_ = std::vector<char>(1 << 17);  // its size is the room
  std::size_t pending_ = 0;  // bytes at the start of buffer_ not yet handed on
  std::string scratch_;
  std::string time_;
  std::string messages_;  // the "messages" member of the columns
  std::vector<FieldJson> fields_;
  const FieldJson text_only_{"{\"field\":null,\"text\":\"", true, 0};
};

}  // namespace output
