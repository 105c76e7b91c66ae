// The features a capture job runs as the pipeline's consumers, each saying
// what it needs of a decoded frame: the printer, -Y, --sqlite, --html, -z and
// the progress line. The printer is also the pipeline's output stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filter.h"
#include "pipeline.h"
#include "printer.h"
#include "progress.h"
#include "report.h"
#include "stats.h"
#include "store.h"

namespace app {

// Workers format into fragments, the writer puts them into `printer`'s stream.
pipeline::Consumer printing_consumer(output::Printer &printer);

// -Y: frames the filter does not match are hidden from the parts after it.
pipeline::Consumer filter_consumer(const filter::Filter &filter);

// --sqlite: each frame that reaches it into the database: its rows built on
// the thread that decoded it, written by `writer` (which the caller keeps for
// the run) in frame order. The capture of `first_file` is begun before any
// frame, a new one at each file.
pipeline::Consumer store_consumer(store::Store &db, const std::string &first_file,
                                  std::unique_ptr<pipeline::OrderedPart> &writer);

// --html: the frames go to the report, with their summary columns and data
// sources; the first that does not fit stops the run.
pipeline::Consumer report_consumer(report::Report &report);

// -z: each frame that reaches it counted, by each decoding thread into a set
// of its own (inline: straight into `run`), merged into `run` at the end by
// `merge`, which the caller keeps for the run.
pipeline::Consumer statistics_consumer(stats::Set &run,
                                       std::unique_ptr<pipeline::OrderedPart> &merge);

// The progress line on stderr for a long file where someone watches it: the
// part of the file read, frames and messages, redrawn on the writer.
class ProgressLine : public pipeline::OrderedPart {
 public:
  ProgressLine() = default;
  // The consumer that counts each frame's messages for this line.
  pipeline::Consumer consumer();
  // A frame read and decoded with `messages` messages handed to a decoder.
  void seen(const dissectors::FrameRecord &record, uint64_t messages);
  // The line cleared, before another line goes to stderr.
  void clear();
  void frame(uint64_t number, std::string_view note) override;
  void finish(const std::vector<pipeline::WorkerPart *> &) override { meter_.reset(); }

 private:
  const std::string *file_ = nullptr;  // the one the meter is for
  std::unique_ptr<progress::Meter> meter_;
  uint64_t messages_ = 0;
};

// Lines go to standard error, or into `messages` when given.
class PrinterOutput : public pipeline::Output {
 public:
  explicit PrinterOutput(output::Printer &printer, std::string *messages = nullptr)
      : printer_(printer), messages_(messages) {}
  void frames(std::string_view bytes) override { printer_.put_formatted(bytes); }
  void flush() override { printer_.flush(); }
  void message(std::string_view line, pipeline::LineKind kind) override;
  // The progress line to clear before each line.
  void clear_first(ProgressLine *progress) { progress_ = progress; }
  // Whether an error line was written (one that was read ahead of a count
  // of printed frames and not reached does not count).
  bool wrote_error() const { return wrote_error_; }

 private:
  output::Printer &printer_;
  std::string *messages_;
  ProgressLine *progress_ = nullptr;
  bool wrote_error_ = false;
};

}  // namespace app
