#include "tui_job.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "capture_input.h"
#include "exit_status.h"
#include "live_capture.h"
#include "tui.h"

namespace app {
namespace {

// The capture files read again from the start, for the view.
class FileFrames : public tui::FrameStore {
 public:
  // Read again, never recorded again.
  explicit FileFrames(const CaptureOptions &o) : reading_{o.filter, {}, -1, false}, files_(expand_folders(o.files)) {}
  bool read_from(uint64_t first, const Visit &visit, std::string &error) override {
    CaptureInput input(reading_, files_);
    dissectors::FrameRecord frame;
    std::string message;
    for (;;) {
      const auto next = input.next(frame, message);
      if (next == pipeline::Input::Next::end) break;
      if (next != pipeline::Input::Next::frame) continue;
      if (frame.number >= first && !visit(frame)) return true;
    }
    if (!input.read_one()) error = "the capture cannot be read again";
    return input.read_one();
  }

 private:
  FileReading reading_;
  std::vector<std::string> files_;
};

// The pipeline's lines go to the view's status line and, once the screen
// is left, to standard error.
class ViewOutput : public pipeline::Output {
 public:
  explicit ViewOutput(tui::View &view) : view_(view) {}
  void frames(std::string_view) override {}
  void flush() override {}
  void message(std::string_view line, pipeline::LineKind kind) override {
    view_.message(line);
    std::fwrite(line.data(), 1, line.size(), stderr);  // held by the terminal until it closes
    wrote_error_ = wrote_error_ || kind == pipeline::LineKind::error;
  }
  bool wrote_error() const { return wrote_error_; }

 private:
  tui::View &view_;
  bool wrote_error_ = false;
};

}  // namespace

ExitStatus run_tui(const CaptureOptions &o, const TuiJob &job) {
  std::string error;
  auto terminal = tui::Terminal::open(error);
  if (!terminal) {
    std::fprintf(stderr, "v5ua-decode: %s\n", error.c_str());
    return ExitStatus::usage;
  }
  const bool live = !o.interface.empty();
  tui::Settings settings;
  settings.max_dialogs = job.max_dialogs;
  settings.expert = o.expert.settings;
  settings.live = live;
  settings.frames_in_memory =
      live || std::find(o.files.begin(), o.files.end(), std::string("-")) != o.files.end();
  settings.filter = job.filter;
  settings.scan = {o.threads, o.reassembly};
  settings.detail = {o.threads + 1, o.reassembly};
  tui::View view(settings);

  std::unique_ptr<live::LiveCapture> capture;
  if (live) {
    ExitStatus status = ExitStatus::ok;
    capture = open_live_source(o, QuietReading::needed, status);
    if (!capture) {
      terminal.reset();
      return status;
    }
    capture->start();
  }
  const FileReading files_read{o.filter, o.record, o.count, false};
  std::unique_ptr<CaptureInput> input =
      live ? std::make_unique<CaptureInput>(*capture, o.interface, std::chrono::seconds(0))
           : std::make_unique<CaptureInput>(files_read, expand_folders(o.files));
  pipeline::Settings p;
  p.threads = o.threads;
  p.reassembly = o.reassembly;
  p.flush_each_frame = live;
  ViewOutput output(view);
  std::atomic<bool> reading{true};
  bool ok = true;
  // Decoding on its own thread; the screen is drawn on this one only.
  std::thread decoding([&] {
    ok = pipeline::run(*input, p, {view.consumer()}, output);
    reading = false;
  });
  FileFrames files(o);
  tui::Hooks hooks;
  hooks.reading = [&reading] { return reading.load(); };
  if (capture)
    hooks.live_counts = [&capture](uint64_t &captured, uint64_t &dropped) {
      const live::LiveCounts c = capture->counts();
      captured = c.captured;
      dropped = c.dropped();
    };
  view.show(*terminal, view.ring() ? *view.ring() : static_cast<tui::FrameStore &>(files), hooks);
  view.leave();
  if (capture) capture->interrupt();
  decoding.join();
  terminal.reset();  // the held lines of standard error come out here
  // A file missed counts whether or not its line reached the view.
  const ExitStatus status =
      reading_status({.read_one = input->read_one(),
                      .missed_one = input->missed_one(),
                      .wrote_error = !ok || output.wrote_error() || input->missed_one()});
  if (capture) std::fputs(live::counts_report(capture->counts()).c_str(), stderr);
  return status;
}

}  // namespace app
