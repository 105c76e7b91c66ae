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
// fragments: each packet formatted on its own, taken by take() and put back
// together in order by a stream printer's put_formatted(); how a decoding
// thread formats while another writes.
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
  // fragments: what packet() wrote since the last call, appended to `out`.
  void take(std::string &out);
  // stream: one packet as a fragments printer with the same options wrote it.
  void put_formatted(std::string_view packet);

 private:
  PrintOptions options_;
  PrintRole role_;
  Sink sink_;
  JsonWriter json_;
  bool finished_ = false;
};

}  // namespace output
