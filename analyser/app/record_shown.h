// -w with a display filter over capture files: the frames shown are
// recorded (those -Y matches, up to -c), in frame order, on the ordered
// writer. A live capture records on its capture thread, every frame
// captured, filter or not.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "capture_input.h"
#include "pipeline.h"

namespace app {

class RecordShown : public pipeline::OrderedPart {
 public:
  explicit RecordShown(CaptureInput &input) : input_(input) {}
  // Goes after the display filter among the consumers.
  pipeline::Consumer consumer();
  void frame(uint64_t number, std::string_view note) override;
  void finish(const std::vector<pipeline::WorkerPart *> &) override {}
  // Closes the recording: "" when every frame shown is in it, else why not.
  std::string close();

 private:
  CaptureInput &input_;
  std::string error_;
};

}  // namespace app
