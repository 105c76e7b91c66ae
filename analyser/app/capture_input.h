// Decoding frames from a capture file or a live interface (-r, -i).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filter.h"
#include "printer.h"
#include "reassembly.h"
#include "stats.h"

namespace app {

struct CaptureOptions {
  // Read in this order as one stream, frame numbers going on from file to
  // file; "-": standard input.
  std::vector<std::string> files;
  std::string interface;  // live capture when set
  std::string filter;     // BPF
  std::string write_to;   // pcap file of what was read
  int64_t count = -1;     // stop after this many printed frames; -1: no limit
  // -Y: print (and count in the statistics) only the frames it matches.
  const filter::Filter *display_filter = nullptr;
  dissectors::ReassemblyLimits reassembly;
  bool print_frames = true;  // false: only the statistics are wanted
  std::string sqlite;       // database the decoded frames are written to
  bool sqlite_new = false;  // refuse an existing database
};

// Returns the exit status: 0, or 1 for an input error (a file cannot be
// read, a capture is damaged, the interface cannot be opened). A file that
// cannot be read or is damaged is reported, and the next one is read.
// Every frame read goes to `statistics` when given.
int run_capture(const CaptureOptions &options, output::Printer &printer,
                stats::Set *statistics = nullptr);

}  // namespace app
