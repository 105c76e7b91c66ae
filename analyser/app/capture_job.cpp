#include "capture_job.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>

#include "capture_input.h"
#include "exit_status.h"
#include "frame_consumers.h"
#include "live_capture.h"
#include "pipeline.h"
#include "record_shown.h"
#include "store.h"
#include "store_rows.h"

namespace app {
namespace {

input::FrameSource *interruptible = nullptr;

extern "C" void on_interrupt(int) {
  if (interruptible) interruptible->interrupt();
}

// Ctrl-C ends a live capture as its end would: the frames in flight are
// still decoded and written.
void watch_interrupts(input::FrameSource *live) {
  interruptible = live;
  std::signal(SIGINT, live ? on_interrupt : SIG_DFL);
  std::signal(SIGTERM, live ? on_interrupt : SIG_DFL);
}

}  // namespace

std::unique_ptr<live::LiveCapture> open_live_source(const CaptureOptions &o, QuietReading frames_read,
                                                    ExitStatus &status) {
  status = ExitStatus::unreadable;
  live::LiveOptions l;
  l.interface = o.interface;
  l.filter = o.filter;
  l.buffer_bytes = o.buffer_mib << 20;
  l.snaplen = o.snaplen;
  l.decode = !o.quiet || !o.sqlite.empty() || frames_read == QuietReading::needed;
  l.packet_limit = o.display_filter ? -1 : o.count;
  l.duration_seconds = o.stop_after_seconds;
  l.record_byte_limit = o.stop_after_bytes;
  std::string error;
  auto capture = live::LiveCapture::open(l, error);
  if (!capture) {
    std::fputs(error_line(o.interface, error).c_str(), stderr);
    return nullptr;
  }
  status = ExitStatus::usage;
  if (!o.record.path.empty() && !capture->source().record_to(o.record, error)) {
    std::fputs(error_line("cannot record", error).c_str(), stderr);
    return nullptr;
  }
  return capture;
}

namespace {

// The database of --sqlite, opened before any frame is read.
std::unique_ptr<store::Store> open_store(const CaptureOptions &o) {
  std::string error;
  store::OpenSettings settings;
  settings.existing = o.sqlite_new ? store::Existing::refuse : store::Existing::append;
  settings.indexed_fields = o.sqlite_index.empty() ? store::default_indexed_fields() : o.sqlite_index;
  if (settings.indexed_fields == std::vector<std::string>{"none"}) settings.indexed_fields.clear();
  settings.first_capture_id = o.sqlite_capture_id;
  // With one decoding thread, the writing thread keeps up inserting rows
  // itself; with more, up to four threads make parts for it to copy in.
  settings.part_threads = o.threads > 1 ? std::min(o.threads, 4) : 0;
  auto db = store::Store::open(o.sqlite, settings, error);
  if (!db) std::fputs(error_line(o.sqlite, error).c_str(), stderr);
  if (db && !db->notice().empty()) std::fputs(error_line(o.sqlite, db->notice()).c_str(), stderr);
  return db;
}

// -q without a database: frames are read (and recorded), not decoded.
void read_quietly(pipeline::Input &input, int64_t count, pipeline::Output &output,
                  ProgressLine *progress) {
  dissectors::FrameRecord record;
  std::string message;
  for (int64_t read = 0; count < 0 || read < count;) {
    const auto next = input.next(record, message);
    if (next == pipeline::Input::Next::end) break;
    if (next == pipeline::Input::Next::frame) {
      ++read;
      if (progress) progress->seen(record, 0);
    }
    if (next == pipeline::Input::Next::message || next == pipeline::Input::Next::notice)
      output.message(message, pipeline::line_kind(next));
  }
}

// The store's pending rows (and the run's statistics document) committed.
ExitStatus finish_store(store::Store *db, const CaptureOptions &o, const stats::Set *statistics) {
  if (!db) return ExitStatus::ok;
  // The frames stored so far are committed whatever the document does.
  try {
    if (statistics)
      db->add_stats_document(spooled_document(o.expert.settings, [statistics](const stats::Put &put) {
        statistics->write_document(put, stats::Set::Members::statistics_only);
      }));
  } catch (const std::exception &e) {
    std::fputs(error_line(o.sqlite, std::string("internal error in the statistics document: ") +
                                        e.what()).c_str(), stderr);
  }
  std::string store_error;
  if (db->finish(store_error)) return ExitStatus::ok;
  std::fputs(error_line(o.sqlite, store_error).c_str(), stderr);
  return ExitStatus::damaged;
}

// The run's status from what the pipeline wrote and what the input could
// open (exit_status.h).
// A file that could not be read counts once its error line is out: with
// several threads the reader runs ahead of a count of printed frames that
// ends the run before it.
ExitStatus run_status(bool ok, const PrinterOutput &output, const CaptureInput &input) {
  if (input.refused()) return ExitStatus::usage;
  return reading_status({.read_one = input.read_one(),
                         .missed_one = input.missed_one(),
                         .wrote_error = !ok || output.wrote_error()});
}

// Frames from `input` through the expert view, the filter, the printer, the
// store and the statistics; then the expert's tables and the store closed.
ExitStatus decode_frames(const CaptureOptions &o, CaptureInput &input, output::Printer &printer,
                  store::Store *db, stats::Set *statistics, report::Report *report,
                  ExpertRun *expert, bool live, const std::string &first_name) {
  // The expert view's tables are filled by its run, not by counting frames;
  // the store keeps every table of the document all the same.
  stats::Set *const kept = statistics && statistics->has_statistics_member() ? statistics : nullptr;
  if (statistics && !statistics->counts_frames()) statistics = nullptr;
  ProgressLine progress;
  const bool show_progress = !live && o.progress && isatty(STDERR_FILENO);
  PrinterOutput output(printer);
  if (show_progress) output.clear_first(&progress);
  input.stop_when_output_fails(printer);
  if (statistics) input.name_files_in(statistics->files());
  // With a filter, -w records the frames it shows (record_shown.h).
  const bool record_shown = o.display_filter && !live && !o.record.path.empty();
  if (o.quiet && !db && !statistics && !report && !expert && !record_shown) {
    std::fputs(no_decoding_notice(o.threads_asked).c_str(), stderr);
    read_quietly(input, live && !o.display_filter ? -1 : o.count, output,
                 show_progress ? &progress : nullptr);
    return run_status(true, output, input);
  }
  pipeline::Settings settings;
  settings.threads = o.threads;
  settings.reassembly = o.reassembly;
  settings.flush_when_idle = live;
  settings.flush_each_frame = o.flush_each_frame;
  // A live capture stops at -c on its own thread, unless -c counts the
  // frames a display filter lets through.
  settings.max_shown = live && !o.display_filter ? -1 : o.count;
  std::vector<pipeline::Consumer> consumers;
  if (show_progress) consumers.push_back(progress.consumer());
  if (expert) consumers.push_back(expert->consumer());
  if (o.display_filter) consumers.push_back(filter_consumer(*o.display_filter));
  RecordShown recording(input);
  if (record_shown) consumers.push_back(recording.consumer());
  if (report)
    consumers.push_back(report_consumer(*report));
  else if (!o.quiet)
    consumers.push_back(printing_consumer(printer));
  std::unique_ptr<pipeline::OrderedPart> storing;
  if (db) consumers.push_back(store_consumer(*db, first_name, storing));
  std::unique_ptr<pipeline::OrderedPart> merge;
  if (statistics) consumers.push_back(statistics_consumer(*statistics, merge));
  const bool two_passes = pipeline::needs_first_pass(consumers);
  std::fputs(one_thread_notice(consumers, report ? "--html" : "this run", o.threads_asked,
                               two_passes ? FirstPass::on_threads : FirstPass::none)
                 .c_str(), stderr);
  if (two_passes) {
    // The same files, without what the output pass does: no recording, no
    // count, no filter, no progress line. A fault it meets the output pass
    // meets again and reports.
    const FileReading first_reading{o.filter, {}, -1, false};  // each input keeps a reference
    const std::vector<std::string> files = expand_folders(o.files);
    pipeline::run_first_passes(
        [&]() -> std::unique_ptr<pipeline::Input> { return std::make_unique<CaptureInput>(first_reading, files); },
        settings, consumers);
  }
  const bool ok = pipeline::run(input, settings, consumers, output);
  ExitStatus status = run_status(ok, output, input);
  if (std::string error = recording.close(); !error.empty()) {
    std::fputs(error_line("recording failed", error).c_str(), stderr);
    status = worst(status, ExitStatus::damaged);
  }
  if (expert) status = worst(status, expert->finish(printer, db, report));
  return worst(status, finish_store(db, o, kept));
}

}  // namespace

int32_t prepare_threads(loader::LoadReport &plugins, int32_t requested, ThreadsChoice choice) {
  const int32_t threads = requested > 0 ? requested : pipeline::threads_for_cores();
  if (std::string problem = loader::load_instances(plugins, threads); !problem.empty()) {
    if (choice == ThreadsChoice::by_default) {
      std::fprintf(stderr, "v5ua-decode: cannot decode on %d threads (%s); decoding on one\n",
                   threads, problem.c_str());
      return 1;
    }
    std::fprintf(stderr, "v5ua-decode: cannot decode on %d threads: %s\n", threads,
                 problem.c_str());
    return -1;
  }
  return threads;
}

ExitStatus run_capture(const CaptureOptions &o, output::Printer &printer, stats::Set *statistics,
                report::Report *report) {
  if (o.interface.empty()) {
    std::unique_ptr<store::Store> db;
    if (!o.sqlite.empty() && !(db = open_store(o))) return ExitStatus::usage;  // refused before any frame is read
    const std::vector<std::string> files = expand_folders(o.files);
    const bool from_stdin = std::find(files.begin(), files.end(), "-") != files.end();
    auto expert_run = start_expert(o, printer, {.stream = from_stdin, .has_store = bool(db), .report = report});
    // Without a filter every frame read is printed, so -c also stops the
    // reading; with one the pipeline stops after the count of printed frames.
    const FileReading reading{o.filter, o.record, o.display_filter ? -1 : o.count,
                              o.display_filter && !o.record.path.empty()};
    CaptureInput input(reading, files);
    const std::string first = files.empty() ? std::string() : files.front();
    return decode_frames(o, input, printer, db.get(), statistics, report, expert_run.get(), false, first);
  }
  ExitStatus refused = ExitStatus::ok;
  auto capture = open_live_source(o,
                                  (statistics && statistics->counts_frames()) || o.expert.needed()
                                      ? QuietReading::needed
                                      : QuietReading::skipped,
                                  refused);
  if (!capture) return refused;
  std::unique_ptr<store::Store> db;
  if (!o.sqlite.empty() && !(db = open_store(o))) return ExitStatus::usage;
  watch_interrupts(capture.get());
  ExitStatus status = ExitStatus::ok;
  auto expert_run = start_expert(o, printer, {.stream = true, .has_store = bool(db), .report = report});
  capture->start();
  std::fprintf(stderr, "Capturing on %s\n", o.interface.c_str());
  {
    CaptureInput input(*capture, o.interface, std::chrono::seconds(o.stats_interval_seconds));
    status = worst(status, decode_frames(o, input, printer, db.get(), statistics, report,
                                            expert_run.get(), true, o.interface));
  }
  // Stopped by -c over a display filter: the capture ends here.
  capture->interrupt();
  input::CaptureFrame rest;
  for (auto next = input::FrameSource::Next::timeout;
       next == input::FrameSource::Next::frame || next == input::FrameSource::Next::timeout;)
    next = capture->next(rest);
  watch_interrupts(nullptr);
  printer.flush();
  std::fputs(live::counts_report(capture->counts()).c_str(), stderr);
  return status;
}

}  // namespace app
