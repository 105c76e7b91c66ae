/*
 * Turns a list of capture files, a set of sources already open or one live capture into a single
 * stream of numbered frames. next() drives it: with no current source it opens the one whose turn
 * has come, then hands out frames until that source ends or fails, closes it and moves on. A null
 * source_ is what marks the gap between two sources. Failures come back as message texts and the
 * reading goes on behind them, except that a refused recording ends it.
 */
#include "capture_input.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "live_capture.h"

namespace app {
namespace {

// Null when the file cannot be read or the recording cannot be made
// (`refused`, as a --sqlite database that is refused); `message` says why.
std::unique_ptr<input::CaptureSource> open_file_source(const std::string &name,
                                                       const FileReading &o, bool &refused,
                                                       std::string &message) {
  refused = false;
  std::string error;
  auto source = input::CaptureSource::open_file(name, error);
  if (!source) {
    message = error_line(display_name(name), error);
    return nullptr;
  }
  // A bad filter leaves `refused` false, so the caller still tries the next file; only a failing
  // record_to below stops the whole run.
  if (!o.filter.empty() && !source->set_filter(o.filter, error)) {
    message = error_line(display_name(name), "bad capture filter \"" + o.filter + "\": " + error);
    return nullptr;
  }
  if (!o.record.path.empty() && !source->record_to(o.record, error)) {
    refused = true;
    message = error_line("cannot record", error);
    return nullptr;
  }
  return source;
}

}  // namespace

std::string display_name(const std::string &name) { return name == "-" ? "<stdin>" : name; }

std::string error_line(const std::string &where, const std::string &error) {
  return "v5ua-decode: " + where + ": " + error + "\n";
}

std::vector<std::string> expand_folders(const std::vector<std::string> &names) {
  std::vector<std::string> out;
  for (const std::string &name : names) {
    std::error_code ec;
    // With the error_code overload a name that does not exist counts as no folder, so it is kept
    // and its error appears when it is opened.
    if (name == "-" || !std::filesystem::is_directory(name, ec)) {
      out.push_back(name);
      continue;
    }
    std::vector<std::string> files;
    // Subfolders are not entered. A folder that cannot be opened yields no entries and so ends up
    // as its own name below.
    for (const auto &entry : std::filesystem::directory_iterator(name, ec))
      if (entry.is_regular_file(ec)) files.push_back(entry.path().string());
    // Directory order is unspecified. The sort compares text, so "c10" comes before "c2".
    std::sort(files.begin(), files.end());
    if (files.empty()) files.push_back(name);  // reported as the folder it is
    out.insert(out.end(), files.begin(), files.end());
  }
  return out;
}

// Only the address of `reading` is kept, so it must outlive this object.
CaptureInput::CaptureInput(const FileReading &reading, std::vector<std::string> files)
    : reading_(&reading), names_(std::move(files)), count_(reading.count) {}

// Source i goes with name i; open_next() uses one index for both, so there must be a source,
// possibly null, for each name.
CaptureInput::CaptureInput(std::vector<std::unique_ptr<input::CaptureSource>> sources,
                           std::vector<std::string> names, int64_t count)
    : given_(std::move(sources)), names_(std::move(names)), count_(count) {}

CaptureInput::CaptureInput(live::LiveCapture &capture, std::string name,
                           std::chrono::seconds interval)
    : names_{std::move(name)}, live_(&capture), ticker_(interval, start_) {}

// False only when the names are used up. True with source_ still null means this one failed to
// open and `message` says why.
bool CaptureInput::open_next(std::string &message) {
  if (next_source_ >= names_.size()) return false;
  at_ = next_source_++;
  if (files_) file_index_ = files_->index(display_name(names_[at_]));
  if (live_) {
    source_ = live_;
    // The live capture has a single name, so once it ends the next call here returns false.
    read_one_ = true;
    return true;
  }
  if (reading_) {
    bool refused = false;
    file_ = open_file_source(names_[at_], *reading_, refused, message);
    // A recording that cannot be made is refused as a --sqlite database is:
    // nothing more is read.
    if (refused) refused_ = stopped_ = true;
  } else {
    file_ = std::move(given_[at_]);
    if (!file_) message = error_line(display_name(names_[at_]), "cannot be read");
  }
  // Only the first source that opens gives up its recorder; later ones leave shown_recorder_ as it
  // is.
  if (file_ && reading_ && reading_->record_shown && !shown_recorder_)
    shown_recorder_ = file_->take_recorder();
  (file_ ? read_one_ : missed_one_) |= !refused_;
  source_ = file_.get();
  file_size_ = file_ ? file_->file_size() : -1;
  return true;
}

// What is still buffered for a recording is written at the close, which can
// fail too: false with the message then.
bool CaptureInput::close_source(std::string &message) {
  // Cleared before anything can fail, so even after a failed close next() goes on to the next
  // source.
  source_ = nullptr;
  if (!file_) return true;
  auto *recorder = file_->recorder();
  const bool closed = !recorder || recorder->close();
  if (!closed) message = error_line("recording failed", recorder->error_text());
  file_.reset();
  return closed;
}

// Reading can stop in the middle of a source, as when the count is reached; an error from this
// last close has nowhere to go.
CaptureInput::~CaptureInput() {
  std::string ignored;
  close_source(ignored);
}

bool CaptureInput::hold() {
  if (live_) live_->hold_frames();
  return live_ != nullptr;
}

void CaptureInput::release() {
  if (live_) live_->stop_holding();
}

uint64_t CaptureInput::handed_out() const { return live_ ? live_->handed_out() : 0; }

void CaptureInput::give_back(uint64_t position) {
  if (live_) live_->give_back(position);
}

bool CaptureInput::interval_due(std::string &message) {
  // Files have no interval: no clock read a frame (2-3% of the reader's time).
  if (!live_) return false;
  const auto now = std::chrono::steady_clock::now();
  if (!ticker_.due(now)) return false;
  // Whole seconds since construction, rounded down: 10.9 s prints as 10.
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - start_);
  message = "v5ua-decode: statistics after " + std::to_string(elapsed.count()) +
            " s: " + live::counts_line(live_->counts()) + "\n";
  return true;
}

pipeline::Input::Next CaptureInput::next(dissectors::FrameRecord &frame, std::string &message) {
  for (;;) {
    if (stopped_ || (watched_ && watched_->write_error())) return Next::end;
    // number_ runs across sources, so the limit covers them together. A count of 0 ends here
    // before any source is opened.
    if (count_ >= 0 && int64_t(number_) >= count_) return Next::end;
    if (!source_) {
      if (!open_next(message)) return Next::end;
      if (!source_) return Next::message;
      continue;
    }
    if (interval_due(message)) return Next::notice;
    // Taken before the read, so that an error can name where the failing read began.
    const int64_t offset = source_->offset();
    const auto got = source_->next(frame_);
    if (got == input::FrameSource::Next::timeout) return Next::idle;
    if (got == input::FrameSource::Next::end) {
      if (!close_source(message)) return Next::message;
      continue;
    }
    if (got == input::FrameSource::Next::error) {
      const std::string name = display_name(names_[at_]);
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
      // After 4 good frames, damage is reported at frame 5, but number_ stays 4 and the next
      // source's first frame becomes 5. The text is built before the close, which destroys the
      // file source that error_text() is asked of.
      message = "v5ua-decode: " + std::string(text) + source_->error_text() + "\n";
      std::string ignored;
      close_source(ignored);
      return Next::message;
    }
    // The name is passed by address; names_ does not change after construction, so the pointer
    // holds for as long as this object lives.
    frame = {++number_,          source_->link_type(), frame_.seconds,    frame_.nanoseconds,
             frame_.wire_length, frame_.data,         frame_.captured,    file_index_,
             &names_[at_],       source_->file_position(), file_size_};
    return Next::frame;
  }
}

}  // namespace app
