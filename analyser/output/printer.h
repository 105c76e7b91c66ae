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
};

// The summary line's leading columns, filled by whoever knows them (frame
// time, addresses, length); the printer adds protocol and info.
struct SummaryPrefix {
  std::string text;
  int64_t length = -1;  // the frame's length, shown after the protocol; -1: none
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

  bool wants_tree() const { return options_.format != Format::summary; }
  const PrintOptions &options() const { return options_; }
  // data/length: the bytes shown by the hex dump.
  void packet(const model::Packet &packet, const SummaryPrefix &prefix, const uint8_t *data,
              std::size_t length);
  void finish();
  // Everything written so far out to the stream.
  void flush();
  // fragments: packet() appended to `out`.
  void packet_to(std::string &out, const model::Packet &packet, const SummaryPrefix &prefix,
                 const uint8_t *data, std::size_t length);
  // stream: packets as a fragments printer with the same options wrote them.
  void put_formatted(std::string_view packets);

 private:
  PrintOptions options_;
  PrintRole role_;
  Sink sink_;
  JsonWriter json_;
  bool finished_ = false;
};

}  // namespace output
