// The letters other analysers' command lines use, for what this one does
// (-n -D -l -s -2 -O; -d and -G are names of --decode-as and --list-fields),
// and capture filter words after the file, taken as -f, as capture tools take them.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "capture_job.h"
#include "printer.h"

namespace cli {

struct HabitArguments {
  bool no_name_resolution = false;  // -n: accepted; no name is ever resolved
  bool list_interfaces = false;     // -D
  bool line_buffered = false;       // -l
  int32_t snaplen = 0;              // -s; 0: not given
  bool two_passes = false;          // -2
  std::string only_protocols;       // -O, comma-separated
};

void add_habit_options(CLI::App &app, HabitArguments &arguments);

// Fills in what the arguments say, after the printer's format is decided
// (-O shows trees: it implies -V where no other format is asked for);
// "" when they hold together, else the usage error. Needs the registry filled
// (protocol names).
std::string finish_habit_options(const HabitArguments &arguments, app::CaptureOptions &capture,
                                 output::PrintOptions &print);

// -D: the capture interfaces, one a line ("1. eth0 (description) [Up, Loopback]").
// Returns the exit status.
app::ExitStatus list_interfaces(std::FILE *out);

// The plain arguments after the capture input that name no file and together
// compile as a capture filter ("-r x.pcap sctp port 10001") become `filter`
// and leave `files`. With InputNamed::by_option (-r or -i named the input)
// every plain argument may be filter words. "" when all is well, else the
// usage error (a filter given with -f as well).
enum class InputNamed { by_files, by_option };
std::string take_filter_words(std::vector<std::string> &files, InputNamed input,
                              std::string &filter);

}  // namespace cli
