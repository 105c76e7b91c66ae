// Payloads given as hex (--hex, --hex-file) as the pipeline's input: each a
// record that goes straight to the decoder registered for SCTP payload
// protocol identifier 6.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "filter.h"
#include "hex_payload.h"
#include "pipeline.h"
#include "printer.h"

namespace app {

// The payloads given on the command line, then the lines of a file ("-":
// standard input), each part numbered from 1. A payload or line that is not
// hex is reported at its place (payload number, or file:line:column) and the
// next one read.
class HexInput : public pipeline::Input {
 public:
  // `decodable`: a plug-in decodes V5UA payloads; if not, each part is
  // reported and not read.
  HexInput(const std::vector<std::string> &payloads, std::string path, bool decodable);
  Next next(dissectors::FrameRecord &frame, std::string &message) override;
  // From then on next() says end once writing to `printer`'s stream failed.
  void stop_when_output_fails(const output::Printer &printer) { watched_ = &printer; }
  // Each part's exit status (exit_status.h) so far: 0; 1 when a payload or
  // line could not be read; 3 when the file cannot be opened or nothing
  // decodes the payloads.
  int payloads_status() const { return payloads_status_; }
  int file_status() const { return file_status_; }

 private:
  bool open_file(std::string &message);
  void next_part();  // after the payloads
  Next frame_of(dissectors::FrameRecord &frame);

  const std::vector<std::string> &payloads_;
  std::string path_;
  bool decodable_;
  enum class Part { payloads, file, end } part_ = Part::payloads;
  bool started_ = false;  // the current part
  std::size_t at_ = 0;    // the next payload, or the line last read
  uint64_t number_ = 0;   // of the last record of this part
  std::ifstream file_;
  std::unique_ptr<input::HexLines> lines_;  // of the file, once open
  input::HexError refused_;
  std::string line_;
  std::vector<uint8_t> bytes_;
  const output::Printer *watched_ = nullptr;
  int payloads_status_ = 0, file_status_ = 0;
};

// Returns the two parts' statuses combined (exit_status.h). With a display
// filter only the payloads it matches are printed (numbers kept).
int run_hex(const std::vector<std::string> &payloads, const std::string &path,
            output::Printer &printer, const filter::Filter *display_filter);

}  // namespace app
