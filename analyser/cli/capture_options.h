// The options of recording and live capture (-w -F -b -a -B -q
// --stats-interval), turned into the capture job's description.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "capture_job.h"

namespace cli {

struct CaptureArguments {
  std::string format;               // -F
  std::vector<std::string> ring;    // -b KEY:VALUE, repeatable
  std::vector<std::string> stop;    // -a KEY:VALUE, repeatable
};

void add_capture_options(CLI::App &app, app::CaptureOptions &capture, CaptureArguments &arguments);

// Fills in what the arguments say; "" when they are sound, else the usage
// error to report.
std::string finish_capture_options(const CaptureArguments &arguments, app::CaptureOptions &capture);

}  // namespace cli
