#include "capture_input.h"
#include "record_shown.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "capture_source.h"
#include "exit_status.h"
#include "expert_run.h"
#include "filter.h"
#include "frame_decoder.h"
#include "live_capture.h"
#include "progress.h"
#include "report.h"
#include "standard_output.h"
#include "time_text.h"
#include "store.h"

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

std::string display_name(const std::string &name) { return name == "-" ? "<stdin>" : name; }

std::string error_line(const std::string &where, const std::string &error) {
  return "v5ua-decode: " + where + ": " + error + "\n";
}

// Null when the file cannot be read (`status` 3) or the recording cannot be
// made (2, as a --sqlite database that is refused); `message` says why.
std::unique_ptr<input::CaptureSource> open_file_source(const std::string &name,
                                                       const CaptureOptions &o, int &status,
                                                       std::string &message) {
  status = exit_unreadable;
  std::string error;
  auto source = input::CaptureSource::open_file(name, error);
  if (!source) {
    message = error_line(display_name(name), error);
    return nullptr;
  }
  if (!o.filter.empty() && !source->set_filter(o.filter, error)) {
    message = error_line(display_name(name), "bad capture filter \"" + o.filter + "\": " + error);
    return nullptr;
  }
  status = exit_usage;
  if (!o.record.path.empty() && !source->record_to(o.record, error)) {
    message = error_line("cannot record", error);
    return nullptr;
  }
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
  if (!capture) {
    std::fputs(error_line(o.interface, error).c_str(), stderr);
    return nullptr;
  }
  status = exit_usage;
  if (!o.record.path.empty() && !capture->source().record_to(o.record, error)) {
    std::fputs(error_line("cannot record", error).c_str(), stderr);
    return nullptr;
  }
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


// A folder stands for its files, in name order (one without any for itself).
std::vector<std::string> expand_folders(const std::vector<std::string> &names) {
  std::vector<std::string> out;
  for (const std::string &name : names) {
    std::error_code ec;
    if (name == "-" || !std::filesystem::is_directory(name, ec)) {
      out.push_back(name);
      continue;
    }
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(name, ec))
      if (entry.is_regular_file(ec)) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    if (files.empty()) files.push_back(name);  // reported as the folder it is
    out.insert(out.end(), files.begin(), files.end());
  }
  return out;
}

class PrintPart : public pipeline::WorkerPart {
 public:
  // Inline with the writer the stream printer formats straight into the
  // stream; other workers format fragments of their own.
  PrintPart(output::Printer &stream, bool inline_with_writer) : printer_(&stream) {
    if (!inline_with_writer) {
      own_ = std::make_unique<output::Printer>(nullptr, stream.options(),
                                               output::PrintRole::fragments);
      printer_ = own_.get();
    }
  }
  bool frame(const pipeline::DecodedFrame &f, std::string &out, std::string &) override {
    if (own_)
      own_->packet_to(out, f.packet, f.facts, f.record.data, f.record.captured);
    else
      printer_->packet(f.packet, f.facts, f.record.data, f.record.captured);
    return true;
  }

 private:
  output::Printer *printer_;
  std::unique_ptr<output::Printer> own_;
};

// -Y: frames the filter does not match are hidden from the parts after it.
class FilterPart : public pipeline::WorkerPart {
 public:
  explicit FilterPart(const filter::Filter &f) : filter_(f) {}
  bool frame(const pipeline::DecodedFrame &f, std::string &, std::string &) override {
    return filter::matches(filter_, f.packet);
  }

 private:
  const filter::Filter &filter_;
};

// --sqlite: each printed frame into the database. It reads the whole tree,
// so it runs where the tree is, in frame order: on the one decoding thread.
class StorePart : public pipeline::WorkerPart {
 public:
  // The capture is begun before any frame, as the first source's.
  StorePart(store::Store &db, const CaptureInput &input)
      : db_(db), input_(input), file_(&input.current_name()) {
    db_.begin_capture(display_name(*file_));
  }
  bool frame(const pipeline::DecodedFrame &f, std::string &, std::string &) override {
    if (&input_.current_name() != file_) {
      file_ = &input_.current_name();
      db_.begin_capture(display_name(*file_));
    }
    const dissectors::FrameRecord &r = f.record;
    db_.add_frame({r.number, r.seconds, r.nanoseconds, r.wire_length, f.source, f.destination,
                   f.packet.columns.text[COLUMN_PROTOCOL], f.packet.columns.text[COLUMN_INFO]},
                  f.packet);
    return true;
  }

 private:
  store::Store &db_;
  const CaptureInput &input_;
  const std::string *file_ = nullptr;
};

// --html: the frames go to the report instead of the printer, with their
// summary columns and data sources. It keeps the first frames only: the
// first that does not fit is hidden from the parts after it, and the input
// read no further. It runs where the tree is, in frame order: on the one
// decoding thread, the reader's.
class ReportPart : public pipeline::WorkerPart {
 public:
  ReportPart(report::Report &report, CaptureInput &input) : report_(report), input_(input) {}
  bool frame(const pipeline::DecodedFrame &f, std::string &, std::string &) override {
    const dissectors::FrameRecord &r = f.record;
    const output::FrameFacts &t = f.facts;
    const std::string time =
        model::time_difference_text(t.seconds, t.nanoseconds, t.first_seconds, t.first_nanoseconds);
    std::vector<report::DataSource> sources{{r.data, r.captured}};
    for (const auto &[data, length] : f.context.sources) sources.push_back({data, length});
    if (report_.add(f.packet, {r.number, time, f.source, f.destination, int64_t(r.wire_length)},
                    sources))
      return true;
    input_.stop();
    return false;
  }

 private:
  report::Report &report_;
  CaptureInput &input_;
};

// -z: each shown frame counted, by each decoding thread into a set of its
// own (inline: straight into the run's), merged into the run's at the end.
class StatsPart : public pipeline::WorkerPart {
 public:
  StatsPart(stats::Set &run, bool inline_with_writer) : set_(&run) {
    if (!inline_with_writer) {
      own_ = std::make_unique<stats::Set>(run.fresh_copy());
      set_ = own_.get();
    }
  }
  bool frame(const pipeline::DecodedFrame &f, std::string &, std::string &) override {
    const dissectors::FrameRecord &r = f.record;
    set_->add({f.packet, r.number, r.seconds, r.nanoseconds, r.wire_length, r.file});
    return true;
  }
  std::unique_ptr<stats::Set> own_;

 private:
  stats::Set *set_;
};

class StatsMerge : public pipeline::OrderedPart {
 public:
  explicit StatsMerge(stats::Set &run) : run_(run) {}
  void frame(uint64_t, std::string_view) override {}
  void finish(const std::vector<pipeline::WorkerPart *> &workers) override {
    for (pipeline::WorkerPart *w : workers)
      if (auto &own = static_cast<StatsPart *>(w)->own_) run_.merge(std::move(*own));
  }

 private:
  stats::Set &run_;
};

// The database of --sqlite, opened before any frame is read.
std::unique_ptr<store::Store> open_store(const CaptureOptions &o) {
  std::string error;
  auto db = store::Store::open(o.sqlite, o.sqlite_new, error);
  if (!db) std::fputs(error_line(o.sqlite, error).c_str(), stderr);
  return db;
}

template <typename Part, typename... Args>
pipeline::Consumer consumer_of(Args &...args) {
  return {[&args...](const pipeline::WorkerInfo &) -> std::unique_ptr<pipeline::WorkerPart> {
            return std::make_unique<Part>(args...);
          },
          nullptr};
}

// -q without a database: frames are read (and recorded), not decoded.
bool read_quietly(pipeline::Input &input, int64_t count, pipeline::Output &output) {
  dissectors::FrameRecord record;
  std::string message;
  for (int64_t read = 0; count < 0 || read < count;) {
    const auto next = input.next(record, message);
    if (next == pipeline::Input::Next::end) break;
    if (next == pipeline::Input::Next::frame) ++read;
    if (next == pipeline::Input::Next::message || next == pipeline::Input::Next::notice)
      output.message(message, next == pipeline::Input::Next::message);
  }
  return true;
}

// The fields a tree must keep for every reader to find what it reads (a
// filter, the summary's columns, field export, the statistics, the expert
// view's rules); empty: the whole tree (the store, -V, JSON, NDJSON read
// every item).
std::vector<int32_t> fields_kept(const CaptureOptions &o, const output::Printer &printer,
                                 const std::vector<int32_t> &stats_fields,
                                 const std::vector<int32_t> &expert_fields, bool whole) {
  const bool printer_reads_tree = !o.quiet && printer.wants_tree();
  if (!(o.display_filter || printer_reads_tree || !stats_fields.empty() || !expert_fields.empty()) ||
      whole)
    return {};
  if (printer_reads_tree && printer.reads_whole_tree()) return {};
  std::vector<int32_t> fields = stats_fields;
  fields.insert(fields.end(), expert_fields.begin(), expert_fields.end());
  if (printer_reads_tree) {
    const std::vector<int32_t> printed = printer.fields_read();
    fields.insert(fields.end(), printed.begin(), printed.end());
  }
  if (o.display_filter) {
    const std::vector<int32_t> filtered = filter::fields_read(*o.display_filter);
    fields.insert(fields.end(), filtered.begin(), filtered.end());
  }
  return fields;
}

// The store's pending rows (and the run's statistics document) committed.
int finish_store(store::Store *db, const CaptureOptions &o, const stats::Set *statistics) {
  if (!db) return 0;
  // The frames stored so far are committed whatever the document does.
  try {
    if (statistics) db->add_stats_document(statistics->document());
  } catch (const std::exception &e) {
    std::fputs(error_line(o.sqlite, std::string("internal error in the statistics document: ") +
                                        e.what()).c_str(), stderr);
  }
  std::string store_error;
  if (db->finish(store_error)) return 0;
  std::fputs(error_line(o.sqlite, store_error).c_str(), stderr);
  return 1;
}

// The messages of each frame, for the progress line.
class MessageCountPart : public pipeline::WorkerPart {
 public:
  explicit MessageCountPart(CaptureInput &input) : input_(input) {}
  bool frame(const pipeline::DecodedFrame &f, std::string &, std::string &) override {
    input_.count_messages(uint64_t(f.context.messages));
    return true;
  }

 private:
  CaptureInput &input_;
};

// The run's status from what the pipeline wrote and what the input could
// open (exit_status.h).
int run_status(bool ok, const PrinterOutput &output, const CaptureInput &input) {
  int status = ok && !output.wrote_error() ? exit_ok : exit_damaged;
  if (input.refused()) return exit_usage;
  if (input.missed_one()) status = input.read_one() ? std::max(status, int(exit_damaged)) : exit_unreadable;
  return status;
}

// Frames from `input` through the expert view, the filter, the printer, the
// store and the statistics; then the expert's tables and the store closed.
int decode_frames(const CaptureOptions &o, CaptureInput &input, output::Printer &printer,
                  store::Store *db, stats::Set *statistics, report::Report *report,
                  ExpertRun *expert, bool live) {
  PrinterOutput output(printer);
  input.stop_when_output_fails(printer);
  if (statistics) input.name_files_in(statistics->files());
  // With a filter, -w records the frames it shows (record_shown.h).
  const bool record_shown = o.display_filter && !live && !o.record.path.empty();
  if (o.quiet && !db && !statistics && !report && !expert && !record_shown) {
    read_quietly(input, live && !o.display_filter ? -1 : o.count, output);
    return run_status(true, output, input);
  }
  const std::vector<int32_t> stats_fields =
      statistics ? statistics->fields_read() : std::vector<int32_t>{};
  const bool expert_reads = expert && !expert->two_passes();
  const std::vector<int32_t> expert_fields = expert ? expert->fields_read() : std::vector<int32_t>{};
  pipeline::Settings settings;
  settings.threads = db || report ? 1 : o.threads;
  // A filter, the statistics, the store and the expert need the tree's
  // values; texts only when the output (a tree, JSON, the report) shows them.
  settings.want_tree = (!o.quiet && printer.wants_tree()) || !stats_fields.empty() ||
                       o.display_filter || db || report || expert_reads;
  settings.want_texts = (!o.quiet && printer.wants_texts()) || report;
  settings.kept_fields = fields_kept(o, printer, stats_fields, expert_fields, db || report);
  settings.reassembly = o.reassembly;
  settings.flush_each_frame = live;
  // A live capture stops at -c on its own thread, unless -c counts the
  // frames a display filter lets through.
  settings.max_shown = live && !o.display_filter ? -1 : o.count;
  std::vector<pipeline::Consumer> consumers;
  if (!live && o.progress && isatty(STDERR_FILENO))
    consumers.push_back(consumer_of<MessageCountPart>(input));
  if (expert) consumers.push_back(expert->consumer());
  if (o.display_filter) consumers.push_back(consumer_of<FilterPart>(*o.display_filter));
  RecordShown recording(input);
  if (record_shown) consumers.push_back(recording.consumer());
  if (report)
    consumers.push_back(consumer_of<ReportPart>(*report, input));
  else if (!o.quiet)
    consumers.push_back(printing_consumer(printer));
  if (db) consumers.push_back(consumer_of<StorePart>(*db, input));
  std::unique_ptr<StatsMerge> merge;
  if (statistics) {
    merge = std::make_unique<StatsMerge>(*statistics);
    consumers.push_back(
        {[statistics](const pipeline::WorkerInfo &info) -> std::unique_ptr<pipeline::WorkerPart> {
           return std::make_unique<StatsPart>(*statistics, info.inline_with_writer);
         },
         merge.get()});
  }
  const bool ok = pipeline::run(input, settings, consumers, output);
  int status = run_status(ok, output, input);
  if (std::string error = recording.close(); !error.empty()) {
    std::fputs(error_line("recording failed", error).c_str(), stderr);
    status = std::max(status, int(exit_damaged));
  }
  if (expert) status = std::max(status, expert->finish(printer, db, report));
  return std::max(status, finish_store(db, o, statistics));
}

}  // namespace

// Without a filter every frame read is printed, so -c also stops the
// reading; with one the pipeline stops after the count of printed frames.
CaptureInput::CaptureInput(const CaptureOptions &options, std::vector<std::string> files)
    : options_(&options), names_(std::move(files)),
      count_(options.display_filter ? -1 : options.count) {}

CaptureInput::CaptureInput(std::vector<std::unique_ptr<input::CaptureSource>> sources,
                           std::vector<std::string> names, int64_t count)
    : given_(std::move(sources)), names_(std::move(names)), count_(count) {}

CaptureInput::CaptureInput(live::LiveCapture &capture, std::string name,
                           std::chrono::seconds interval)
    : names_{std::move(name)}, live_(&capture), ticker_(interval, start_) {}

bool CaptureInput::open_next(std::string &message) {
  if (next_source_ >= names_.size()) return false;
  at_ = next_source_++;
  if (files_) file_index_ = files_->index(display_name(names_[at_]));
  if (live_) {
    source_ = live_;
    read_one_ = true;
    return true;
  }
  if (options_) {
    int status = exit_ok;
    file_ = open_file_source(names_[at_], *options_, status, message);
    // A recording that cannot be made is refused as a --sqlite database is:
    // nothing more is read.
    if (!file_ && status == exit_usage) refused_ = stopped_ = true;
    if (file_) meter_ = progress_meter(*options_, *file_);
    if (file_ && options_->display_filter && !shown_recorder_) shown_recorder_ = file_->take_recorder();
  } else {
    file_ = std::move(given_[at_]);
    if (!file_) message = error_line(display_name(names_[at_]), "cannot be read");
  }
  (file_ ? read_one_ : missed_one_) |= !refused_;
  source_ = file_.get();
  return true;
}

// What is still buffered for a recording is written at the close, which can
// fail too: false with the message then.
bool CaptureInput::close_source(std::string &message) {
  source_ = nullptr;
  meter_.reset();
  if (!file_) return true;
  auto *recorder = file_->recorder();
  const bool closed = !recorder || recorder->close();
  if (!closed) message = error_line("recording failed", recorder->error_text());
  file_.reset();
  return closed;
}

CaptureInput::~CaptureInput() {
  std::string ignored;
  close_source(ignored);
}

bool CaptureInput::interval_due(std::string &message) {
  const auto now = std::chrono::steady_clock::now();
  if (!live_ || !ticker_.due(now)) return false;
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - start_);
  message = "v5ua-decode: statistics after " + std::to_string(elapsed.count()) +
            " s: " + live::counts_line(live_->counts()) + "\n";
  return true;
}

pipeline::Input::Next CaptureInput::next(dissectors::FrameRecord &frame, std::string &message) {
  for (;;) {
    if (stopped_ || (watched_ && watched_->write_error())) return Next::end;
    if (count_ >= 0 && int64_t(number_) >= count_) return Next::end;
    if (!source_) {
      if (!open_next(message)) return Next::end;
      if (!source_) return Next::message;
      continue;
    }
    if (interval_due(message)) return Next::notice;
    const int64_t offset = source_->offset();
    const auto got = source_->next(frame_);
    if (got == input::FrameSource::Next::timeout) return Next::idle;
    if (got == input::FrameSource::Next::end) {
      if (!close_source(message)) return Next::message;
      continue;
    }
    if (got == input::FrameSource::Next::error) {
      const std::string name = display_name(names_[at_]);
      if (meter_) meter_->finish();
      char text[200];
      if (source_->recording_failed())
        std::snprintf(text, sizeof text, "recording failed after frame %llu: ",
                      static_cast<unsigned long long>(number_));
      else if (offset >= 0)
        std::snprintf(text, sizeof text, "%s: damaged capture at frame %llu, byte offset %lld%s: ",
                      name.c_str(), static_cast<unsigned long long>(number_ + 1),
                      static_cast<long long>(offset),
                      *source_->compression() ? " of the decompressed data" : "");
      else
        std::snprintf(text, sizeof text, "%s: capture failed after frame %llu: ", name.c_str(),
                      static_cast<unsigned long long>(number_));
      message = "v5ua-decode: " + std::string(text) + source_->error_text() + "\n";
      std::string ignored;
      close_source(ignored);
      return Next::message;
    }
    frame = {++number_,          source_->link_type(), frame_.seconds, frame_.nanoseconds,
             frame_.wire_length, frame_.data,         frame_.captured, file_index_};
    if (meter_) meter_->update(source_->file_position(), number_, messages_.load(std::memory_order_relaxed));
    return Next::frame;
  }
}

void PrinterOutput::message(std::string_view line, bool error) {
  printer_.flush();
  wrote_error_ |= error;
  if (messages_)
    messages_->append(line);
  else
    std::fwrite(line.data(), 1, line.size(), stderr);
}

pipeline::Consumer printing_consumer(output::Printer &printer) {
  return {[&printer](const pipeline::WorkerInfo &info) -> std::unique_ptr<pipeline::WorkerPart> {
            return std::make_unique<PrintPart>(printer, info.inline_with_writer);
          },
          nullptr};
}

int32_t prepare_threads(loader::LoadReport &plugins, int32_t requested) {
  const int32_t threads = requested > 0 ? requested : pipeline::threads_for_cores();
  if (std::string problem = loader::load_instances(plugins, threads); !problem.empty()) {
    std::fprintf(stderr, "v5ua-decode: cannot decode on %d threads: %s\n", threads,
                 problem.c_str());
    return -1;
  }
  return threads;
}

int run_capture(const CaptureOptions &o, output::Printer &printer, stats::Set *statistics,
                report::Report *report) {
  if (statistics && statistics->empty()) statistics = nullptr;
  if (o.interface.empty()) {
    std::unique_ptr<store::Store> db;
    if (!o.sqlite.empty() && !(db = open_store(o))) return exit_usage;  // refused before any frame is read
    const std::vector<std::string> files = expand_folders(o.files);
    const bool from_stdin = std::find(files.begin(), files.end(), "-") != files.end();
    int status = exit_ok;
    auto expert_run = start_expert(o, files, printer, from_stdin, bool(db), report, status);
    CaptureInput input(o, files);
    const int decoded =
        decode_frames(o, input, printer, db.get(), statistics, report, expert_run.get(), false);
    return std::max(status, decoded);
  }
  int refused = exit_ok;
  auto capture = open_live_source(o, statistics != nullptr || o.expert.needed(), refused);
  if (!capture) return refused;
  std::unique_ptr<store::Store> db;
  if (!o.sqlite.empty() && !(db = open_store(o))) return exit_usage;
  watch_interrupts(capture.get());
  int status = exit_ok;
  auto expert_run = start_expert(o, {}, printer, true, bool(db), report, status);
  capture->start();
  std::fprintf(stderr, "Capturing on %s\n", o.interface.c_str());
  {
    CaptureInput input(*capture, o.interface, std::chrono::seconds(o.stats_interval_seconds));
    status = std::max(status, decode_frames(o, input, printer, db.get(), statistics, report,
                                            expert_run.get(), true));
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
