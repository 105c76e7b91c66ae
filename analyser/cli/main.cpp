// v5ua-decode: the command line.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

#include "builtin.h"
#include "capture_job.h"
#include "capture_options.h"
#include "decode_as.h"
#include "exit_status.h"
#include "field_list.h"
#include "filter.h"
#include "habit_options.h"
#include "help.h"
#include "hex_input.h"
#include "message_items.h"
#include "option_table.h"
#include "output_options.h"
#include "packet.h"
#include "plugin_loader.h"
#include "printer.h"
#include "replacing_file.h"
#include "standard_output.h"
#include "statistics.h"
#include "stats.h"
#include "report.h"
#include "report_job.h"
#include "tui_job.h"

namespace {

constexpr const char *ANALYSER_VERSION = "0.1.0";

using cli::Options;


// The capture files in the order given, -r and plain arguments mixed.
std::vector<std::string> files_in_order(const CLI::App &cli, const Options &o) {
  // CLI11 keeps the values of FILE and of -r in separate lists, so the parse order decides which
  // list gives the next file. For "a -r b c" files is {a, c} and read is {b}; the order FILE, -r,
  // FILE gives a, b, c.
  std::vector<std::string> files;
  std::size_t next_plain = 0, next_read = 0;
  for (const CLI::Option *option : cli.parse_order()) {
    if (option->get_name() == "FILE" && next_plain < o.files.size())
      files.push_back(o.files[next_plain++]);
    else if (option->check_sname("r") && next_read < o.read.size())
      files.push_back(o.read[next_read++]);
  }
  return files;
}


// Returns an error text, or empty when the options hold together.
std::string print_options(const Options &o, output::PrintOptions &p) {
  if (o.format == "json")
    p.format = output::Format::json;
  else if (o.format == "fields")
    p.format = output::Format::fields;
  else if (o.format == "ndjson")
    p.format = output::Format::ndjson;
  else if (o.tree)
    p.format = output::Format::tree;
  else if (!o.output.export_fields.empty())
    p.format = output::Format::fields;  // -e without -T: the fields it names
  p.hex_dump = o.hex_dump;
  p.quiet = o.capture.quiet;
  if (o.hex_dump && (p.format == output::Format::fields || p.format == output::Format::ndjson))
    return "-x does not go with -T " + o.format + " (export the bytes as fields instead)";
  return cli::apply_output_arguments(o.output, p);
}

app::ExitStatus usage_error(const std::string &message) {
  std::fprintf(stderr, "v5ua-decode: %s\nTry 'v5ua-decode --help'.\n", message.c_str());
  return app::ExitStatus::usage;
}

// The message, then the expression and a caret under the column.
app::ExitStatus filter_error(const char *option, const std::string &text, const filter::CompileError &error) {
  std::fprintf(stderr, "v5ua-decode: %s: column %d: %s\n%s\n", option, error.column,
               error.message.c_str(), text.c_str());
  std::string caret;
  for (int i = 0; i + 1 < error.column && std::size_t(i) < text.size(); ++i)
    caret += text[std::size_t(i)] == '\t' ? '\t' : ' ';
  std::fprintf(stderr, "%s^\n", caret.c_str());
  return app::ExitStatus::usage;
}


// After "--" every argument is a file name.
std::string unknown_option_error(const CLI::App &cli, const std::string &given) {
  // For "--max-item", one edit away from a known name, the result is "unknown option --max-item
  // (did you mean --max-items?)".
  std::string message = "unknown option " + given;
  std::string close = cli::closest_option(cli, given);
  if (!close.empty()) message += " (did you mean " + close + "?)";
  return message;
}

// CLI11 says "--hex: 1 required TEXT missing"; name the argument instead.
std::string missing_value_error(const CLI::App &cli, const std::string &what) {
  // "--hex: 1 required TEXT missing" gives the name "--hex" and the result "--hex needs a value
  // (HEX)". Without a colon the name is the whole text; when no option matches it, CLI11's message
  // is returned as it is.
  const std::string name = what.substr(0, what.find(':'));
  for (const CLI::Option *option : cli.get_options())
    if (option->check_name(name) && !option->get_option_text().empty())
      return name + " needs a value (" + option->get_option_text() + ")";
  return what;
}

// Arguments CLI11 did not take: an unknown option, a second file name, or an
// argument such as "-5" that CLI11 let through as a file name because it
// reads as a number. A "--" among them is the end of the options (one that
// an option took as its value is not).
app::ExitStatus check_leftovers(const CLI::App &cli, const Options &o) {
  std::vector<std::string> extras = cli.remaining();
  const bool end_of_options = std::erase(extras, "--") > 0;
  for (const std::string &extra : extras)
    if (extra.size() > 1 && extra[0] == '-') return usage_error(unknown_option_error(cli, extra));
  if (!extras.empty()) return usage_error("unexpected argument " + extras.front());
  for (const std::string &file : o.files)
    if (!end_of_options && file.size() > 1 && file[0] == '-')
      return usage_error(unknown_option_error(cli, file) + " (a file of that name: put -- before it)");
  return app::ExitStatus::ok;
}

// Loads the plug-ins and warns, once, of what a user would otherwise only
// see as frames left undecoded.
loader::LoadReport load_plugins(const std::vector<std::string> &plugin_dirs) {
  // A missing folder only earns a warning and still goes into the search path below. The
  // error_code overload keeps is_directory from throwing.
  for (const std::string &dir : plugin_dirs) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
      std::fprintf(stderr, "v5ua-decode: warning: --plugin-dir %s: no such folder\n", dir.c_str());
  }
  const std::vector<std::string> search = loader::plugin_search_path(plugin_dirs);
  loader::LoadReport plugins = loader::load_plugins(search);
  for (const auto &problem : plugins.problems)
    std::fprintf(stderr, "v5ua-decode: skipped plug-in %s\n", problem.c_str());
  // Finding no plug-in is not fatal: the built-in dissectors are registered already. The report
  // goes back to main, which needs it for --version and for preparing the threads.
  if (plugins.loaded.empty()) {
    std::string where;
    for (const std::string &dir : search) where += (where.empty() ? "" : ", ") + dir;
    std::fprintf(stderr,
                 "v5ua-decode: warning: no plug-in found (looked in %s); V5UA messages will "
                 "show as SCTP data\n",
                 where.c_str());
  }
  return plugins;
}

app::ExitStatus run_command_line(int argc, char **argv) {
  CLI::App cli{"Decodes V5UA (V5.2-User Adaptation Layer) signalling from captures or hex payloads."};
  cli.set_help_flag();
  cli.set_version_flag("", "");
  cli.allow_extras();
  Options o;
  add_options(cli, o);
  if (argc <= 1) {
    cli::write_short_usage(stderr);
    return app::ExitStatus::usage;
  }
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ArgumentMismatch &e) {
    return usage_error(missing_value_error(cli, e.what()));
  } catch (const CLI::ParseError &e) {
    return usage_error(e.what());
  }
  if (const app::ExitStatus status = check_leftovers(cli, o);
      status != app::ExitStatus::ok)
    return status;
  if (o.help || o.version || o.list_fields || !o.list_values.empty() || o.output.ndjson_mapping) {
    // Short outputs, written unchecked: they wait in the buffer for the last
    // flush, whose failure is seen with its errno.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 20);
  }
  if (o.help) {
    cli::write_help(cli, stdout);
    return app::ExitStatus::ok;
  }

  model::default_limits() = o.limits;
  dissectors::register_builtin_dissectors();
  expert::register_fields();  // before any filter names them
  loader::LoadReport plugins = load_plugins(o.plugin_dirs);
  v5ua_view::register_message_fields();  // after the plug-ins: their ids stay as they were
  // After every decoder's fields, before --list-fields, a filter, -e or
  // --columns names one.
  model::register_host_fields();

  if (o.version) {
    std::printf("v5ua-decode %s\n", ANALYSER_VERSION);
    for (const auto &p : plugins.loaded)
      std::printf("plug-in %s %s\n", p.path.c_str(), p.version.c_str());
    return app::ExitStatus::ok;
  }
  if (!o.list_values.empty()) return app::list_values(o.list_values, stdout);
  if (o.habits.list_interfaces) return cli::list_interfaces(stdout);
  if (o.list_fields) {
    app::list_fields(stdout);
    return app::ExitStatus::ok;
  }
  if (o.output.ndjson_mapping) {
    output::Sink sink(stdout);
    output::write_ndjson_mapping(sink);
    return app::ExitStatus::ok;
  }
  const cli::InputNamed input = !o.read.empty() || !o.capture.interface.empty()
                                    ? cli::InputNamed::by_option
                                    : cli::InputNamed::by_files;
  if (std::string error = cli::take_filter_words(o.files, input, o.capture.filter);
      !error.empty())
    return usage_error(error);
  o.capture.files = files_in_order(cli, o);
  bool capture = !o.capture.files.empty() || !o.capture.interface.empty();
  bool hex = !o.hex.empty() || !o.hex_file.empty();
  if (o.stats_tables && o.merge_stats.empty()) return usage_error("--stats-tables goes with --merge-stats");
  if (!o.merge_stats.empty()) {
    if (capture || hex || !o.statistics.empty() || !o.stats_json.empty())
      return usage_error("--merge-stats reads statistics documents only");
    return app::merge_statistics(o.merge_stats, stdout,
                                 o.stats_tables ? app::MergedAs::tables : app::MergedAs::document);
  }
  stats::Files stats_files;
  stats::Set statistics(stats_files);
  for (const auto &request : o.statistics) {
    std::string error;
    if (!statistics.request(request, error)) return usage_error("-z " + error);
  }
  o.capture.expert.tables = &statistics;
  if ((!o.statistics.empty() || !o.stats_json.empty()) && !capture)
    return usage_error("-z and --stats-json need a capture file or -i");
  if (o.capture.files.size() > 1 && !o.capture.record.path.empty())
    return usage_error("-w copies one input; give one capture file with it");
  if (std::count(o.capture.files.begin(), o.capture.files.end(), std::string("-")) > 1)
    return usage_error("standard input ('-') can be read once");
  if (!o.capture.files.empty() && !o.capture.interface.empty())
    return usage_error("read a file (-r) or capture live (-i), not both");
  if (capture && hex) return usage_error("--hex and --hex-file do not mix with capture input");
  if (!capture && (!o.capture.filter.empty() || !o.capture.record.path.empty() || o.capture.count >= 0 ||
                   o.capture.quiet || !o.capture_arguments.stop.empty()))
    return usage_error("-f, -w, -c, -a and -q need a capture file or -i");
  if (std::string error = cli::finish_capture_options(o.capture_arguments, o.capture); !error.empty())
    return usage_error(error);
  if (!capture && !hex) return usage_error("nothing to decode");
  if (!capture && !o.report.path.empty()) return usage_error("--html needs a capture file or -i");
  // Files written at the end are refused now, as -w and --sqlite are, not
  // after the whole capture was decoded.
  for (const auto &[path, what] : {std::pair{o.report.path, "cannot write the report"},
                                   std::pair{o.stats_json, "cannot write the statistics"}}) {
    std::string error;
    if (path.empty() || path == "-" || files::can_create(path, error)) continue;
    std::fprintf(stderr, "v5ua-decode: %s: %s: %s\n", path.c_str(), what, error.c_str());
    return app::ExitStatus::usage;
  }
  if (!o.report.path.empty() && (o.tree || o.format != "text" || o.hex_dump))
    return usage_error("--html writes the frames to the report: -V, -T and -x do not mix with it");

  std::string decode_as_error;
  if (!app::apply_decode_as(o.decode_as, decode_as_error)) return usage_error(decode_as_error);
  filter::Compiled display_filter;
  if (!o.display_filter.empty() || cli.count("-Y")) {
    display_filter = filter::compile(o.display_filter, model::registry());
    if (!display_filter.filter) return filter_error("-Y", o.display_filter, display_filter.error);
    o.capture.display_filter = display_filter.filter.get();
  }
  if (!capture && o.capture.expert.needed())
    return usage_error("--expert and -z need a capture file or -i");
  // The report shows the findings: its panel is what it is opened for, and
  // the view costs little beside writing the page.
  if (!o.report.path.empty()) o.capture.expert.enabled = true;
  // The statistics document gets the findings as its "expert" member.
  if (o.capture.expert.needed() && !o.stats_json.empty()) {
    std::string error;
    statistics.request("expert", error, stats::Use::document_only);
  }
  o.capture.expert.settings.timeout_ns = int64_t(o.expert_timeout * 1e9);
  o.capture.expert.settings.max_open = std::size_t(o.expert_max_open);
  // Where the findings beyond the window in memory, and the report's lists,
  // go; the window and the report's bytes held are only ever set for tests
  // that make them spill.
  if (const char *tmp = std::getenv("TMPDIR"); tmp && *tmp)
    o.capture.expert.settings.temp_folder = o.report.temp_folder = tmp;
  if (const char *held = std::getenv("V5UA_REPORT_HELD_BYTES"))
    o.report.held_bytes = std::size_t(std::max(1ll, std::atoll(held)));
  if (const char *window = std::getenv("V5UA_EXPERT_WINDOW"))
    o.capture.expert.settings.window = std::size_t(std::max(1ll, std::atoll(window)));

  output::PrintOptions print;
  if (std::string error = print_options(o, print); !error.empty()) return usage_error(error);
  if (std::string error = cli::finish_habit_options(o.habits, o.capture, print); !error.empty())
    return usage_error(error);
  // The report's packet list has the summary line's columns and time.
  o.report.columns = print.columns;
  o.report.time = print.time;
  if (capture) {
    o.capture.threads = app::prepare_threads(
        plugins, o.threads, cli.count("-j") ? app::ThreadsChoice::given : app::ThreadsChoice::by_default);
    if (cli.count("-j")) o.capture.threads_asked.value = o.threads;
    if (o.capture.threads < 0) return app::ExitStatus::unreadable;
  }
  if (o.tui) {
    if (!capture) return usage_error("--tui needs a capture file or -i");
    if (!o.report.path.empty() || !o.capture.sqlite.empty() || o.tree || o.format != "text" ||
        o.hex_dump || !o.statistics.empty() || !o.stats_json.empty())
      return usage_error("--tui shows the frames itself: --html, --sqlite, -V, -T, -x and -z do not mix with it");
    o.tui_job.filter = o.display_filter;
    // Two instances more: one applies the view's filter, one decodes what it shows.
    if (std::string problem = loader::load_instances(plugins, o.capture.threads + 2); !problem.empty())
      return std::fprintf(stderr, "v5ua-decode: %s\n", problem.c_str()), app::ExitStatus::unreadable;
    return app::run_tui(o.capture, o.tui_job);
  }
  // -q: the frames go nowhere (the printer keeps nothing without a stream).
  output::Printer printer(o.capture.quiet ? nullptr : stdout, std::move(print));
  app::ExitStatus status = app::ExitStatus::ok;
  if (capture && !o.report.path.empty()) {
    status = app::run_report(o.capture, o.report, printer, statistics);
  } else if (capture) {
    status = app::run_capture(o.capture, printer, &statistics);
  } else {
    if (cli.count("-j"))
      std::fputs(app::one_thread_notice(o.hex.empty() ? "--hex-file" : "--hex", {o.threads}).c_str(), stderr);
    status = app::run_hex(o.hex, o.hex_file, printer, o.capture.display_filter);
  }
  printer.finish();
  if (!o.statistics.empty() || !o.stats_json.empty())
    status = app::worst(status, app::write_statistics(statistics, stdout, o.stats_json));
  if (const int error = printer.write_error()) return app::standard_output_failed(status, error);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  // A reader that went away (`| head`) is a write error like any other, and
  // a quiet one (standard_output.h), not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return app::exit_code(app::finish_standard_output(run_command_line(argc, argv)));
  } catch (const std::exception &e) {  // past every job's own handling: a fault of this program
    std::fprintf(stderr, "v5ua-decode: internal error: %s\n", e.what());
    return app::exit_code(app::ExitStatus::damaged);
  }
}
