#include "expert_run.h"

#include "store_rows.h"

#include <cstdio>

#include "capture_input.h"
#include "capture_job.h"
#include "exit_status.h"
#include "filter.h"
#include "frame_decoder.h"
#include "standard_output.h"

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

// The tables at the end, on stdout after the packets, and the JSON document.
int write_expert_outputs(const CaptureOptions &o, const expert::Expert &e) {
  std::string out;
  if (o.expert.table) e.write_expert_table(out);
  if (o.expert.ports) e.write_ports_table(out);
  if (o.expert.calls) e.write_calls_table(out);
  if (o.expert.document_member) e.write_expert_json(*o.expert.document_member);
  return out.empty() ? exit_ok : write_standard_output(exit_ok, out);
}

// The expert view's part: each frame read by its rules, or given its
// findings, before the filter and the output see it. It keeps state across
// frames, so it runs on the one decoding thread, in frame order.
class ExpertPart : public pipeline::WorkerPart {
 public:
  explicit ExpertPart(ExpertRun &run) : run_(run) {}
  pipeline::Verdict frame(const pipeline::DecodedFrame &f, std::string &, std::string &) override {
    run_.frame(f.packet_to_annotate, f.record);
    return pipeline::Verdict::show;
  }

 private:
  ExpertRun &run_;
};

}  // namespace

ExpertRun::ExpertRun(const CaptureOptions &o, bool stream, bool two_passes)
    : o_(o),
      two_passes_(two_passes),
      expert_(o.expert.settings, {.ports = o.expert.ports,
                                  .calls = o.expert.calls || !o.sqlite.empty(),
                                  .reassembled_in = two_passes_}) {
  if (stream)
    expert_.set_listener([this](const expert::Finding &f) {
      std::fprintf(stderr, "%s\n", expert::finding_line(f, expert_.names()).c_str());
    });
}

int ExpertRun::first_pass(uint64_t last_shown) {
  pipeline::FrameDecoder decoder(true, o_.reassembly, false);
  decoder.keep_only(expert_.fields_read());
  input::CaptureFrame frame;
  uint64_t number = 0;
  bool decided = false;
  expert::TimeNs decided_at = 0;
  for (const std::string &file : expand_folders(o_.files)) {
    std::string error;
    auto source = input::CaptureSource::open_file(file, error);
    if (!source || (!o_.filter.empty() && !source->set_filter(o_.filter, error))) continue;
    while (!decided && source->next(frame) == input::FrameSource::Next::frame) {
      dissectors::FrameRecord record{++number,          source->link_type(), frame.seconds,
                                     frame.nanoseconds, frame.wire_length,  frame.data,
                                     frame.captured};
      const expert::TimeNs at = expert::time_ns(frame.seconds, frame.nanoseconds);
      if (number == last_shown) decided_at = at + o_.expert.settings.timeout_ns;
      decided = last_shown && number > last_shown && at > decided_at;
      expert_.add(decoder.decode(record), number, frame.seconds, frame.nanoseconds);
    }
  }
  expert_.finish();
  for (const expert::Finding &f : expert_.findings().findings())
    if (!last_shown || f.frame <= last_shown) by_frame_[f.frame].push_back(&f);
  return 0;
}

void ExpertRun::frame(model::Packet &packet, const dissectors::FrameRecord &r) {
  if (!two_passes_) {
    expert_.add(packet, r.number, r.seconds, r.nanoseconds);
    return;
  }
  auto piece = expert_.reassembled_in().find(r.number);
  if (piece != expert_.reassembled_in().end()) {
    const std::string text = "[Reassembled in frame " + std::to_string(piece->second) + "]";
    model::tree_add_label(packet.root, nullptr, 0, 0, text);
    packet.columns.text[COLUMN_INFO] += " " + text;
  }
  auto found = by_frame_.find(r.number);
  if (found != by_frame_.end()) expert::add_tree_items(packet, found->second, expert_.names());
}

int ExpertRun::finish(output::Printer &printer, store::Store *db, report::Report *report) {
  printer.finish();  // the tables follow the frames
  if (!two_passes_) expert_.finish();
  const int status = write_expert_outputs(o_, expert_);
  if (db) store_into(*db);
  if (report) report_into(*report);
  return status;
}

// Findings and calls into the store's tables, the findings document beside them.
void ExpertRun::store_into(store::Store &db) const {
  store_expert_rows(expert_, db);
  std::string json = "{\"expert\": ";
  expert_.write_expert_json(json);
  db.add_stats_document(json + "}");
}

// The findings panel of the report.
void ExpertRun::report_into(report::Report &report) const {
  report.expert_on();
  expert_.for_each_finding_row([&report](const expert::FindingRow &f) {
    report.add_finding({f.frame, f.time, f.severity, f.code, f.protocol, f.key, f.text});
  });
}

pipeline::Consumer ExpertRun::consumer() {
  pipeline::Needs needs;
  needs.frame_order = true;
  // With two passes the output pass only adds the findings of the first.
  if (!two_passes_) {
    needs.tree = true;
    needs.fields = expert_.fields_read();
  }
  return {needs, [this](const pipeline::WorkerInfo &) -> std::unique_ptr<pipeline::WorkerPart> {
            return std::make_unique<ExpertPart>(*this);
          },
          nullptr};
}

namespace {

// The last frame a run can show when only the first ones are shown (-c, the
// report's limit) and nothing else wants findings of the whole capture; 0
// when any frame may be.
uint64_t last_shown_frame(const CaptureOptions &o, bool has_store, const report::Report *report) {
  const ExpertJob &e = o.expert;
  if (o.display_filter || has_store || e.table || e.ports || e.calls || e.document_member) return 0;
  uint64_t last = o.count >= 0 ? uint64_t(o.count) : 0;
  if (report && (!last || report->max_frames() < last)) last = report->max_frames();
  return last;
}

}  // namespace

// The expert's part of a run, when anything asks for it (the store has
// tables for the findings and calls, so it does too); after its first pass
// when that is needed. Null when nothing does; status 1 when the first pass
// cannot read the file.
std::unique_ptr<ExpertRun> start_expert(const CaptureOptions &o, const output::Printer &printer,
                                        bool stream, bool has_store, const report::Report *report,
                                        int &status) {
  const bool output_reads_findings = reads_findings(printer);
  if (!o.expert.needed() && !output_reads_findings && !filter_reads_findings(o) && !has_store)
    return nullptr;
  // The report's trees show the findings as -V does.
  const bool in_trees = o.expert.two_passes || output_reads_findings || filter_reads_findings(o) ||
                        (o.expert.needed() && report) ||
                        (o.expert.needed() && !o.quiet && printer.reads_whole_tree());
  auto run = std::make_unique<ExpertRun>(o, stream, !stream && in_trees);
  if (run->two_passes()) status = run->first_pass(last_shown_frame(o, has_store, report));
  return run;
}

}  // namespace app
