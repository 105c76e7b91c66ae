// The expert view's share of a capture job: one pass beside the output, or a
// first pass over the whole capture when findings must show in (or be
// filtered on in) the trees of frames that a later frame decides.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "expert.h"
#include "pipeline.h"
#include "printer.h"
#include "report.h"
#include "store.h"

namespace app {

struct CaptureOptions;

// What the command line asks of the expert view.
struct ExpertJob {
  bool enabled = false;       // follow the state even with no table asked for
  bool table = false;         // -z expert
  bool ports = false;         // -z v5ua,ports
  bool calls = false;         // -z v5ua,calls
  // Filled with the "expert" member of the statistics document, when set.
  std::string *document_member = nullptr;
  expert::Settings settings;
  bool two_passes = false;    // -2: the first pass even where no output asks for it
  bool needed() const { return enabled || table || ports || calls || two_passes; }
};

class ExpertRun {
 public:
  // two_passes: findings must show in the trees (or be filtered on) of frames
  // that a later frame decides. stream: each finding on stderr as it is made.
  ExpertRun(const CaptureOptions &o, bool stream, bool two_passes);
  bool two_passes() const { return two_passes_; }

  // The first pass over every file as one stream: only the fields the rules
  // read, no texts. Returns the exit status (the output pass reports errors).
  // `last_shown`: no frame after it can be shown (0: any may be); the pass
  // stops once the capture is a timeout past it, when every request it holds
  // is decided, and keeps no finding of the frames after it.
  int first_pass(uint64_t last_shown);

  // The output pass's consumer: each frame read by the rules (one pass), or
  // given its findings and its "[Reassembled in frame N]" (two passes),
  // before the filter and the output see it. It keeps state across frames.
  pipeline::Consumer consumer();
  void frame(model::Packet &packet, const dissectors::FrameRecord &r);

  // After the last frame: the tables (after the printer's frames), the
  // statistics document's member, the store's and the report's findings.
  // The exit status of writing the tables.
  int finish(output::Printer &printer, store::Store *db, report::Report *report);

 private:
  void store_into(store::Store &db) const;
  void report_into(report::Report &report) const;
  const CaptureOptions &o_;
  bool two_passes_;
  expert::Expert expert_;
  std::unordered_map<uint64_t, std::vector<const expert::Finding *>> by_frame_;
};

// The expert's part of a run, when anything asks for it (the store has
// tables for the findings and calls, so it does too); after its first pass
// when that is needed. Null when nothing does; status 1 when the first pass
// cannot read the file.
std::unique_ptr<ExpertRun> start_expert(const CaptureOptions &o, const output::Printer &printer,
                                        bool stream, bool has_store, const report::Report *report,
                                        int &status);

}  // namespace app
