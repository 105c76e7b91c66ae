/*
 * Builds the consumers through which a pipeline run prints, filters, stores, reports, counts and
 * shows progress. Each one states what it needs decoded and supplies a factory making a part for a
 * worker; some add an ordered part. What a worker part writes into a frame's note reaches the
 * ordered part as raw bytes, so both sides must agree on the layout. A consumer holds its ordered
 * part and the objects it works on by plain pointer or reference, so the caller must keep them
 * alive for the whole run.
 */
#include "frame_consumers.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture_input.h"
#include "message_items.h"
#include "time_text.h"

namespace app {
namespace {

// The returned function keeps references to the arguments, not copies, so they must outlive every
// call of it. Taking Args & also stops a plain temporary from being passed.
template <typename Part, typename... Args>
std::function<std::unique_ptr<pipeline::WorkerPart>(const pipeline::WorkerInfo &)> parts_of(
    Args &...args) {
  return [&args...](const pipeline::WorkerInfo &) -> std::unique_ptr<pipeline::WorkerPart> {
    return std::make_unique<Part>(args...);
  };
}

class PrintPart : public pipeline::WorkerPart {
 public:
  // Inline with the writer the stream printer formats straight into the
  // stream; other workers format fragments of their own.
  PrintPart(output::Printer &stream, const pipeline::WorkerInfo &worker) : printer_(&stream) {
    if (!worker.inline_with_writer) {
      // The private printer has no stream, only the options of the shared one; its text leaves
      // through packet_to into the frame's output string.
      own_ = std::make_unique<output::Printer>(nullptr, stream.options(),
                                               output::PrintRole::fragments);
      printer_ = own_.get();
    }
  }
  pipeline::Verdict frame(const pipeline::DecodedFrame &f, std::string &out, std::string &) override {
    if (own_)
      own_->packet_to(out, f.packet, f.facts, f.record.data, f.record.captured);
    else
      printer_->packet(f.packet, f.facts, f.record.data, f.record.captured);
    return pipeline::Verdict::show;
  }

 private:
  // Points at the shared printer or at own_, which is set only for a worker that is not inline.
  output::Printer *printer_;
  std::unique_ptr<output::Printer> own_;
};

class FilterPart : public pipeline::WorkerPart {
 public:
  explicit FilterPart(const filter::Filter &f) : filter_(f) {}
  pipeline::Verdict frame(const pipeline::DecodedFrame &f, std::string &, std::string &) override {
    // The filter is shared by reference between the parts and only read here.
    return filter::matches(filter_, f.packet) ? pipeline::Verdict::show : pipeline::Verdict::hide;
  }

 private:
  const filter::Filter &filter_;
};

// On the decoding thread: the frame's rows, packed into its note behind the
// name of its file.
class StorePacking : public pipeline::WorkerPart {
 public:
  explicit StorePacking(const std::vector<int32_t> &indexed) : packer_(indexed) {}
  pipeline::Verdict frame(const pipeline::DecodedFrame &f, std::string &, std::string &note) override {
    const dissectors::FrameRecord &r = f.record;
    // The note starts with the bytes of the pointer, not the name's characters, so the string must
    // still exist when the writer reads the note. assign() drops earlier content, and the packed
    // rows must follow, because StoreWriter skips exactly sizeof(pointer) bytes.
    note.assign(reinterpret_cast<const char *>(&r.file_name), sizeof r.file_name);
    packer_.pack({r.number, r.seconds, r.nanoseconds, r.wire_length, f.source, f.destination,
                  f.packet.columns.text[COLUMN_PROTOCOL], output::info_text(f.packet)},
                 f.packet, note);
    return pipeline::Verdict::show;
  }

 private:
  store::FramePacker packer_;
};

// On the writer, in frame order: the packed rows into the database, a new
// capture at each file.
class StoreWriter : public pipeline::OrderedPart {
 public:
  // The first capture begins here, before any frame arrives, so a run without frames still has
  // one. first_file is kept by reference.
  StoreWriter(store::Store &db, const std::string &first_file) : db_(db), first_(first_file) {
    db_.begin_capture(display_name(first_));
  }
  void frame(uint64_t, std::string_view note) override {
    const std::string *file = nullptr;
    std::memcpy(&file, note.data(), sizeof file);
    // Files are told apart by the address of their name. With first_ "a" and frames from a, a, b,
    // the first frame only records the pointer, since the constructor began that capture; the
    // second changes nothing; the third begins a capture for b.
    if (file != file_) {
      // The first file's capture is begun already.
      if (file_ || !file || *file != first_) db_.begin_capture(display_name(file ? *file : first_));
      file_ = file;
    }
    db_.add_frames(note.substr(sizeof file));
  }
  void finish(const std::vector<pipeline::WorkerPart *> &) override {}

 private:
  store::Store &db_;
  const std::string &first_;
  const std::string *file_ = nullptr;  // of the last frame
};

// It keeps the first frames only: the first that does not fit stops the run.
class ReportPart : public pipeline::WorkerPart {
 public:
  explicit ReportPart(report::Report &report) : report_(report) {}
  pipeline::Verdict frame(const pipeline::DecodedFrame &f, std::string &, std::string &) override {
    const dissectors::FrameRecord &r = f.record;
    const output::FrameSummary &t = f.facts;
    const std::string time =
        model::time_difference_text(t.seconds, t.nanoseconds, t.first_seconds, t.first_nanoseconds);
    // The frame's own bytes come first, followed by the further buffers its decoding context
    // lists.
    std::vector<report::DataSource> sources{{r.data, r.captured}};
    for (const auto &[data, length] : f.context.sources) sources.push_back({data, length});
    const bool kept = report_.add(
        f.packet, {r.number, time, f.source, f.destination, int64_t(r.wire_length), &f.facts}, sources);
    return kept ? pipeline::Verdict::show : pipeline::Verdict::stop;
  }

 private:
  report::Report &report_;
};

// An inline worker counts straight into the run's set. Another worker counts into a fresh copy, so
// threads share no counters and need no lock while frames pass.
class StatsPart : public pipeline::WorkerPart {
 public:
  StatsPart(stats::Set &run, const pipeline::WorkerInfo &worker) : set_(&run) {
    if (!worker.inline_with_writer) {
      own_ = std::make_unique<stats::Set>(run.fresh_copy());
      set_ = own_.get();
    }
  }
  pipeline::Verdict frame(const pipeline::DecodedFrame &f, std::string &, std::string &) override {
    const dissectors::FrameRecord &r = f.record;
    set_->add({f.packet, r.number, r.seconds, r.nanoseconds, r.wire_length, r.file});
    return pipeline::Verdict::show;
  }
  // Public because StatsMerge moves the set out once the frames are done.
  std::unique_ptr<stats::Set> own_;

 private:
  stats::Set *set_;
};

class StatsMerge : public pipeline::OrderedPart {
 public:
  explicit StatsMerge(stats::Set &run) : run_(run) {}
  void frame(uint64_t, std::string_view) override {}
  void finish(const std::vector<pipeline::WorkerPart *> &workers) override {
    // The cast holds only because statistics_consumer pairs this part with a factory that makes
    // nothing but StatsPart. An inline worker has no set of its own and is skipped, its counts
    // being in the run's set already.
    for (pipeline::WorkerPart *w : workers)
      if (auto &own = static_cast<StatsPart *>(w)->own_) run_.merge(std::move(*own));
  }

 private:
  stats::Set &run_;
};

// What the progress line's ordered part gets of each frame.
struct ProgressNote {
  // Copied as an address, which ProgressLine::seen compares to notice a new file. The struct
  // travels through memcpy, so its members must stay trivially copyable.
  const std::string *file_name;
  int64_t file_position;
  int64_t file_size;
  uint64_t messages;
};

class MessageCountPart : public pipeline::WorkerPart {
 public:
  pipeline::Verdict frame(const pipeline::DecodedFrame &f, std::string &, std::string &note) override {
    const ProgressNote n{f.record.file_name, f.record.file_position, f.record.file_size,
                         uint64_t(f.context.messages)};
    note.assign(reinterpret_cast<const char *>(&n), sizeof n);
    return pipeline::Verdict::show;
  }
};

// The report reads every item of each frame, with its text, in frame order.
pipeline::Needs whole_trees_in_order() {
  pipeline::Needs needs;
  needs.tree = needs.whole_tree = needs.frame_order = needs.texts = true;
  return needs;
}

}  // namespace

pipeline::Consumer printing_consumer(output::Printer &printer) {
  pipeline::Needs needs;
  needs.tree = printer.wants_tree();
  needs.texts = printer.wants_texts();
  needs.whole_tree = printer.reads_whole_tree();
  // The field list narrows the tree, so it is left empty when the printer reads the whole tree or
  // none.
  if (needs.tree && !needs.whole_tree) needs.fields = printer.fields_read();
  needs.recorded_values = printer.reads_recorded_values();
  needs.own_message_fields = printer.reads_whole_tree();
  return {needs,
          [&printer](const pipeline::WorkerInfo &info) -> std::unique_ptr<pipeline::WorkerPart> {
            return std::make_unique<PrintPart>(printer, info);
          },
          nullptr};
}

pipeline::Consumer filter_consumer(const filter::Filter &f) {
  pipeline::Needs needs;
  needs.tree = true;
  needs.fields = filter::fields_read(f);
  // Asked for only when the filter names a field of that protocol, so other filters do not request
  // them.
  needs.own_message_fields = v5ua_view::MessageItems().names_protocol(needs.fields);
  return {needs, parts_of<FilterPart>(f), nullptr};
}

pipeline::Consumer store_consumer(store::Store &db, const std::string &first_file,
                                  std::unique_ptr<pipeline::OrderedPart> &writer) {
  // Constructing the writer already begins the first capture in the database, so this call has an
  // effect before the pipeline runs.
  writer = std::make_unique<StoreWriter>(db, first_file);
  pipeline::Needs needs;
  needs.tree = needs.whole_tree = needs.own_message_fields = true;
  needs.bulky_notes = true;
  // The factory keeps a pointer to the store's own list, so the store must outlive it.
  const std::vector<int32_t> *indexed = &db.indexed_fields();
  return {needs,
          [indexed](const pipeline::WorkerInfo &) -> std::unique_ptr<pipeline::WorkerPart> {
            return std::make_unique<StorePacking>(*indexed);
          },
          writer.get()};
}

pipeline::Consumer report_consumer(report::Report &report) {
  pipeline::Needs needs = whole_trees_in_order();
  needs.own_message_fields = true;
  return {needs, parts_of<ReportPart>(report), nullptr};
}

pipeline::Consumer statistics_consumer(stats::Set &run,
                                       std::unique_ptr<pipeline::OrderedPart> &merge) {
  merge = std::make_unique<StatsMerge>(run);
  pipeline::Needs needs;
  needs.fields = run.fields_read();
  // Without fields to read no tree is requested.
  needs.tree = !needs.fields.empty();  // some count frames only
  return {needs,
          [&run](const pipeline::WorkerInfo &info) -> std::unique_ptr<pipeline::WorkerPart> {
            return std::make_unique<StatsPart>(run, info);
          },
          merge.get()};
}

// The object is its own ordered part, so it must stay in place until the run ends. Its needs are
// left at their defaults.
pipeline::Consumer ProgressLine::consumer() {
  return {{}, [](const pipeline::WorkerInfo &) -> std::unique_ptr<pipeline::WorkerPart> {
            return std::make_unique<MessageCountPart>();
          },
          this};
}

void ProgressLine::frame(uint64_t number, std::string_view note) {
  ProgressNote n;
  // A note of another size was not written by MessageCountPart, and copying from a shorter one
  // would read past its end.
  if (note.size() != sizeof n) return;
  std::memcpy(&n, note.data(), sizeof n);
  // Only the members that seen() reads are filled in; a new use there needs a matching member in
  // ProgressNote.
  dissectors::FrameRecord r;
  r.number = number;
  r.file_name = n.file_name;
  r.file_position = n.file_position;
  r.file_size = n.file_size;
  seen(r, n.messages);
}

void ProgressLine::seen(const dissectors::FrameRecord &r, uint64_t messages) {
  // The total runs on across files and is kept even without a meter: 3 messages in one file and 2
  // in the next file's first frame show as 5.
  messages_ += messages;
  if (r.file_name != file_) {
    file_ = r.file_name;
    // The old meter goes first, so a file for which no progress is wanted does not go on updating
    // the previous file's line.
    meter_.reset();
    progress::Conditions c;
    c.file_size = r.file_size;
    c.stdout_terminal = isatty(STDOUT_FILENO);
    c.stderr_terminal = isatty(STDERR_FILENO);
    c.ci = std::getenv("CI") != nullptr;
    if (progress::wanted(c)) meter_ = std::make_unique<progress::Meter>(stderr, c.file_size);
  }
  if (meter_) meter_->update(r.file_position, r.number, messages_);
}

void ProgressLine::clear() {
  if (meter_) meter_->finish();
}

// Frames printed so far are flushed and the progress line cleared before the message is written,
// so it neither overtakes their output nor lands on that line. An error sets wrote_error_ for
// good; later lines of other kinds do not reset it.
void PrinterOutput::message(std::string_view line, pipeline::LineKind kind) {
  printer_.flush();
  if (progress_) progress_->clear();
  wrote_error_ |= kind == pipeline::LineKind::error;
  if (messages_)
    messages_->append(line);
  else
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace app
