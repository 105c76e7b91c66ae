// The expert view's part of a capture job: one pass beside the output, or a
// first pass over every file when findings must show in (or be filtered on
// in) the trees of frames that a later frame decides. Either pass reads each
// frame's facts on the decoding threads and runs the rules in frame order on
// the writer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expert.h"
#include "pipeline.h"
#include "printer.h"
#include "report.h"
#include "store.h"

namespace app {

struct CaptureOptions;

class ExpertRun {
 public:
  // stream: findings go to stderr as they are decided (one pass: stdin, live).
  // two_passes: findings must show in the trees (or be filtered on).
  ExpertRun(const CaptureOptions &o, bool stream, bool two_passes);
  ~ExpertRun();
  bool two_passes() const { return two_passes_; }
  // The fields the output pass's tree must keep for the rules (none with
  // two passes: the rules ran in the first).
  std::vector<int32_t> fields_read() const;

  // The first pass over `files` as one stream, through the pipeline: only
  // the fields the rules read, no texts. `last_shown`: no frame after it
  // can be shown (0: any may be); the pass stops once the capture is a
  // timeout past it, when every request it holds is decided. What cannot be
  // read is reported by the output pass. Returns the exit status.
  int first_pass(const std::vector<std::string> &files, uint64_t last_shown);

  // The output pass's consumer: facts on the workers and rules on the
  // writer (one pass), or each frame's findings added to its tree.
  pipeline::Consumer consumer();

  // After the output pass: the tables, the document member, the store's and
  // the report's findings. Returns the exit status (1: findings were lost).
  int finish(output::Printer &printer, store::Store *db, report::Report *report);

 private:
  class FactsPart;
  class RulesPart;
  class AnnotatePart;
  void store_into(store::Store &db);
  void report_into(report::Report &report);
  const CaptureOptions &o_;
  bool two_passes_;
  std::shared_ptr<expert::Expert> expert_;  // shared with the statistics document's writer
  std::unique_ptr<RulesPart> rules_;
  uint64_t last_shown_ = 0;
};

// The expert's part of a run, when anything asks for it (the store has
// tables for the findings and calls, so it does too); after its first pass
// over `files` when that is needed. Null when nothing does; `status` 1 when
// the first pass fails.
std::unique_ptr<ExpertRun> start_expert(const CaptureOptions &o, const std::vector<std::string> &files,
                                        const output::Printer &printer, bool stream, bool has_store,
                                        const report::Report *report, int &status);

}  // namespace app
