// The capture job (-r, -i): frames from files or a live interface through
// the pipeline to the printer, the filter, the store, the statistics, the
// report and the expert view.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "exit_status.h"
#include "expert_run.h"
#include "filter.h"
#include "plugin_loader.h"
#include "printer.h"
#include "reassembly.h"
#include "recorder.h"
#include "report.h"
#include "stats.h"
#include "thread_notice.h"

namespace live {
class LiveCapture;
}

namespace app {

struct CaptureOptions {
  // Read in this order as one stream, frame numbers going on from file to
  // file; "-": standard input; a folder: its files in name order.
  std::vector<std::string> files;
  std::string interface;  // live capture when set
  std::string filter;     // BPF
  record::RecordOptions record;  // -w, -F, -b; no path: no recording
  int64_t count = -1;     // stop after this many printed frames (read, with quiet); -1: no limit
  int32_t threads = 1;    // decoding threads (plug-in instances loaded for each)
  ThreadsAsked threads_asked;  // -j as given: a mode on one thread says so
  // -Y: print (and count in the statistics) only the frames it matches.
  const filter::Filter *display_filter = nullptr;
  // No printing of frames, nor decoding unless the statistics or the store
  // want them.
  bool quiet = false;
  dissectors::ReassemblyLimits reassembly;
  std::string sqlite;       // database the decoded frames are written to
  bool sqlite_new = false;  // refuse an existing database
  std::vector<std::string> sqlite_index;  // fields indexed by value; empty: the default set
  int64_t sqlite_capture_id = 0;          // the first capture's id; 0: the next free one
  // Live capture only.
  uint64_t buffer_mib = 64;          // the kernel's buffer
  int32_t snaplen = 262144;          // bytes kept of each frame
  int64_t stop_after_seconds = 0;    // 0: no limit
  uint64_t stop_after_bytes = 0;     // of the recording; 0: no limit
  int64_t stats_interval_seconds = 0;  // 0: statistics only at the end
  bool progress = true;  // a progress line where progress::wanted() says so
  bool flush_each_frame = false;  // each frame's output to the stream once written (-l)
  ExpertJob expert;
};

// The live capture of -i, not started yet. Null with `status` 3 when the
// interface cannot be opened, 2 when the recording cannot be made (said on
// stderr).
// frames_read: whether something reads the frames even with -q (statistics,
// the expert view, the terminal view).
enum class QuietReading { skipped, needed };
std::unique_ptr<live::LiveCapture> open_live_source(const CaptureOptions &o, QuietReading frames_read,
                                                    ExitStatus &status);

// Whether -j was on the command line or its default stands.
enum class ThreadsChoice { given, by_default };
// The decoding threads for -j N (0: one per core), with a plug-in instance
// loaded for each; -1 when an instance cannot be loaded (said on stderr).
// By default, a run whose instances cannot be loaded (a file size limit
// below the plug-in's size stops their private copies) decodes on one
// thread instead, and says so.
int32_t prepare_threads(loader::LoadReport &plugins, int32_t requested, ThreadsChoice choice);

// Returns the exit status (exit_status.h): 0; 1 when a capture is damaged
// after the frames before it were decoded, a file among others cannot be
// read, or the recording cannot be written; 2 when the recording or the
// --sqlite database cannot be made; 3 when nothing could be read (no such
// file, not a capture, a bad capture filter, the interface cannot be opened).
// A file that cannot be read or is damaged is reported, and the next one is
// read. A live capture says "Capturing on IFACE" on stderr once it runs, and
// prints what it captured and dropped at the end. Every frame decoded (and
// matching -Y) goes to `statistics` when given: each decoding thread counts
// into a set of its own, merged into `statistics` at the end. With a
// database or the expert view the frames are decoded on one thread (the
// store and the expert view read each decoded tree in frame order).
// With a report, the frames go to it instead of the printer (on one thread
// too, in frame order), and reading stops once the report holds as many as
// it keeps.
ExitStatus run_capture(const CaptureOptions &options, output::Printer &printer,
                stats::Set *statistics = nullptr, report::Report *report = nullptr);

}  // namespace app
