// The command line's options: what they set (Options) and the one table of
// them, each in its --help group. The man page and the bash completion
// follow the table (tests/cli_test checks the man page).
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "capture_job.h"
#include "capture_options.h"
#include "habit_options.h"
#include "output_options.h"
#include "packet.h"
#include "report.h"
#include "tui_job.h"

namespace cli {

struct Options {
  std::vector<std::string> files;  // positional
  std::vector<std::string> read;   // -r
  int32_t threads = 1;
  app::CaptureOptions capture;
  cli::CaptureArguments capture_arguments;  // recording and live capture
  std::vector<std::string> hex;
  std::string hex_file;
  std::vector<std::string> plugin_dirs;
  bool tree = false;
  std::string format = "text";
  bool hex_dump = false;
  bool list_fields = false;
  std::string list_values;  // --list-values FIELD
  bool version = false;
  bool help = false;
  model::Limits limits;
  cli::OutputArguments output;  // field export, columns, time format, NDJSON
  std::string display_filter;
  std::vector<std::string> decode_as;
  // Statistics.
  std::vector<std::string> statistics;  // -z
  std::string stats_json;
  std::vector<std::string> merge_stats;
  bool stats_tables = false;
  // The expert view
  double expert_timeout = 4.0;
  int64_t expert_max_open = 1'000'000;
  report::ReportOptions report;
  cli::HabitArguments habits;  // -n -D -l -s -2 -O
  bool tui = false;
  app::TuiJob tui_job;
};

// Every option, in the group --help shows it in.
void add_options(CLI::App &cli, Options &o);

}  // namespace cli
