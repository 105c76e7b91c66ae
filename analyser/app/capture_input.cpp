#include "capture_input.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>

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
      own_->packet_to(out, f.packet, f.prefix, f.data, f.length);
    else
      printer_->packet(f.packet, f.prefix, f.data, f.length);
    return true;
  }

 private:
  output::Printer *printer_;
  std::unique_ptr<output::Printer> own_;
};

}  // namespace

CaptureInput::CaptureInput(const CaptureOptions &options, std::vector<std::string> names)
    : options_(&options), names_(std::move(names)), count_(options.count) {}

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
  if (!source_) failed_ = true;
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
    if (count_ >= 0 && int64_t(number_) >= count_) return Next::end;
    if (!source_) {
      if (!open_next(message)) return Next::end;
      if (!source_) return Next::message;
      continue;
    }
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
      failed_ = true;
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
  const bool live = !o.interface.empty();
  CaptureInput input(o, live ? std::vector<std::string>{o.interface} : expand_folders(o.files));
  pipeline::Settings settings;
  settings.threads = o.threads;
  settings.want_tree = printer.wants_tree();
  settings.reassembly = o.reassembly;
  settings.flush_each_frame = live;
  std::vector<pipeline::Consumer> consumers{printing_consumer(printer)};
  PrinterOutput output(printer);
  const bool ok = pipeline::run(input, settings, consumers, output);
  return ok && !input.failed() ? 0 : 1;
}

}  // namespace app
