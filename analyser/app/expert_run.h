// The expert view's part of a capture job: one pass beside the output, or a
// first pass over every file when findings must show in (or be filtered on
// in) the trees of frames that a later frame decides. Either pass reads each
// frame's facts on the decoding threads and runs the rules in frame order on
// the writer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exit_status.h"
#include "expert.h"
#include "pipeline.h"
#include "printer.h"
#include "report.h"
#include "store.h"

namespace app {

struct CaptureOptions;

// The "expert" member of the statistics document, written in pieces after
// the run (the findings it lists are not held in memory).
struct ExpertMember {
  std::function<void(const expert::Put &)> write;  // unset: the run had no expert view
};

// What the command line asks of the expert view.
struct ExpertJob {
  bool enabled = false;         // follow the state even with no table asked for
  bool table = false;           // -z expert
  expert::Selection selection;  // -z expert,SEVERITY[,CODE...]
  bool ports = false;           // -z v5ua,ports
  bool calls = false;           // -z v5ua,calls
  // Given the writer of the "expert" member of the statistics document, when set.
  ExpertMember *document_member = nullptr;
  expert::Settings settings;
  bool two_passes = false;    // -2: the first pass even where no output asks for it
  bool needed() const { return enabled || table || ports || calls || two_passes; }
};

class ExpertRun {
 public:
  // stream: findings go to stderr as they are decided (one pass: stdin, live).
  // two_passes: findings must show in the trees (or be filtered on).
  ExpertRun(const CaptureOptions &o, bool stream, bool two_passes);
  ~ExpertRun();
  bool two_passes() const { return two_passes_; }
  // The first pass over every file as one stream, through the pipeline: only
  // the fields the rules read, no texts. `last_shown`: no frame after it
  // can be shown (0: any may be); the pass stops once the capture is a
  // timeout past it, when every request it holds is decided. What cannot be
  // read is reported by the output pass. Returns the exit status.
  ExitStatus first_pass(uint64_t last_shown);

  // The output pass's consumer: facts on the workers and rules on the
  // writer (one pass), or each frame's findings added to its tree.
  pipeline::Consumer consumer();

  // After the output pass: the tables, the document member, the store's and
  // the report's findings. Returns the exit status (1: findings were lost).
  ExitStatus finish(output::Printer &printer, store::Store *db, report::Report *report);

 private:
  void store_into(store::Store &db);
  void report_into(report::Report &report);
  const CaptureOptions &o_;
  bool two_passes_;
  std::shared_ptr<expert::Expert> expert_;  // shared with the statistics document's writer
  std::unique_ptr<pipeline::OrderedPart> rules_;
  uint64_t last_shown_ = 0;
};

// The rules of `expert` in a pipeline run: each frame's facts read on the
// worker that decoded it, the rules run on the writer in frame order (inline
// with the writer: straight from the tree). `ordered` keeps the writer's
// part for as long as the run.
pipeline::Consumer expert_rules_consumer(expert::Expert &expert,
                                         std::unique_ptr<pipeline::OrderedPart> &ordered);

// The expert's part of a run, when anything asks for it (the store has
// tables for the findings and calls, so it does too); after its first pass
// when that is needed. Null when nothing does; `status` 1 when the first
// pass fails.
std::unique_ptr<ExpertRun> start_expert(const CaptureOptions &o, const output::Printer &printer,
                                        bool stream, bool has_store, const report::Report *report,
                                        ExitStatus &status);

}  // namespace app
