// JSON output (-T json): an array with one object per packet,
// {"number", "columns": {"protocol", "info"}, "tree": [NODE...]}.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
  Sink &sink_;
  bool first_ = true;
  std::string scratch_;
};

}  // namespace output
