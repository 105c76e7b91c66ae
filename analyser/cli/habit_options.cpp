/*
 * Adds the short options and applies them after the parse, lists the capture interfaces, and moves
 * filter words out of the file arguments. The order of calls matters: take_filter_words runs
 * before the final file list is built, and finish_habit_options after both that list and the print
 * format are set, since it checks the one and may change the other.
 */
#include "habit_options.h"

#include <algorithm>
#include <filesystem>

#include "exit_status.h"
#include "help.h"
#include "interfaces.h"
#include "registry.h"

namespace cli {

void add_habit_options(CLI::App &app, HabitArguments &a) {
  app.add_option("-s", a.snaplen, "live capture: bytes kept of each frame (default 262144)")
      ->check(whole_number(64, 262144))
      ->option_text("SNAPLEN")
      ->group(GROUP_INPUT);
  app.add_flag("-n", a.no_name_resolution,
               "no name resolution: accepted, as addresses and ports are never resolved to names")
      ->group(GROUP_DECODING);
  app.add_flag("-l", a.line_buffered, "write each frame's output as soon as it is decoded (for pipes)")
      ->group(GROUP_OUTPUT);
  app.add_option("-O", a.only_protocols,
                 "with -V (implied): only the items of these protocols, comma-separated (e.g. v5ua,q931)")
      ->option_text("PROTOCOLS")
      ->group(GROUP_OUTPUT);
  // A flag whose name is a digit: CLI11 reads "-2" as this flag, never as a
  // number, so "-c -2" is a bad count and "-c 2 -2" a count and the flag.
  app.add_flag("-2", a.two_passes,
               "two passes over the file: the expert view's first pass, so that each tree shows the "
               "findings and reassemblies later frames decide (--expert on)")
      ->group(GROUP_FILTERS);
  app.add_flag("-D", a.list_interfaces, "list the interfaces -i can capture from")->group(GROUP_INFORMATION);
}

std::string finish_habit_options(const HabitArguments &a, app::CaptureOptions &capture,
                                 output::PrintOptions &print) {
  const bool live = !capture.interface.empty();
  if (a.snaplen && !live) return "-s sets the snap length of a live capture: it needs -i";
  // 0 means not given; the option's lower bound of 64 keeps a user from entering it.
  if (a.snaplen) capture.snaplen = a.snaplen;
  capture.flush_each_frame = a.line_buffered;
  if (a.two_passes) {
    const bool from_stdin =
        std::find(capture.files.begin(), capture.files.end(), "-") != capture.files.end();
    // The second pass opens the input again, which a live capture or a pipe cannot offer.
    if (live || from_stdin || capture.files.empty())
      return "-2 reads the input twice: it needs a capture file, not -i or standard input";
    capture.expert.two_passes = true;
  }
  if (!a.only_protocols.empty()) {
    // Only the default summary gives way to the tree; another format, such as json, stays and is
    // refused on the next line.
    if (print.format == output::Format::summary) print.format = output::Format::tree;
    if (print.format != output::Format::tree) return "-O selects what -V shows: it does not go with -T";
    const model::Registry &registry = model::registry();
    std::string rest = a.only_protocols;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      const std::string name = rest.substr(0, comma);
      // For v5ua,q931 the first turn takes v5ua and leaves q931; the second leaves nothing and
      // ends the loop. A trailing comma is therefore accepted, but blanks are not trimmed and
      // count as part of the name.
      rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
      const int32_t id = registry.find_field(name.c_str());
      if (id < 0 || !registry.field(id).is_protocol)
        return "-O " + name + ": not a protocol (--list-fields lists them, on lines starting with P)";
      print.only_protocols.push_back(id);
    }
  }
  return "";
}

app::ExitStatus list_interfaces(std::FILE *out) {
  std::string error;
  const std::vector<input::Interface> interfaces = input::capture_interfaces(error);
  // The error text decides, not the list: with no interfaces and no error, nothing is printed and
  // the status is ok.
  if (!error.empty()) {
    std::fprintf(stderr, "v5ua-decode: cannot list the interfaces: %s\n", error.c_str());
    return app::ExitStatus::unreadable;
  }
  int number = 0;
  for (const input::Interface &i : interfaces) {
    std::string flags;
    if (i.up) flags = "Up";
    if (i.loopback) flags += flags.empty() ? "Loopback" : ", Loopback";
    std::fprintf(out, "%d. %s", ++number, i.name.c_str());
    if (!i.description.empty()) std::fprintf(out, " (%s)", i.description.c_str());
    if (!flags.empty()) std::fprintf(out, " [%s]", flags.c_str());
    std::fputc('\n', out);
  }
  return app::ExitStatus::ok;
}

std::string take_filter_words(std::vector<std::string> &files, InputNamed input,
                              std::string &filter) {
  // Walks back from the last argument to the nearest one that is "-" or exists as a file. With
  // x.pcap sctp port 10001, first goes from 4 to 1 and the last three become the words. A lookup
  // that fails counts as no file instead of throwing.
  std::size_t first = files.size();
  std::error_code ec;
  while (first > 0 && files[first - 1] != "-" && !std::filesystem::exists(files[first - 1], ec)) --first;
  // With by_files, reaching 0 means that no argument names an input, so all of them stay file
  // names.
  if (first == files.size() || (first == 0 && input == InputNamed::by_files)) return "";
  std::string words;
  for (std::size_t i = first; i < files.size(); ++i) words += (words.empty() ? "" : " ") + files[i];
  // Words that do not compile stay in files, so a mistyped file name is still treated as one.
  if (!input::is_capture_filter(words)) return "";
  if (!filter.empty())
    return "a capture filter with -f and another after the file (\"" + words + "\"): give one";
  filter = words;
  files.resize(first);
  return "";
}

}  // namespace cli
