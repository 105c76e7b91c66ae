// Decoding frames from a capture file or a live interface (-r, -i).
#pragma once

#include <cstdint>
#include <string>

#include "printer.h"
#include "reassembly.h"
#include "report.h"

namespace app {

struct CaptureOptions {
  std::string file;       // "-": standard input
  std::string interface;  // live capture when set
  std::string filter;     // BPF
  std::string write_to;   // pcap file of what was read
  int64_t count = -1;     // stop after this many frames; -1: no limit
  dissectors::ReassemblyLimits reassembly;
};

// Returns the exit status: 0, or 1 for an input error (the file cannot be
// read, the capture is damaged, the interface cannot be opened). With a
// report, the frames go to it instead of the printer, and reading stops
// once the report holds as many as it keeps.
int run_capture(const CaptureOptions &options, output::Printer &printer,
                report::Report *report = nullptr);

}  // namespace app
