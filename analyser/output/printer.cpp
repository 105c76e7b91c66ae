#include "printer.h"

#include <cstdio>

#include "number_text.h"
#include "text_tree.h"

namespace output {

Printer::Printer(std::FILE *stream, PrintOptions options, PrintRole role)
    : options_(options), role_(role), sink_(role == PrintRole::stream ? stream : nullptr),
      json_(sink_, role == PrintRole::fragments) {
  if (options_.format == Format::json && role_ == PrintRole::stream) json_.begin();
}

Printer::~Printer() { finish(); }

void Printer::packet(const model::Packet &packet, const SummaryPrefix &prefix,
                     const uint8_t *data, std::size_t length) {
  std::string &out = sink_.buffer();
  switch (options_.format) {
    case Format::json:
      json_.packet(packet);
      break;
    case Format::tree:
    case Format::summary: {
      out += prefix.text;
      const std::string &protocol = packet.columns.text[COLUMN_PROTOCOL];
      append_display(protocol, out);
      if (protocol.size() < 13) out.append(13 - protocol.size(), ' ');
      out += ' ';
      if (prefix.length >= 0) {
        append_decimal_right(static_cast<long long>(prefix.length), 5, out);
        out += ' ';
      }
      append_display(packet.columns.text[COLUMN_INFO], out, 4096);
      out += '\n';
      if (options_.format == Format::tree) write_tree(packet.root, sink_);
      break;
    }
  }
  if (options_.hex_dump && options_.format != Format::json) {
    write_hex_dump(data, length, sink_);
  }
  if (options_.format == Format::json && options_.hex_dump)
    json_.text("\n");
  else if (options_.format == Format::tree || options_.hex_dump)
    out += '\n';
  if (role_ == PrintRole::stream) sink_.maybe_flush();
}

void Printer::packet_to(std::string &out, const model::Packet &packet,
                        const SummaryPrefix &prefix, const uint8_t *data, std::size_t length) {
  // The sink appends to what `out` holds: swapped in and back, no copy.
  sink_.buffer().swap(out);
  this->packet(packet, prefix, data, length);
  json_.flush();
  sink_.buffer().swap(out);
}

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

void Printer::finish() {
  if (finished_) return;
  finished_ = true;
  if (role_ == PrintRole::fragments) return;
  if (options_.format == Format::json) json_.end();
  sink_.flush();
}

}  // namespace output
