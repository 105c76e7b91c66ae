// JSON output (-T json): an array with one object per packet,
// {"number", "columns": {"protocol", "info"}, "tree": [NODE...]}.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "packet.h"
#include "sink.h"

namespace output {

// Each byte 0xNN becomes U+00NN, so any packet byte survives as valid UTF-8.
void append_json_string(std::string_view bytes, std::string &out);

class JsonWriter {
 public:
  explicit JsonWriter(Sink &sink) : sink_(sink) {}
  void begin();  // "["
  void packet(const model::Packet &packet);
  void end();    // "]"

 private:
  void append_nodes(const host_node *first, std::string &out);
  void append_item_text_as_json(const host_node &node, std::string &out);
  // '{"field":NAME,"text":' for an item's field, escaped once per registered
  // field and kept (a field's name never changes once registered).
  const std::string &field_prefix(int32_t field);

  Sink &sink_;
  bool first_ = true;
  std::string scratch_;
  std::vector<std::string> field_prefixes_;
};

}  // namespace output
