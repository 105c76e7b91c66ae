#include "expert_run.h"

#include <algorithm>
#include <cstdio>

#include "capture_job.h"
#include "exit_status.h"
#include "extract.h"
#include "facts_note.h"
#include "filter.h"
#include "store_rows.h"

namespace app {
namespace {

// Whether the display filter reads a field of the expert's items.
bool filter_reads_findings(const CaptureOptions &o) {
  if (!o.display_filter) return false;
  for (int32_t id : filter::fields_read(*o.display_filter))
    if (expert::is_expert_field(id)) return true;
  return false;
}

// Whether the output reads a field of the expert's items (-T fields -e
// expert.code, a column of one).
bool reads_findings(const output::Printer &printer) {
  for (int32_t id : printer.fields_read())
    if (expert::is_expert_field(id)) return true;
  return false;
}

// The last frame a run can show when only the first ones are shown (-c, the
// report's limit) and nothing else wants findings of the whole capture; 0
// when any frame may be.
uint64_t last_shown_frame(const CaptureOptions &o, const ExpertStart &start) {
  if (o.display_filter || start.has_store || o.expert.asked().any()) return 0;
  uint64_t last = o.count >= 0 ? uint64_t(o.count) : 0;
  const report::Report *report = start.report;
  if (report && (!last || report->max_frames() < last)) last = report->max_frames();
  return last;
}

// Whether the first pass has read far enough: the frame a timeout past the
// last frame that can be shown decides every request those frames hold
// (that frame included: its time decides). Never with last_shown 0.
std::function<bool(const dissectors::FrameRecord &)> decided_after(uint64_t last_shown, int64_t timeout_ns) {
  if (!last_shown) return {};
  return [last_shown, timeout_ns, decided_at = expert::TimeNs(0)](const dissectors::FrameRecord &frame) mutable {
    const expert::TimeNs at = expert::time_ns(frame.seconds, frame.nanoseconds);
    if (frame.number == last_shown) decided_at = at + timeout_ns;
    return frame.number > last_shown && at > decided_at;
  };
}

// Each frame's facts, read from its tree on the worker that decoded it.
// Inline with the writer, the rules read the tree straight away.
class FactsPart : public pipeline::WorkerPart {
 public:
  FactsPart(expert::Expert &expert, const pipeline::WorkerInfo &info)
      : expert_(expert), inline_(info.inline_with_writer) {}
  pipeline::Verdict frame(const pipeline::DecodedFrame &f, std::string &, std::string &note) override {
    const dissectors::FrameRecord &r = f.record;
    if (inline_) {
      expert_.add(f.packet, r.number, r.seconds, r.nanoseconds);
      return pipeline::Verdict::show;
    }
    extractor_.extract(f.packet, r.number, r.seconds, r.nanoseconds, facts_);
    expert::encode_facts(facts_, extractor_, note);
    return pipeline::Verdict::show;
  }

 private:
  expert::Expert &expert_;
  bool inline_;
  expert::Extractor extractor_;  // names of its own, sent as texts
  expert::FrameMessages facts_;
};

// The rules, in frame order on the writer, over the facts the workers read.
class RulesPart : public pipeline::OrderedPart {
 public:
  explicit RulesPart(expert::Expert &expert)
      : expert_(expert), decoder_(expert::name_ids_of(expert.extractor())) {}
  void frame(uint64_t number, std::string_view note) override {
    if (!decoder_.decode(note, number, facts_))
      throw std::runtime_error("the expert view's facts of the frame are cut short");
    expert_.add(facts_);
  }
  void finish(const std::vector<pipeline::WorkerPart *> &) override {}

 private:
  expert::Expert &expert_;
  expert::FactsDecoder decoder_;
  expert::FrameMessages facts_;
};

// Two passes: each frame's findings and its "[Reassembled in frame N]",
// added to its tree before the parts after this one read it.
class AnnotatePart : public pipeline::WorkerPart {
 public:
  AnnotatePart(expert::Expert &expert, uint64_t last_shown) : expert_(expert), last_shown_(last_shown) {}
  pipeline::Verdict frame(const pipeline::DecodedFrame &f, std::string &, std::string &) override {
    const uint64_t number = f.record.number;
    if (last_shown_ && number > last_shown_) return pipeline::Verdict::show;
    uint64_t completed_in = 0;
    expert_.take_frame(number, findings_, completed_in);
    model::Packet &packet = f.packet_to_annotate;
    if (completed_in) {
      const std::string text = "[Reassembled in frame " + std::to_string(completed_in) + "]";
      model::tree_add_label(packet.root, nullptr, 0, 0, text);
      packet.columns.text[COLUMN_INFO] += " " + text;
    }
    if (!findings_.empty()) {
      pointers_.clear();
      for (const expert::Finding &x : findings_) pointers_.push_back(&x);
      expert::add_tree_items(packet, pointers_, expert_.names());
    }
    return pipeline::Verdict::show;
  }

 private:
  expert::Expert &expert_;
  uint64_t last_shown_;
  std::vector<expert::Finding> findings_;
  std::vector<const expert::Finding *> pointers_;
};

// The rules' share of the decoding: a tree of the fields they read, no texts.
// Frame order is the ordered part's: the workers only read facts.
pipeline::Needs rules_needs(const expert::Expert &e) {
  pipeline::Needs needs;
  needs.tree = true;
  needs.fields = e.fields_read();
  return needs;
}

// The settings with the run's threads formatting the findings' rows.
expert::Settings with_threads(expert::Settings s, int32_t threads) {
  s.threads = std::size_t(std::max(threads, 1));
  return s;
}

}  // namespace

pipeline::Consumer expert_rules_consumer(expert::Expert &expert,
                                         std::unique_ptr<pipeline::OrderedPart> &ordered) {
  ordered = std::make_unique<RulesPart>(expert);
  return {rules_needs(expert),
          [&expert](const pipeline::WorkerInfo &info) -> std::unique_ptr<pipeline::WorkerPart> {
            return std::make_unique<FactsPart>(expert, info);
          },
          ordered.get()};
}

ExpertRun::ExpertRun(const CaptureOptions &o, const ExpertRunSettings &settings)
    : o_(o),
      two_passes_(settings.two_passes),
      last_shown_(settings.last_shown),
      expert_(std::make_shared<expert::Expert>(
          with_threads(o.expert.settings, o.threads), expert::Wanted{.ports = o.expert.asked().ports,
                                            .calls = o.expert.asked().calls || !o.sqlite.empty(),
                                            .reassembled_in = settings.two_passes})) {
  if (settings.stream)
    expert_->set_listener([this](const expert::Finding &f) {
      std::fprintf(stderr, "%s\n", expert::finding_line(f, expert_->names()).c_str());
    });
}

ExpertRun::~ExpertRun() = default;

pipeline::Consumer ExpertRun::consumer() {
  // With two passes the output pass only adds the findings of the first, to
  // whatever tree the other consumers have built.
  if (two_passes_) {
    // The first pass: only the fields the rules read, no texts; what cannot
    // be read is reported by the output pass.
    pipeline::Needs needs;
    needs.first_pass = std::make_shared<const pipeline::FirstPass>(pipeline::FirstPass{
        expert_rules_consumer(*expert_, rules_), decided_after(last_shown_, o_.expert.settings.timeout_ns),
        [expert = expert_] { expert->finish(); }});
    return {needs,
            [this](const pipeline::WorkerInfo &) -> std::unique_ptr<pipeline::WorkerPart> {
              return std::make_unique<AnnotatePart>(*expert_, last_shown_);
            },
            nullptr};
  }
  return expert_rules_consumer(*expert_, rules_);
}

ExitStatus ExpertRun::finish(output::Printer &printer, store::Store *db, report::Report *report) {
  printer.finish();  // the tables follow the frames
  if (!two_passes_) expert_->finish();
  if (o_.expert.tables) stats::hand_over_expert_view(*o_.expert.tables, expert_);
  if (db) store_into(*db);
  if (report) report_into(*report);
  if (expert_->error().empty()) return ExitStatus::ok;
  std::fprintf(stderr, "v5ua-decode: the expert view lost findings: %s\n", expert_->error().c_str());
  return ExitStatus::damaged;
}

// Findings and calls into the store's tables, the findings document beside them.
void ExpertRun::store_into(store::Store &db) {
  store_expert_rows(*expert_, db);
  db.add_stats_document(spooled_document(o_.expert.settings, [this](const stats::Put &put) {
    stats::write_expert_document(expert_, put);
  }));
}

// The findings panel of the report.
void ExpertRun::report_into(report::Report &report) {
  report.expert_on();
  expert_->for_each_finding_row([&report](const expert::FindingRow &f) {
    report.add_finding({f.frame, f.time, f.severity, f.code, f.protocol, f.key, f.text});
  });
}

std::unique_ptr<ExpertRun> start_expert(const CaptureOptions &o, const output::Printer &printer,
                                        const ExpertStart &start) {
  const bool output_reads_findings = reads_findings(printer);
  if (!o.expert.needed() && !output_reads_findings && !filter_reads_findings(o) && !start.has_store)
    return nullptr;
  const report::Report *report = start.report;
  // The report's trees show the findings as -V does.
  const bool in_trees = o.expert.two_passes || output_reads_findings || filter_reads_findings(o) ||
                        (o.expert.needed() && report) ||
                        (o.expert.needed() && !o.quiet && printer.reads_whole_tree());
  const bool two_passes = !start.stream && in_trees;
  return std::make_unique<ExpertRun>(o, ExpertRunSettings{.stream = start.stream,
                                                          .two_passes = two_passes,
                                                          .last_shown = two_passes ? last_shown_frame(o, start) : 0});
}

}  // namespace app
