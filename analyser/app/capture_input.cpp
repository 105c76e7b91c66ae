#include "capture_input.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "capture_source.h"
#include "exit_status.h"
#include "filter.h"
#include "frame_decoder.h"
#include "live_capture.h"
#include "progress.h"
#include "store.h"
#include "ticker.h"

namespace app {
namespace {

input::FrameSource *interruptible = nullptr;

extern "C" void on_interrupt(int) {
  if (interruptible) interruptible->interrupt();
}

std::string source_name(const std::string &file, const CaptureOptions &o) {
  if (!o.interface.empty()) return o.interface;
  return file == "-" ? "<stdin>" : file;
}

bool fail(const std::string &where, const std::string &error) {
  std::fprintf(stderr, "v5ua-decode: %s: %s\n", where.c_str(), error.c_str());
  return false;
}

// Null when the file cannot be read (`status` 3) or the recording cannot be
// made (2, as a --sqlite database that is refused).
std::unique_ptr<input::CaptureSource> open_file_source(const std::string &file,
                                                       const CaptureOptions &o, int &status) {
  status = exit_unreadable;
  std::string error;
  auto source = input::CaptureSource::open_file(file, error);
  if (!source) return fail(source_name(file, o), error), nullptr;
  if (!o.filter.empty() && !source->set_filter(o.filter, error))
    return fail(source_name(file, o), "bad capture filter \"" + o.filter + "\": " + error),
           nullptr;
  status = exit_usage;
  if (!o.record.path.empty() && !source->record_to(o.record, error)) return fail("cannot record", error), nullptr;
  return source;
}

// As open_file_source: `status` 3 when the interface cannot be opened, 2 when
// the recording cannot be made.
std::unique_ptr<live::LiveCapture> open_live_source(const CaptureOptions &o, bool statistics,
                                                    int &status) {
  status = exit_unreadable;
  live::LiveOptions l;
  l.interface = o.interface;
  l.filter = o.filter;
  l.buffer_bytes = o.buffer_mib << 20;
  l.decode = !o.quiet || !o.sqlite.empty() || statistics;
  l.packet_limit = o.display_filter ? -1 : o.count;
  l.duration_seconds = o.stop_after_seconds;
  l.record_byte_limit = o.stop_after_bytes;
  std::string error;
  auto capture = live::LiveCapture::open(l, error);
  if (!capture) return fail(o.interface, error), nullptr;
  status = exit_usage;
  if (!o.record.path.empty() && !capture->source().record_to(o.record, error))
    return fail("cannot record", error), nullptr;
  return capture;
}

// A progress line for a long file read where someone watches stderr.
std::unique_ptr<progress::Meter> progress_meter(const CaptureOptions &o,
                                                const input::FrameSource &source) {
  progress::Conditions c;
  c.file_size = source.is_live() ? -1 : source.file_size();
  c.stdout_terminal = isatty(STDOUT_FILENO);
  c.stderr_terminal = isatty(STDERR_FILENO);
  c.ci = std::getenv("CI") != nullptr;
  c.turned_off = !o.progress;
  if (!progress::wanted(c)) return nullptr;
  return std::make_unique<progress::Meter>(stderr, c.file_size);
}

// The database of --sqlite, opened before any frame is read.
std::unique_ptr<store::Store> open_store(const CaptureOptions &o) {
  std::string error;
  auto db = store::Store::open(o.sqlite, o.sqlite_new, error);
  if (!db) {
    std::fprintf(stderr, "v5ua-decode: %s: %s\n", o.sqlite.c_str(), error.c_str());
    return nullptr;
  }
  return db;
}

void store_frame(store::Store &db, const FrameDecoder &decoder, const dissectors::FrameRecord &r) {
  const model::Packet &p = decoder.packet();
  db.add_frame({r.number, r.seconds, r.nanoseconds, r.wire_length, decoder.source(),
                decoder.destination(), p.columns.text[COLUMN_PROTOCOL], p.columns.text[COLUMN_INFO]},
               p);
}

// --stats-interval: what the capture counted so far, on stderr. The -z
// tables join it here once they exist.
void print_interval_statistics(const live::LiveCapture &live, std::chrono::seconds elapsed) {
  std::fprintf(stderr, "v5ua-decode: statistics after %lld s: %s\n",
               static_cast<long long>(elapsed.count()), live::counts_line(live.counts()).c_str());
}

// ---- the expert view ----------------------------------------------------------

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
void write_expert_outputs(const CaptureOptions &o, const expert::Expert &e) {
  std::string out;
  if (o.expert.table) e.write_expert_table(out);
  if (o.expert.ports) e.write_ports_table(out);
  if (o.expert.calls) e.write_calls_table(out);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  if (o.expert.document_member) e.write_expert_json(*o.expert.document_member);
}

// The expert's part of a run: one pass beside the output, or a first pass
// over the whole file when findings must show in (or be filtered on in) the
// trees of frames that a later frame decides.
class ExpertRun {
 public:
  // two_passes: findings must show in the trees (or be filtered on) of frames
  // that a later frame decides.
  ExpertRun(const CaptureOptions &o, bool stream, bool two_passes)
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
  bool two_passes() const { return two_passes_; }
  const std::vector<int32_t> &fields_read() const { return expert_.fields_read(); }

  // The first pass over every file as one stream: only the fields the rules
  // read, no texts. Returns the exit status (the output pass reports errors).
  // `last_shown`: no frame after it can be shown (0: any may be); the pass
  // stops once the capture is a timeout past it, when every request it holds
  // is decided, and keeps no finding of the frames after it.
  int first_pass(uint64_t last_shown) {
    FrameDecoder decoder(true, o_.reassembly, false);
    decoder.keep_only(expert_.fields_read());
    input::CaptureFrame frame;
    uint64_t number = 0;
    bool decided = false;
    expert::TimeNs decided_at = 0;
    for (const std::string &file : o_.files) {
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

  // Each decoded frame of the output pass: read by the rules (one pass), or
  // given its findings and its "[Reassembled in frame N]" (two passes).
  void frame(model::Packet &packet, const dissectors::FrameRecord &r) {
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

  void finish(output::Printer &printer, store::Store *db, report::Report *report) {
    printer.finish();  // the tables follow the frames
    if (!two_passes_) expert_.finish();
    write_expert_outputs(o_, expert_);
    if (db) store_into(*db);
    if (report) report_into(*report);
  }

 private:
  // Findings and calls into the store's tables, the findings document beside them.
  void store_into(store::Store &db) const {
    expert_.for_each_finding_row([&db](const expert::FindingRow &f) {
      db.add_finding({f.frame, f.time, f.severity, f.code, f.protocol, f.key, f.text});
    });
    expert_.for_each_call_row([&db](const expert::CallRow &c) {
      db.add_call({c.kind, c.key, c.first_frame, c.last_frame, c.duration, c.detail});
    });
    std::string json = "{\"expert\": ";
    expert_.write_expert_json(json);
    db.add_stats_document(json + "}");
  }
  // The findings panel of the report.
  void report_into(report::Report &report) const {
    report.expert_on();
    expert_.for_each_finding_row([&report](const expert::FindingRow &f) {
      report.add_finding({f.frame, f.time, f.severity, f.code, f.protocol, f.key, f.text});
    });
  }
  const CaptureOptions &o_;
  bool two_passes_;
  expert::Expert expert_;
  std::unordered_map<uint64_t, std::vector<const expert::Finding *>> by_frame_;
};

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
  const bool in_trees = output_reads_findings || filter_reads_findings(o) ||
                        (o.expert.needed() && report) ||
                        (o.expert.needed() && !o.quiet && printer.reads_whole_tree());
  auto run = std::make_unique<ExpertRun>(o, stream, !stream && in_trees);
  if (run->two_passes()) status = run->first_pass(last_shown_frame(o, has_store, report));
  return run;
}

// The frame just decoded, with its summary columns and data sources.
bool add_to_report(report::Report &report, const FrameDecoder &decoder,
                   const dissectors::FrameRecord &record) {
  const dissectors::FrameContext &context = decoder.context();
  const std::string time = decoder.relative_time();
  std::vector<report::DataSource> sources{{record.data, record.captured}};
  for (const auto &[data, length] : context.sources) sources.push_back({data, length});
  return report.add(decoder.packet(),
                    {record.number, time, context.source, context.destination,
                     int64_t(record.wire_length)},
                    sources);
}

// One run over all inputs: the decoder (reassembly, first frame time), the
// frame numbers and the -c count go on from one input to the next.
class Run {
 public:
  Run(const CaptureOptions &o, output::Printer &printer, stats::Set *statistics,
      store::Store *db, report::Report *report, ExpertRun *expert)
      : o_(o),
        printer_(printer),
        statistics_(statistics),
        db_(db),
        report_(report),
        expert_(expert),
        stats_fields_(statistics ? statistics->fields_read() : std::vector<int32_t>{}),
        // A filter, the statistics, the store and the expert need the tree's
        // values; texts only when the output (a tree, JSON, the report) shows them.
        decoder_(printer_reads() || !stats_fields_.empty() || o.display_filter || db || report ||
                     expert_reads(),
                 o.reassembly, (!o.quiet && printer.wants_texts()) || report) {
    keep_only_fields_read();
  }

  bool done() const {
    return report_full_ || (counted_here_ && o_.count >= 0 && printed_ >= o_.count);
  }

  // Decodes and prints every frame the source gives; returns the exit status.
  int frames(input::FrameSource &source, const std::string &file, live::LiveCapture *live) {
    const std::string name = source_name(file, o_);
    const uint32_t file_index = statistics_ ? statistics_->files().index(name) : 0;
    if (db_) db_->begin_capture(name);
    // A live capture stops at -c on its own thread, unless -c counts the
    // frames a display filter lets through.
    counted_here_ = !live || o_.display_filter;
    const auto start = std::chrono::steady_clock::now();
    live::Ticker interval(std::chrono::seconds(o_.stats_interval_seconds), start);
    auto meter = progress_meter(o_, source);
    input::CaptureFrame frame;
    while (!done()) {
      if (auto now = std::chrono::steady_clock::now(); live && interval.due(now)) {
        printer_.flush();
        print_interval_statistics(*live, std::chrono::duration_cast<std::chrono::seconds>(now - start));
      }
      int64_t offset = source.offset();
      auto next = source.next(frame);
      if (next == input::FrameSource::Next::timeout) {
        printer_.flush();
        continue;
      }
      if (next == input::FrameSource::Next::end) return exit_ok;
      if (next == input::FrameSource::Next::error) {
        if (meter) meter->finish();
        printer_.flush();
        report_error(source, name, offset);
        return exit_damaged;
      }
      ++number_;
      if (o_.quiet && !db_ && !statistics_ && !report_ && !expert_) {
        ++printed_;
        if (meter) meter->update(source.file_position(), number_, messages_);
        continue;
      }
      dissectors::FrameRecord record{number_,           source.link_type(), frame.seconds,
                                     frame.nanoseconds, frame.wire_length,  frame.data,
                                     frame.captured};
      const model::Packet &packet = decoder_.decode(record);
      messages_ += uint64_t(decoder_.messages());
      if (meter) meter->update(source.file_position(), number_, messages_);
      if (expert_) expert_->frame(decoder_.packet_to_annotate(), record);
      if (o_.display_filter && !filter::matches(*o_.display_filter, packet)) continue;
      ++printed_;
      if (report_) {
        // The report keeps the first frames only; reading stops there.
        if (!add_to_report(*report_, decoder_, record)) {
          report_full_ = true;
          return 0;
        }
      } else if (!o_.quiet) {
        printer_.packet(packet, decoder_.facts(), frame.data, frame.captured);
      }
      if (db_) store_frame(*db_, decoder_, record);
      if (statistics_)
        statistics_->add({packet, number_, frame.seconds, frame.nanoseconds, frame.wire_length,
                          file_index});
    }
    return 0;
  }

 private:
  bool printer_reads() const { return !o_.quiet && printer_.wants_tree(); }
  bool expert_reads() const { return expert_ && !expert_->two_passes(); }

  // Where every reader looks only some fields up (a filter, the summary's
  // columns, field export, the statistics), the tree keeps just those; the
  // store reads the whole tree.
  void keep_only_fields_read() {
    const bool printer_reads_tree = printer_reads();
    if (!(o_.display_filter || printer_reads_tree || !stats_fields_.empty() || expert_reads()) ||
        db_ || report_)
      return;
    if (printer_reads_tree && printer_.reads_whole_tree()) return;
    std::vector<int32_t> fields = stats_fields_;
    if (expert_reads())
      fields.insert(fields.end(), expert_->fields_read().begin(), expert_->fields_read().end());
    if (printer_reads_tree) {
      const std::vector<int32_t> printed = printer_.fields_read();
      fields.insert(fields.end(), printed.begin(), printed.end());
    }
    if (o_.display_filter) {
      const std::vector<int32_t> filtered = filter::fields_read(*o_.display_filter);
      fields.insert(fields.end(), filtered.begin(), filtered.end());
    }
    decoder_.keep_only(fields);
  }

  void report_error(input::FrameSource &source, const std::string &name, int64_t offset) {
    if (source.recording_failed())
      std::fprintf(stderr, "v5ua-decode: recording failed after frame %llu: %s\n",
                   static_cast<unsigned long long>(number_), source.error_text().c_str());
    else if (offset >= 0)
      std::fprintf(stderr, "v5ua-decode: %s: damaged capture at frame %llu, byte offset %lld%s: %s\n",
                   name.c_str(), static_cast<unsigned long long>(number_ + 1),
                   static_cast<long long>(offset),
                   *source.compression() ? " of the decompressed data" : "",
                   source.error_text().c_str());
    else
      std::fprintf(stderr, "v5ua-decode: %s: capture failed after frame %llu: %s\n",
                   name.c_str(), static_cast<unsigned long long>(number_),
                   source.error_text().c_str());
  }

  const CaptureOptions &o_;
  output::Printer &printer_;
  stats::Set *statistics_;
  store::Store *db_;
  report::Report *report_;  // the frames go here instead of the printer
  bool report_full_ = false;
  ExpertRun *expert_;
  std::vector<int32_t> stats_fields_;
  FrameDecoder decoder_;
  uint64_t number_ = 0;
  uint64_t messages_ = 0;  // handed to a decoder, for the progress line
  int64_t printed_ = 0;  // with -q: frames read
  bool counted_here_ = true;
};

// The store's pending rows (and the run's statistics document) committed.
int finish_store(store::Store *db, const CaptureOptions &o, const stats::Set *statistics) {
  if (!db) return 0;
  if (statistics) db->add_stats_document(statistics->document());
  std::string store_error;
  if (db->finish(store_error)) return 0;
  std::fprintf(stderr, "v5ua-decode: %s: %s\n", o.sqlite.c_str(), store_error.c_str());
  return 1;
}

}  // namespace

int run_capture(const CaptureOptions &o, output::Printer &printer, stats::Set *statistics,
                report::Report *report) {
  if (statistics && statistics->empty()) statistics = nullptr;
  std::unique_ptr<store::Store> db;
  if (o.interface.empty()) {
    if (!o.sqlite.empty() && !(db = open_store(o))) return exit_usage;  // refused before any frame is read
    // Nothing read only when no file could be read; a file that cannot be
    // read among others that can is input partly unreadable.
    int status = exit_ok;
    bool read_one = false, missed_one = false;
    const bool from_stdin = std::find(o.files.begin(), o.files.end(), "-") != o.files.end();
    auto expert_run = start_expert(o, printer, from_stdin, bool(db), report, status);
    Run run(o, printer, statistics, db.get(), report, expert_run.get());
    for (const std::string &file : o.files) {
      if (run.done()) break;
      int refused = exit_ok;
      auto source = open_file_source(file, o, refused);
      if (!source && refused == exit_usage) return exit_usage;
      if (!source) {
        missed_one = true;
        continue;
      }
      read_one = true;
      status = std::max(status, run.frames(*source, file, nullptr));
      // What is still buffered is written at the close, which can fail too.
      if (auto *recorder = source->recorder(); recorder && !recorder->close() && status == exit_ok) {
        fail("recording failed", recorder->error_text());
        status = exit_damaged;
      }
    }
    if (missed_one) status = read_one ? std::max(status, int(exit_damaged)) : int(exit_unreadable);
    if (expert_run) expert_run->finish(printer, db.get(), report);
    return std::max(status, finish_store(db.get(), o, statistics));
  }
  int refused = exit_ok;
  auto live = open_live_source(o, statistics != nullptr || o.expert.needed(), refused);
  if (!live) return refused;
  if (!o.sqlite.empty() && !(db = open_store(o))) return exit_usage;
  interruptible = live.get();
  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);
  int status = 0;
  auto expert_run = start_expert(o, printer, true, bool(db), report, status);
  live->start();
  std::fprintf(stderr, "Capturing on %s\n", o.interface.c_str());
  Run run(o, printer, statistics, db.get(), report, expert_run.get());
  status = std::max(status, run.frames(*live, o.interface, live.get()));
  if (expert_run) expert_run->finish(printer, db.get(), report);
  status = std::max(status, finish_store(db.get(), o, statistics));
  // Stopped by -c over a display filter: the capture ends here.
  live->interrupt();
  input::CaptureFrame rest;
  for (auto next = input::FrameSource::Next::timeout;
       next == input::FrameSource::Next::frame || next == input::FrameSource::Next::timeout;)
    next = live->next(rest);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  interruptible = nullptr;
  printer.flush();
  std::fputs(live::counts_report(live->counts()).c_str(), stderr);
  return status;
}

}  // namespace app
