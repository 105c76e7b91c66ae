#include "hex_input.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "exit_status.h"
#include "filter.h"
#include "hex_payload.h"
#include "message_items.h"
#include "packet.h"
#include "registry.h"

namespace app {
namespace {

class PayloadDecoder {
 public:
  PayloadDecoder(output::Printer &printer, const filter::Filter *display_filter)
      : printer_(printer),
        handle_(model::registry().table("sctp.ppi").lookup(6)),
        filter_(display_filter) {
    packet_.render_texts = printer_.wants_texts();
    // The analyser's own message fields where something takes or names them,
    // as for captured frames.
    message_items_on_ = printer_.reads_whole_tree() || message_items_.any_of(printer_.fields_read()) ||
                        (filter_ && (message_items_.any_of(filter::fields_read(*filter_)) ||
                                     message_items_.names_protocol(filter::fields_read(*filter_))));
  }

  void decode(const std::vector<uint8_t> &bytes) {
    ++number_;
    packet_.begin(number_, printer_.wants_tree() || filter_);
    host_buffer *b = model::make_buffer(&packet_, bytes.data(), int32_t(bytes.size()));
    model::call_dissector(handle_, b, &packet_.pinfo, packet_.root);
    if (packet_.malformed) model::mark_info_malformed(packet_.columns);
    // One message, as a frame of one SCTP user message records it.
    packet_.user_messages.push_back({uint32_t(packet_.columns.text[COLUMN_INFO].size()),
                                     packet_.root ? packet_.root->last_child : nullptr, 0,
                                     uint32_t(packet_.recorded.size())});
    if (message_items_on_) message_items_.add(packet_);
    if (filter_ && !filter::matches(*filter_, packet_)) return;
    output::FrameSummary facts;
    facts.number = number_;
    printer_.packet(packet_, facts, bytes.data(), bytes.size());
  }

  bool has_decoder() const { return handle_ != nullptr; }

 private:
  output::Printer &printer_;
  host_dissector *handle_;
  const filter::Filter *filter_;
  model::Packet packet_;
  v5ua_view::MessageItems message_items_;
  bool message_items_on_ = false;
  uint64_t number_ = 0;
};

bool check_decoder(const PayloadDecoder &decoder) {
  if (decoder.has_decoder()) return true;
  std::fprintf(stderr, "v5ua-decode: no plug-in decodes V5UA payloads (none loaded?)\n");
  return false;
}

}  // namespace

int run_hex_strings(const std::vector<std::string> &payloads, output::Printer &printer,
                    const filter::Filter *display_filter) {
  PayloadDecoder decoder(printer, display_filter);
  if (!check_decoder(decoder)) return exit_unreadable;
  int status = exit_ok;
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    if (auto error = input::parse_hex(payloads[i], bytes)) {
      std::fprintf(stderr, "v5ua-decode: --hex payload %zu, column %zu: %s\n", i + 1,
                   error->column, error->message.c_str());
      status = exit_damaged;
      continue;
    }
    decoder.decode(bytes);
  }
  return status;
}

int run_hex_file(const std::string &path, output::Printer &printer,
                 const filter::Filter *display_filter) {
  std::ifstream file;
  std::istream *in = &std::cin;
  if (path != "-") {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
      std::fprintf(stderr, "v5ua-decode: %s: is a folder, not a file\n", path.c_str());
      return exit_unreadable;
    }
    file.open(path);
    if (!file) {
      std::fprintf(stderr, "v5ua-decode: %s: %s\n", path.c_str(), std::strerror(errno));
      return exit_unreadable;
    }
    in = &file;
  }
  PayloadDecoder decoder(printer, display_filter);
  if (!check_decoder(decoder)) return exit_unreadable;
  int status = exit_ok;
  std::string line;
  std::vector<uint8_t> bytes;
  input::HexLines lines(*in);
  input::HexError refused;
  const char *name = path == "-" ? "<stdin>" : path.c_str();
  for (;;) {
    const auto next = lines.next(line, refused);
    if (next == input::HexLines::Next::end) break;
    if (next == input::HexLines::Next::refused) {
      std::fprintf(stderr, "v5ua-decode: %s:%zu:%zu: %s; reading stopped\n", name, lines.number(),
                   refused.column, refused.message.c_str());
      return exit_damaged;
    }
    if (input::is_skipped_line(line)) continue;
    if (auto error = input::parse_hex(input::without_comment(line), bytes)) {
      std::fprintf(stderr, "v5ua-decode: %s:%zu:%zu: %s\n", name, lines.number(), error->column,
                   error->message.c_str());
      status = exit_damaged;
      continue;
    }
    decoder.decode(bytes);
    if (printer.write_error()) break;  // standard output is cut off: said at the end
  }
  return status;
}

int run_hex(const std::vector<std::string> &payloads, const std::string &path,
            output::Printer &printer, const filter::Filter *display_filter) {
  int status = exit_ok;
  if (!payloads.empty()) status = run_hex_strings(payloads, printer, display_filter);
  if (path.empty()) return status;
  const int file_status = run_hex_file(path, printer, display_filter);
  return payloads.empty() ? file_status : combined_status(status, file_status);
}

}  // namespace app
