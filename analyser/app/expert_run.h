// The expert view's part of a capture job: one pass beside the output, or,
// when findings must show in (or be filtered on in) the trees of frames that
// a later frame decides, a consumer that needs a first pass over every file
// (pipeline::Needs::first_pass). Either pass reads each frame's facts on the
// decoding threads and runs the rules in frame order on the writer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "exit_status.h"
#include "expert.h"
#include "expert_tables.h"
#include "pipeline.h"
#include "printer.h"
#include "report.h"
#include "store.h"

namespace app {

struct CaptureOptions;

// What the command line asks of the expert view.
struct ExpertJob {
  bool enabled = false;         // follow the state even with no table asked for
  // The run's statistics: the expert view's tables among them (-z expert,
  // v5ua,ports, v5ua,calls, the document's "expert" member) are handed the
  // view once it has finished.
  stats::Set *tables = nullptr;
  expert::Settings settings;
  bool two_passes = false;    // -2: the first pass even where no output asks for it
  stats::ExpertViewAsked asked() const { return tables ? stats::expert_view_asked(*tables) : stats::ExpertViewAsked{}; }
  bool needed() const { return enabled || two_passes || asked().any(); }
};

// How an expert run goes.
struct ExpertRunSettings {
  bool stream = false;      // findings to stderr as they are decided (one pass: stdin, live)
  bool two_passes = false;  // findings must show in the trees (or be filtered on)
  // With two passes: no frame after it can be shown (0: any may be), so the
  // first pass stops once the capture is a timeout past it, when every
  // request it holds is decided.
  uint64_t last_shown = 0;
};

// What the capture job tells the expert view of its run.
struct ExpertStart {
  bool stream = false;     // stdin or live: one pass, findings to stderr as decided
  bool has_store = false;  // --sqlite: the store keeps the findings and calls
  const report::Report *report = nullptr;
};

class ExpertRun {
 public:
  ExpertRun(const CaptureOptions &o, const ExpertRunSettings &settings);
  ~ExpertRun();
  bool two_passes() const { return two_passes_; }

  // The output pass's consumer: facts on the workers and rules on the
  // writer (one pass); or, with two passes, each frame's findings added to
  // its tree, after the first pass its needs ask for (the rules over every
  // frame, through the pipeline, on the run's threads).
  pipeline::Consumer consumer();

  // After the output pass: the view handed to the statistics' tables, the
  // store's and the report's findings. Returns the exit status (1: findings
  // were lost).
  ExitStatus finish(output::Printer &printer, store::Store *db, report::Report *report);

 private:
  void store_into(store::Store &db);
  void report_into(report::Report &report);
  const CaptureOptions &o_;
  bool two_passes_;
  uint64_t last_shown_;
  std::shared_ptr<expert::Expert> expert_;  // shared with the statistics document's writer
  std::unique_ptr<pipeline::OrderedPart> rules_;
};

// The rules of `expert` in a pipeline run: each frame's facts read on the
// worker that decoded it, the rules run on the writer in frame order (inline
// with the writer: straight from the tree). `ordered` keeps the writer's
// part for as long as the run.
pipeline::Consumer expert_rules_consumer(expert::Expert &expert,
                                         std::unique_ptr<pipeline::OrderedPart> &ordered);

// The expert's part of a run, when anything asks for it (the store has
// tables for the findings and calls, so it does too); after its first pass
// with two passes when that is needed. Null when nothing does.
std::unique_ptr<ExpertRun> start_expert(const CaptureOptions &o, const output::Printer &printer,
                                        const ExpertStart &start);

}  // namespace app
