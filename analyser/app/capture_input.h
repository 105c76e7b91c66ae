// Decoding frames from a capture file or a live interface (-r, -i).
#pragma once

#include <cstdint>
#include <string>

#include "filter.h"
#include "printer.h"
#include "reassembly.h"
#include "report.h"

namespace app {

struct CaptureOptions {
  std::string file;       // "-": standard input
  std::string interface;  // live capture when set
  std::string filter;     // BPF
  std::string write_to;   // pcap file of what was read
  int64_t count = -1;     // stop after this many printed frames; -1: no limit
  const filter::Filter *display_filter = nullptr;  // -Y: print only the frames it matches
  dissectors::ReassemblyLimits reassembly;
  std::string sqlite;       // database the decoded frames are written to
  bool sqlite_new = false;  // refuse an existing database
};

// Returns the exit status: 0, or 1 for an input error (the file cannot be
// read, the capture is damaged, the interface cannot be opened). With a
// report, the frames go to it instead of the printer, and reading stops
// once the report holds as many as it keeps.
int run_capture(const CaptureOptions &options, output::Printer &printer,
                report::Report *report = nullptr);

}  // namespace app
