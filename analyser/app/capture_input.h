// Decoding frames from a capture file or a live interface (-r, -i).
#pragma once

#include <cstdint>
#include <string>

#include "expert.h"
#include "filter.h"
#include "printer.h"
#include "reassembly.h"

namespace app {

// The expert view's share of a capture job.
struct ExpertJob {
  bool enabled = false;       // follow the state even with no table asked for
  bool table = false;         // -z expert
  bool ports = false;         // -z v5ua,ports
  bool calls = false;         // -z v5ua,calls
  std::string stats_json;     // file for the "expert" member
  expert::Settings settings;
  bool needed() const { return enabled || table || ports || calls || !stats_json.empty(); }
};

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
  ExpertJob expert;
};

// Returns the exit status: 0, or 1 for an input error (the file cannot be
// read, the capture is damaged, the interface cannot be opened).
int run_capture(const CaptureOptions &options, output::Printer &printer);

}  // namespace app
