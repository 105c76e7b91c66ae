// Decoding frames from capture files or a live interface (-r, -i), through
// the pipeline.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture_source.h"
#include "expert.h"
#include "filter.h"
#include "pipeline.h"
#include "plugin_loader.h"
#include "printer.h"
#include "progress.h"
#include "reassembly.h"
#include "recorder.h"
#include "report.h"
#include "stats.h"
#include "ticker.h"

namespace live {
class LiveCapture;
}

namespace app {

// The "expert" member of the statistics document, written in pieces after
// the run (the findings it lists are not held in memory).
struct ExpertMember {
  std::function<void(const expert::Put &)> write;  // unset: the run had no expert view
};

// The expert view's share of a capture job.
struct ExpertJob {
  bool enabled = false;       // follow the state even with no table asked for
  bool table = false;         // -z expert
  expert::Selection selection;  // -z expert,SEVERITY[,CODE...]
  bool ports = false;         // -z v5ua,ports
  bool calls = false;         // -z v5ua,calls
  // Given the writer of the "expert" member of the statistics document, when set.
  ExpertMember *document_member = nullptr;
  expert::Settings settings;
  bool needed() const { return enabled || table || ports || calls; }
};

struct CaptureOptions {
  // Read in this order as one stream, frame numbers going on from file to
  // file; "-": standard input; a folder: its files in name order.
  std::vector<std::string> files;
  std::string interface;  // live capture when set
  std::string filter;     // BPF
  record::RecordOptions record;  // -w, -F, -b; no path: no recording
  int64_t count = -1;     // stop after this many printed frames (read, with quiet); -1: no limit
  int32_t threads = 1;    // decoding threads (plug-in instances loaded for each)
  // -Y: print (and count in the statistics) only the frames it matches.
  const filter::Filter *display_filter = nullptr;
  // No printing of frames, nor decoding unless the statistics or the store
  // want them.
  bool quiet = false;
  dissectors::ReassemblyLimits reassembly;
  std::string sqlite;       // database the decoded frames are written to
  bool sqlite_new = false;  // refuse an existing database
  // Live capture only.
  uint64_t buffer_mib = 64;          // the kernel's buffer
  int64_t stop_after_seconds = 0;    // 0: no limit
  uint64_t stop_after_bytes = 0;     // of the recording; 0: no limit
  int64_t stats_interval_seconds = 0;  // 0: statistics only at the end
  bool progress = true;  // a progress line where progress::wanted() says so
  ExpertJob expert;
};

// The decoding threads for -j N (0: one per core), with a plug-in instance
// loaded for each; -1 when an instance cannot be loaded (said on stderr).
int32_t prepare_threads(loader::LoadReport &plugins, int32_t requested);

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
int run_capture(const CaptureOptions &options, output::Printer &printer,
                stats::Set *statistics = nullptr, report::Report *report = nullptr);

// The frames of the sources in order, numbered as one stream; a source that
// cannot be opened or breaks off is reported at its place and the next one
// read. The session (reassembly, the first frame's time) carries on across
// sources, as in one capture.
class CaptureInput : public pipeline::Input {
 public:
  // Opens each of the files when its turn comes (filter and recording of
  // `options` applied).
  CaptureInput(const CaptureOptions &options, std::vector<std::string> files);
  // Sources already open, named for the error lines.
  CaptureInput(std::vector<std::unique_ptr<input::CaptureSource>> sources,
               std::vector<std::string> names, int64_t count = -1);
  // A live capture, already started; with a statistics line every interval
  // (zero: none).
  CaptureInput(live::LiveCapture &capture, std::string name, std::chrono::seconds interval);
  ~CaptureInput() override;
  Next next(dissectors::FrameRecord &frame, std::string &message) override;
  // From now on next() says end (a consumer has all it keeps).
  void stop() { stopped_ = true; }
  // From now on next() says end once a write to the printer's stream has
  // failed: the output is cut off, nothing more can reach it.
  void stop_when_output_fails(const output::Printer &printer) { watched_ = &printer; }
  // Each source's name is added to `files` when it opens, and its frames
  // carry its index there.
  void name_files_in(stats::Files &files) { files_ = &files; }
  // The name of the source the last frame came from.
  const std::string &current_name() const { return names_.empty() ? none_ : names_[at_]; }
  // Messages handed to a decoder, for the progress line (any thread).
  void count_messages(uint64_t n) { messages_.fetch_add(n, std::memory_order_relaxed); }
  // Whether a file was read, one could not be, or a recording was refused
  // (the reading stopped there).
  bool read_one() const { return read_one_; }
  bool missed_one() const { return missed_one_; }
  bool refused() const { return refused_; }
  // With a display filter over files, the -w recording, taken from the first
  // source when it opens (null before, or without -w): the frames shown go
  // to it (record_shown.h), not every frame read.
  record::Recorder *shown_recorder() { return shown_recorder_.get(); }

 private:
  bool open_next(std::string &message);
  bool close_source(std::string &message);
  bool interval_due(std::string &message);

  const CaptureOptions *options_ = nullptr;
  std::vector<std::unique_ptr<input::CaptureSource>> given_;
  std::vector<std::string> names_;
  const std::string none_;
  std::size_t next_source_ = 0;
  std::unique_ptr<input::CaptureSource> file_;
  std::unique_ptr<record::Recorder> shown_recorder_;
  input::FrameSource *source_ = nullptr;  // file_, or the live capture
  live::LiveCapture *live_ = nullptr;
  std::size_t at_ = 0;  // the name of source_
  stats::Files *files_ = nullptr;
  uint32_t file_index_ = 0;
  bool stopped_ = false;
  const output::Printer *watched_ = nullptr;
  int64_t count_ = -1;
  uint64_t number_ = 0;
  input::CaptureFrame frame_;
  std::unique_ptr<progress::Meter> meter_;  // for the file being read, when one shows
  std::atomic<uint64_t> messages_{0};
  bool read_one_ = false, missed_one_ = false, refused_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  live::Ticker ticker_{std::chrono::seconds(0), start_};
};

// The printer as the pipeline's consumer and output: workers format into
// fragments, the writer puts them into `printer`'s stream.
pipeline::Consumer printing_consumer(output::Printer &printer);

// Lines go to standard error, or into `messages` when given.
class PrinterOutput : public pipeline::Output {
 public:
  explicit PrinterOutput(output::Printer &printer, std::string *messages = nullptr)
      : printer_(printer), messages_(messages) {}
  void frames(std::string_view bytes) override { printer_.put_formatted(bytes); }
  void flush() override { printer_.flush(); }
  void message(std::string_view line, bool error) override;
  // Whether an error line was written (one that was read ahead of a count
  // of printed frames and not reached does not count).
  bool wrote_error() const { return wrote_error_; }

 private:
  output::Printer &printer_;
  std::string *messages_;
  bool wrote_error_ = false;
};

}  // namespace app
