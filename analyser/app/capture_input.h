// Frames from capture files or a live interface (-r, -i), as the pipeline's
// input.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture_source.h"
#include "pipeline.h"
#include "printer.h"
#include "recorder.h"
#include "stats.h"
#include "ticker.h"

namespace live {
class LiveCapture;
}

namespace app {

// How the files are opened and read.
struct FileReading {
  std::string filter;            // BPF; empty: none
  record::RecordOptions record;  // -w, -F, -b; no path: no recording
  int64_t count = -1;            // frames read at most; -1: no limit
  // With a display filter, the recording takes the frames shown
  // (record_shown.h), not every frame read.
  bool record_shown = false;
};

// "-" is standard input.
std::string display_name(const std::string &name);
// "v5ua-decode: WHERE: ERROR\n".
std::string error_line(const std::string &where, const std::string &error);
// A folder stands for its files, in name order (one without any for itself).
std::vector<std::string> expand_folders(const std::vector<std::string> &names);

// The frames of the sources in order, numbered as one stream; a source that
// cannot be opened or breaks off is reported at its place and the next one
// read. The session (reassembly, the first frame's time) carries on across
// sources, as in one capture. Each frame carries its source's name and its
// position in the file.
class CaptureInput : public pipeline::Input {
 public:
  // Opens each of the files when its turn comes.
  CaptureInput(const FileReading &reading, std::vector<std::string> files);
  // Sources already open, named for the error lines.
  CaptureInput(std::vector<std::unique_ptr<input::CaptureSource>> sources,
               std::vector<std::string> names, int64_t count = -1);
  // A live capture, already started; with a statistics line every interval
  // (zero: none).
  CaptureInput(live::LiveCapture &capture, std::string name, std::chrono::seconds interval);
  ~CaptureInput() override;
  Next next(dissectors::FrameRecord &frame, std::string &message) override;
  // A live capture's frames can stay in its queue until given back.
  bool hold() override;
  void release() override;
  uint64_t handed_out() const override;
  void give_back(uint64_t position) override;
  // From now on next() says end once a write to the printer's stream has
  // failed: the output is cut off, nothing more can reach it.
  void stop_when_output_fails(const output::Printer &printer) { watched_ = &printer; }
  // With FileReading::record_shown, the -w recording, taken from the first
  // source when it opens (null before, or without -w): the frames shown go
  // to it, not every frame read.
  record::Recorder *shown_recorder() { return shown_recorder_.get(); }
  // Each source's name is added to `files` when it opens, and its frames
  // carry its index there.
  void name_files_in(stats::Files &files) { files_ = &files; }
  // Whether a file was read, one could not be, or a recording was refused
  // (the reading stopped there).
  bool read_one() const { return read_one_; }
  bool missed_one() const { return missed_one_; }
  bool refused() const { return refused_; }

 private:
  bool open_next(std::string &message);
  bool close_source(std::string &message);
  bool interval_due(std::string &message);

  const FileReading *reading_ = nullptr;
  std::vector<std::unique_ptr<input::CaptureSource>> given_;
  std::vector<std::string> names_;
  std::size_t next_source_ = 0;
  std::unique_ptr<input::CaptureSource> file_;
  std::unique_ptr<record::Recorder> shown_recorder_;
  input::FrameSource *source_ = nullptr;  // file_, or the live capture
  live::LiveCapture *live_ = nullptr;
  std::size_t at_ = 0;  // the name of source_
  int64_t file_size_ = -1;  // of source_
  stats::Files *files_ = nullptr;
  uint32_t file_index_ = 0;
  bool stopped_ = false;
  const output::Printer *watched_ = nullptr;
  int64_t count_ = -1;
  uint64_t number_ = 0;
  input::CaptureFrame frame_;
  bool read_one_ = false, missed_one_ = false, refused_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  live::Ticker ticker_{std::chrono::seconds(0), start_};
};

}  // namespace app
