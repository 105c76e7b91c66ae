// Writes each decoded packet in the format the user chose.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "json.h"
#include "packet.h"
#include "sink.h"

namespace output {

enum class Format { summary, tree, json };

struct PrintOptions {
  Format format = Format::summary;
  bool hex_dump = false;
  bool quiet = false;  // no per-packet output (-q)
};

// The summary line's leading columns, filled by whoever knows them (frame
// time, addresses, length); the printer adds protocol and info.
struct SummaryPrefix {
  std::string text;
  int64_t length = -1;  // the frame's length, shown after the protocol; -1: none
};

class Printer {
 public:
  Printer(std::FILE *stream, PrintOptions options);
  ~Printer();

  bool wants_tree() const { return !options_.quiet && options_.format != Format::summary; }
  // data/length: the bytes shown by the hex dump.
  void packet(const model::Packet &packet, const SummaryPrefix &prefix, const uint8_t *data,
              std::size_t length);
  void finish();
  // Everything written so far out to the stream.
  void flush();

 private:
  PrintOptions options_;
  Sink sink_;
  JsonWriter json_;
  bool finished_ = false;
};

}  // namespace output
