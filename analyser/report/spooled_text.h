// Text that is only ever appended to and read back once, whole, at the end
// (the page's node, frame, row and finding lists): all but its last part
// goes to a temporary file as it grows, so a report of many frames does not
// hold its page in memory until it is written.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "temp_file.h"

namespace report {

class SpooledText {
 public:
  // folder: where the temporary file goes; keep: bytes held in memory
  // before they go to it.
  explicit SpooledText(std::string folder, std::size_t keep = std::size_t(1) << 20)
      : file_(std::move(folder)), keep_(keep) {}
  // Where to append; call entry_done() after each whole entry.
  std::string &tail() { return tail_; }
  // Moves what is held to the file once it passes `keep`. A file that cannot
  // be made or written leaves the text in memory: nothing is lost, it only
  // costs memory then.
  void entry_done() {
    if (tail_.size() >= keep_ && !spill_failed_) spill();
  }
  bool empty() const { return file_.size() == 0 && tail_.empty(); }
  // Everything appended, less its last `drop` bytes, through `put`. False
  // with `error` when the file could not be read back.
  bool write(const std::function<void(std::string_view)> &put, std::size_t drop,
             std::string &error);

 private:
  void spill();
  files::TempFile file_;
  std::size_t keep_;
  std::string tail_;
  bool spill_failed_ = false;
};

}  // namespace report
