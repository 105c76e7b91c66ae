// Payloads given as hex (--hex, --hex-file) as the pipeline's input: each a
// record that goes straight to the decoder registered for SCTP payload
// protocol identifier 6.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "exit_status.h"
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
  // Whether a plug-in decodes V5UA payloads; if none does, each part is
  // reported and not read.
  enum class Decoder { present, missing };
  HexInput(const std::vector<std::string> &payloads, std::string path, Decoder decoder);
  Next next(dissectors::FrameRecord &frame, std::string &message) override;
  // From then on next() says end once writing to `printer`'s stream failed.
  void stop_when_output_fails(const output::Printer &printer) { watched_ = &printer; }
  // Whether a part was read (its payloads, the file), and whether one could
  // not be (the file cannot be opened, nothing decodes the payloads).
  bool read_one() const { return read_one_; }
  bool missed_one() const { return missed_one_; }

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
  bool read_one_ = false, missed_one_ = false;
};

// Returns the exit status (exit_status.h): 0; 1 when a payload or line
// could not be read (the others are decoded), or one part could not; 3 when
// no part could be read (the file cannot be opened, no plug-in decodes V5UA
// payloads). With a display filter only the payloads it matches are printed
// (numbers kept).
ExitStatus run_hex(const std::vector<std::string> &payloads, const std::string &path,
                   output::Printer &printer, const filter::Filter *display_filter);

}  // namespace app
