#include "capture_input.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "store.h"

namespace app {
namespace {

input::CaptureSource *interruptible = nullptr;

extern "C" void on_interrupt(int) {
  if (interruptible) interruptible->interrupt();
}

// Ctrl-C ends a live capture as its end would: the frames in flight are
// still decoded and written.
void watch_interrupts(input::CaptureSource *live) {
  interruptible = live;
  std::signal(SIGINT, live ? on_interrupt : SIG_DFL);
  std::signal(SIGTERM, live ? on_interrupt : SIG_DFL);
}

std::string display_name(const std::string &name) { return name == "-" ? "<stdin>" : name; }

std::unique_ptr<input::CaptureSource> open_source(const CaptureOptions &o, const std::string &name,
                                                  std::string &message) {
  std::string error;
  auto source = o.interface.empty() ? input::CaptureSource::open_file(name, error)
                                    : input::CaptureSource::open_live(name, error);
  if (!source) {
    message = "v5ua-decode: " + display_name(name) + ": " + error + "\n";
    return nullptr;
  }
  if (!o.filter.empty() && !source->set_filter(o.filter, error)) {
    message = "v5ua-decode: " + display_name(name) + ": bad capture filter \"" + o.filter +
              "\": " + error + "\n";
    return nullptr;
  }
  if (!o.write_to.empty() && !source->write_to(o.write_to, error)) {
    message = "v5ua-decode: " + o.write_to + ": " + error + "\n";
    return nullptr;
  }
  return source;
}

// A folder stands for its files, in name order.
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
      own_->packet_to(out, f.packet, f.prefix, f.record.data, f.record.captured);
    else
      printer_->packet(f.packet, f.prefix, f.record.data, f.record.captured);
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
  StorePart(store::Store &db, const CaptureInput &input) : db_(db), input_(input) {}
  bool frame(const pipeline::DecodedFrame &f, std::string &, std::string &) override {
    if (&input_.current_name() != file_) {
      file_ = &input_.current_name();
      db_.begin_capture(display_name(*file_));
    }
    const dissectors::FrameRecord &r = f.record;
    db_.add_frame({r.number, r.seconds, r.nanoseconds, r.wire_length, f.source, f.destination, f.packet.columns.text[COLUMN_PROTOCOL],
                   f.packet.columns.text[COLUMN_INFO]},
                  f.packet);
    return true;
  }

 private:
  store::Store &db_;
  const CaptureInput &input_;
  const std::string *file_ = nullptr;
};

// The database of --sqlite, opened before any frame is read.
std::unique_ptr<store::Store> open_store(const CaptureOptions &o) {
  std::string error;
  auto db = store::Store::open(o.sqlite, o.sqlite_new, error);
  if (!db) std::fprintf(stderr, "v5ua-decode: %s: %s\n", o.sqlite.c_str(), error.c_str());
  return db;
}

}  // namespace

// Without a filter every frame read is printed, so -c also stops the
// reading (a live capture reads no frame beyond it); with one the pipeline
// stops after the count of printed frames.
CaptureInput::CaptureInput(const CaptureOptions &options, std::vector<std::string> names)
    : options_(&options), names_(std::move(names)),
      count_(options.display_filter ? -1 : options.count) {}

CaptureInput::CaptureInput(std::vector<std::unique_ptr<input::CaptureSource>> sources,
                           std::vector<std::string> names, int64_t count)
    : given_(std::move(sources)), names_(std::move(names)), count_(count) {}

bool CaptureInput::open_next(std::string &message) {
  if (next_source_ >= names_.size()) return false;
  at_ = next_source_++;
  if (options_) {
    source_ = open_source(*options_, names_[at_], message);
  } else {
    source_ = std::move(given_[at_]);
    if (!source_) message = "v5ua-decode: " + display_name(names_[at_]) + ": cannot be read\n";
  }
  if (source_ && source_->is_live()) watch_interrupts(source_.get());
  return true;
}

void CaptureInput::close_source() {
  if (source_ && source_->is_live()) watch_interrupts(nullptr);
  source_.reset();
}

CaptureInput::~CaptureInput() { close_source(); }

pipeline::Input::Next CaptureInput::next(dissectors::FrameRecord &frame, std::string &message) {
  for (;;) {
    if (!source_) {
      if (!open_next(message)) return Next::end;
      if (!source_) return Next::message;
      continue;
    }
    if (count_ >= 0 && int64_t(number_) >= count_) return Next::end;
    const int64_t offset = source_->offset();
    const auto got = source_->next(frame_);
    if (got == input::CaptureSource::Next::timeout) return Next::idle;
    if (got == input::CaptureSource::Next::end) {
      close_source();
      continue;
    }
    if (got == input::CaptureSource::Next::error) {
      const std::string name = display_name(names_[at_]);
      char text[160];
      if (offset >= 0)
        std::snprintf(text, sizeof text, "damaged capture at frame %llu, byte offset %lld: ",
                      static_cast<unsigned long long>(number_ + 1), static_cast<long long>(offset));
      else
        std::snprintf(text, sizeof text, "capture failed after frame %llu: ",
                      static_cast<unsigned long long>(number_));
      message = "v5ua-decode: " + name + ": " + text + source_->error_text() + "\n";
      close_source();
      return Next::message;
    }
    frame = {++number_,       source_->link_type(), frame_.seconds, frame_.nanoseconds,
             frame_.wire_length, frame_.data,        frame_.captured};
    return Next::frame;
  }
}

void PrinterOutput::message(std::string_view line) {
  printer_.flush();
  wrote_message_ = true;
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

int run_capture(const CaptureOptions &o, output::Printer &printer) {
  std::unique_ptr<store::Store> db;
  if (!o.sqlite.empty() && !(db = open_store(o))) return 2;  // refused before any frame is read
  const bool live = !o.interface.empty();
  CaptureInput input(o, live ? std::vector<std::string>{o.interface} : expand_folders(o.files));
  pipeline::Settings settings;
  settings.threads = db ? 1 : o.threads;
  // A filter and the store need the tree's values; texts only when the output shows them.
  settings.want_tree = printer.wants_tree() || o.display_filter || db;
  settings.want_texts = printer.wants_tree();
  if (o.display_filter && !printer.wants_tree() && !db)
    settings.kept_fields = filter::fields_read(*o.display_filter);
  settings.reassembly = o.reassembly;
  settings.flush_each_frame = live;
  settings.max_shown = o.count;
  std::vector<pipeline::Consumer> consumers;
  if (o.display_filter)
    consumers.push_back({[&o](const pipeline::WorkerInfo &) -> std::unique_ptr<pipeline::WorkerPart> {
                           return std::make_unique<FilterPart>(*o.display_filter);
                         },
                         nullptr});
  consumers.push_back(printing_consumer(printer));
  if (db)
    consumers.push_back({[&db, &input](const pipeline::WorkerInfo &) -> std::unique_ptr<pipeline::WorkerPart> {
                           return std::make_unique<StorePart>(*db, input);
                         },
                         nullptr});
  PrinterOutput output(printer);
  const bool ok = pipeline::run(input, settings, consumers, output);
  int status = ok && !output.wrote_message() ? 0 : 1;
  std::string store_error;
  if (db && !db->finish(store_error)) {
    std::fprintf(stderr, "v5ua-decode: %s: %s\n", o.sqlite.c_str(), store_error.c_str());
    status = 1;
  }
  return status;
}

}  // namespace app
