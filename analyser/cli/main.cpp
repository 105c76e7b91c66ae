// v5ua-decode: the command line.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// -z names the expert view answers; false for any other (`error` set when
// the name is the expert's and its arguments do not fit).
bool set_statistic(const std::string &name, app::ExpertJob &job, std::string &error) {
  if (name.rfind("expert,", 0) == 0) {
    if (!expert::parse_selection(std::string_view(name).substr(7), job.selection, error))
      error = name + ": " + error;
    return job.table = true;
  }
  if (name == "expert") return job.table = true;
  if (name == "v5ua,ports") return job.ports = true;
  if (name == "v5ua,calls") return job.calls = true;
  return false;
}

// The capture files in the order given, -r and plain arguments mixed.
std::vector<std::string> files_in_order(const CLI::App &cli, const Options &o) {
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

// The writers descend one call per tree level, so depth has a ceiling of its
// own, far above anything a decoder nests.
constexpr int32_t MAX_DEPTH_CEILING = 1000;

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

int usage_error(const std::string &message) {
  std::fprintf(stderr, "v5ua-decode: %s\nTry 'v5ua-decode --help'.\n", message.c_str());
  return app::exit_usage;
}

// The message, then the expression and a caret under the column.
int filter_error(const char *option, const std::string &text, const filter::CompileError &error) {
  std::fprintf(stderr, "v5ua-decode: %s: column %d: %s\n%s\n", option, error.column,
               error.message.c_str(), text.c_str());
  std::string caret;
  for (int i = 0; i + 1 < error.column && std::size_t(i) < text.size(); ++i)
    caret += text[std::size_t(i)] == '\t' ? '\t' : ' ';
  std::fprintf(stderr, "%s^\n", caret.c_str());
  return app::exit_usage;
}

// Every option, in the group --help shows it in. The man page and the bash
// completion follow this table (tests/cli_test checks the man page).
void add_options(CLI::App &cli, Options &o) {
  using namespace cli;
  cli.add_option("FILE", o.files,
                 "capture files to decode, one stream in the order given (pcap or pcapng; .gz, "
                 ".xz, .zst too; '-': stdin)")
      ->option_text(" ")
      ->group(GROUP_INPUT);
  cli.add_option("-r", o.read,
                 "read frames from capture FILE ('-': standard input; a folder: its files; "
                 "repeatable, the files read one after the other)")
      ->allow_extra_args(false)
      ->option_text("FILE")
      ->group(GROUP_INPUT);
  cli.add_option("-i", o.capture.interface, "capture live from interface IFACE")
      ->option_text("IFACE")
      ->group(GROUP_INPUT);
  cli.add_option("-f", o.capture.filter, "capture filter (BPF), e.g. \"sctp port 10001\"")
      ->option_text("FILTER")
      ->group(GROUP_INPUT);
  cli.add_option("-c", o.capture.count, "stop after N frames")
      ->check(whole_number(0, INT64_MAX))
      ->option_text("N")
      ->group(GROUP_INPUT);
  // Recording and live capture: -w -F -b -a -B -q --stats-interval.
  cli::add_capture_options(cli, o.capture, o.capture_arguments);
  cli.add_option("--hex", o.hex, "decode one payload given as hex digits (repeatable)")
      ->allow_extra_args(false)
      ->option_text("HEX")
      ->group(GROUP_INPUT);
  cli.add_option("--hex-file", o.hex_file,
                 "decode one hex payload per line of FILE ('-': standard input; '#' starts a "
                 "comment)")
      ->option_text("FILE")
      ->group(GROUP_INPUT);

  // One value per occurrence, so that a capture file after it stays positional.
  cli.add_option("--plugin-dir", o.plugin_dirs,
                 "load plug-ins from DIR first (repeatable; then $V5UA_PLUGIN_PATH, then the "
                 "installed ones)")
      ->allow_extra_args(false)
      ->option_text("DIR")
      ->group(GROUP_DECODING);
  cli.add_option("-d,--decode-as", o.decode_as,
                 "decode TABLE==VALUE with DECODER (repeatable), e.g. sctp.port==2905,v5ua; "
                 "tables sctp.port, sctp.ppi, udp.port (with sctp)")
      ->allow_extra_args(false)
      ->option_text("TABLE==VALUE,DECODER")
      ->group(GROUP_DECODING);
  cli.add_option("-j", o.threads, "decode captured frames on N threads (0: one per core; --html's frames "
                 "and --hex payloads are decoded on one thread, and say so; default 1)")
      ->check(whole_number(0, 1024))
      ->option_text("N")
      ->group(GROUP_DECODING);

  cli.add_flag("-V", o.tree, "show the decoded tree of each packet")->group(GROUP_OUTPUT);
  cli.add_option("-T", o.format,
                 "output format: text, json, fields (with -e) or ndjson (default text)")
      ->check(CLI::IsMember({"text", "json", "fields", "ndjson"}))
      ->option_text("text|json|fields|ndjson")
      ->group(GROUP_OUTPUT);
  cli::add_output_options(cli, o.output);
  cli.add_flag("-x", o.hex_dump,
               "add the bytes of each packet: a hex dump, or with -T json a \"raw\" member in hex")
      ->group(GROUP_OUTPUT);
  cli.add_flag("--no-progress", [&o](int64_t) { o.capture.progress = false; },
               "no progress line on stderr (shown for a file over 50 MB when stdout is not a "
               "terminal, stderr is and $CI is not set)")
      ->group(GROUP_OUTPUT);
  cli.add_option("--sqlite", o.capture.sqlite,
                 "also write the decoded frames, messages and fields to SQLite database FILE "
                 "(appended to when it exists)")
      ->option_text("FILE")
      ->group(GROUP_OUTPUT);
  cli.add_flag("--sqlite-new", o.capture.sqlite_new, "refuse a --sqlite database that exists")
      ->group(GROUP_OUTPUT);
  cli.add_option("--sqlite-index", o.capture.sqlite_index,
                 "index these fields' values in a new --sqlite database, for fast queries on "
                 "them through field_matches (none: no field; default v5ua.l3_adress, v5ua.l3_msg_type, v5ua.efa and "
                 "the cause fields)")
      ->delimiter(',')
      ->option_text("FIELD,...")
      ->group(GROUP_OUTPUT);
  cli.add_option("--sqlite-capture-id", o.capture.sqlite_capture_id,
                 "the id of the first capture added to the --sqlite database (default: the next "
                 "free one); databases with distinct ones merge without renumbering")
      ->check(whole_number(1, (int64_t(1) << 31) - 1))
      ->option_text("N")
      ->group(GROUP_OUTPUT);
  cli.add_option("--html", o.report.path,
                 "write a self-contained HTML report of the frames, with the expert findings, to FILE "
                 "(instead of printing them)")
      ->option_text("FILE")
      ->group(GROUP_OUTPUT);
  cli.add_flag("--tui", o.tui,
               "show the V5.2 dialogs in the terminal as frames are decoded, with their ladders "
               "(instead of printing them); keys: ? in the view")
      ->group(GROUP_OUTPUT);
  cli.add_option("--html-max-frames", o.report.max_frames,
                 "the report holds at most the first N frames (default 200000)")
      ->check(whole_number(1, int64_t(1) << 40))
      ->option_text("N")
      ->group(GROUP_LIMITS);
  cli.add_option("--tui-max-dialogs", o.tui_job.max_dialogs,
                 "the terminal view keeps at most N dialogs; beyond it the oldest closed ones are "
                 "dropped (default 100000)")
      ->check(whole_number(1, INT64_MAX))
      ->option_text("N")
      ->group(GROUP_LIMITS);

  cli.add_option("-Y", o.display_filter,
                 "print only the frames that match display filter EXPR, e.g. "
                 "'v5ua.msg_type_id == \"Data request\" && v5ua.link_identifier == 3'")
      ->option_text("EXPR")
      ->group(GROUP_FILTERS);
  cli.add_option("-z", o.statistics,
                 "statistics printed after the frames (repeatable): v5ua,msgs, v5ua,links, "
                 "sctp,assoc, io,stat,INTERVAL[,FILTER...], expert[,SEVERITY[,CODE...]], "
                 "v5ua,ports, v5ua,calls")
      ->allow_extra_args(false)
      ->option_text("NAME[,ARGS]")
      ->group(GROUP_FILTERS);
  cli.add_option("--stats-json", o.stats_json,
                 "also write the statistics as one JSON document to FILE ('-': standard output, "
                 "in place of the tables)")
      ->option_text("FILE")
      ->group(GROUP_FILTERS);
  cli.add_option("--merge-stats", o.merge_stats,
                 "merge statistics documents written by --stats-json, to standard output")
      ->option_text("FILE...")
      ->group(GROUP_FILTERS);
  cli.add_flag("--stats-tables", o.stats_tables,
               "with --merge-stats: the merged statistics as tables, not as a document")
      ->group(GROUP_FILTERS);
  cli.add_flag("--expert", o.capture.expert.enabled,
               "follow the protocols' state: findings in each tree (-V, -T json; a first pass over "
               "a file) and, from stdin or a live interface, one stderr line each; -z expert, "
               "v5ua,ports, v5ua,calls and --stats-json turn it on too. Findings and piece links "
               "beyond 16,384 go to an unlinked file in $TMPDIR (about 64 bytes a finding, 16 a "
               "piece)")
      ->group(GROUP_FILTERS);
  cli.add_option("--expert-timeout", o.expert_timeout,
                 "seconds of capture time a request may wait for its answer (default 4)")
      ->check(cli::finite_number(0.0, 1e9))
      ->option_text("SECONDS")
      ->group(GROUP_DECODING);
  cli.add_option("--expert-max-open", o.expert_max_open,
                 "open requests the expert follows at once; beyond it the oldest is dropped with "
                 "a note (default 1000000)")
      ->check(whole_number(1, int64_t(1) << 40))
      ->option_text("N")
      ->group(GROUP_LIMITS);

  cli.add_option("--max-items", o.limits.max_items,
                 "stop adding items to a packet's tree after N (default 1000000)")
      ->check(whole_number(1, INT32_MAX))
      ->option_text("N")
      ->group(GROUP_LIMITS);
  cli.add_option("--max-depth", o.limits.max_depth,
                 "stop nesting a packet's tree below N levels (default 64, at most 1000)")
      ->check(whole_number(1, MAX_DEPTH_CEILING))
      ->option_text("N")
      ->group(GROUP_LIMITS);
  cli.add_option("--max-reassembly-bytes", o.capture.reassembly.max_bytes,
                 "bytes of incomplete messages kept for reassembly, for each of IPv4, IPv6, "
                 "SCTP DATA and I-DATA; beyond it the oldest is dropped and marked "
                 "(default 8388608)")
      ->check(whole_number(1, int64_t(1) << 40))
      ->option_text("N")
      ->group(GROUP_LIMITS);

  cli::add_habit_options(cli, o.habits);
  cli.add_flag("-G,--list-fields", o.list_fields,
               "list every protocol and field with its filter name (the names -Y and -e take)")
      ->group(GROUP_INFORMATION);
  cli.add_option("--list-values", o.list_values,
                 "list a field's value texts, one 'VALUE<TAB>TEXT' a line (the texts -Y takes "
                 "in double quotes, in any case, with or without blanks and hyphens)")
      ->option_text("FIELD")
      ->group(GROUP_INFORMATION);
  cli.add_flag("--version", o.version, "show the versions of the analyser and its plug-ins")
      ->group(GROUP_INFORMATION);
  cli.add_flag("-h,--help", o.help, "show this help")->group(GROUP_INFORMATION);
}

// After "--" every argument is a file name.
bool has_end_of_options(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--") == 0) return true;
  return false;
}

std::string unknown_option_error(const CLI::App &cli, const std::string &given) {
  std::string message = "unknown option " + given;
  std::string close = cli::closest_option(cli, given);
  if (!close.empty()) message += " (did you mean " + close + "?)";
  return message;
}

// CLI11 says "--hex: 1 required TEXT missing"; name the argument instead.
std::string missing_value_error(const CLI::App &cli, const std::string &what) {
  const std::string name = what.substr(0, what.find(':'));
  for (const CLI::Option *option : cli.get_options())
    if (option->check_name(name) && !option->get_option_text().empty())
      return name + " needs a value (" + option->get_option_text() + ")";
  return what;
}

// Arguments CLI11 did not take: an unknown option, a second file name, or a
// "-2" that CLI11 let through as a file name because it reads as a number.
int check_leftovers(const CLI::App &cli, const Options &o, bool end_of_options) {
  std::vector<std::string> extras = cli.remaining();
  std::erase(extras, "--");
  for (const std::string &extra : extras)
    if (extra.size() > 1 && extra[0] == '-') return usage_error(unknown_option_error(cli, extra));
  if (!extras.empty()) return usage_error("unexpected argument " + extras.front());
  for (const std::string &file : o.files)
    if (!end_of_options && file.size() > 1 && file[0] == '-')
      return usage_error(unknown_option_error(cli, file) + " (a file of that name: put -- before it)");
  return app::exit_ok;
}

// Loads the plug-ins and warns, once, of what a user would otherwise only
// see as frames left undecoded.
loader::LoadReport load_plugins(const std::vector<std::string> &plugin_dirs) {
  for (const std::string &dir : plugin_dirs) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
      std::fprintf(stderr, "v5ua-decode: warning: --plugin-dir %s: no such folder\n", dir.c_str());
  }
  const std::vector<std::string> search = loader::plugin_search_path(plugin_dirs);
  loader::LoadReport plugins = loader::load_plugins(search);
  for (const auto &problem : plugins.problems)
    std::fprintf(stderr, "v5ua-decode: skipped plug-in %s\n", problem.c_str());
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

int run_command_line(int argc, char **argv) {
  CLI::App cli{"Decodes V5UA (V5.2-User Adaptation Layer) signalling from captures or hex payloads."};
  cli.set_help_flag();
  cli.set_version_flag("", "");
  cli.allow_extras();
  Options o;
  add_options(cli, o);
  if (argc <= 1) {
    cli::write_short_usage(stderr);
    return app::exit_usage;
  }
  std::vector<std::string> arguments(argv + 1, argv + argc);
  cli::take_two_pass_flag(arguments, o.habits);
  std::vector<char *> kept{argv[0]};
  for (std::string &a : arguments) kept.push_back(a.data());
  try {
    cli.parse(int(kept.size()), kept.data());
  } catch (const CLI::ArgumentMismatch &e) {
    return usage_error(missing_value_error(cli, e.what()));
  } catch (const CLI::ParseError &e) {
    return usage_error(e.what());
  }
  if (int status = check_leftovers(cli, o, has_end_of_options(argc, argv))) return status;
  if (o.help || o.version || o.list_fields || !o.list_values.empty() || o.output.ndjson_mapping) {
    // Short outputs, written unchecked: they wait in the buffer for the last
    // flush, whose failure is seen with its errno.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 20);
  }
  if (o.help) {
    cli::write_help(cli, stdout);
    return app::exit_ok;
  }

  model::default_limits() = o.limits;
  dissectors::register_builtin_dissectors();
  expert::register_fields();  // before any filter names them
  loader::LoadReport plugins = load_plugins(o.plugin_dirs);
  v5ua_view::register_message_fields();  // after the plug-ins: their ids stay as they were

  if (o.version) {
    std::printf("v5ua-decode %s\n", ANALYSER_VERSION);
    for (const auto &p : plugins.loaded)
      std::printf("plug-in %s %s\n", p.path.c_str(), p.version.c_str());
    return app::exit_ok;
  }
  if (!o.list_values.empty()) return app::list_values(o.list_values, stdout);
  if (o.habits.list_interfaces) return cli::list_interfaces(stdout);
  if (o.list_fields) {
    app::list_fields(stdout);
    return app::exit_ok;
  }
  if (o.output.ndjson_mapping) {
    output::Sink sink(stdout);
    output::write_ndjson_mapping(sink);
    return app::exit_ok;
  }
  if (std::string error = cli::take_filter_words(o.files, !o.read.empty() || !o.capture.interface.empty(),
                                                 o.capture.filter);
      !error.empty())
    return usage_error(error);
  o.capture.files = files_in_order(cli, o);
  bool capture = !o.capture.files.empty() || !o.capture.interface.empty();
  bool hex = !o.hex.empty() || !o.hex_file.empty();
  if (o.stats_tables && o.merge_stats.empty()) return usage_error("--stats-tables goes with --merge-stats");
  if (!o.merge_stats.empty()) {
    if (capture || hex || !o.statistics.empty() || !o.stats_json.empty())
      return usage_error("--merge-stats reads statistics documents only");
    return app::merge_statistics(o.merge_stats, stdout, o.stats_tables);
  }
  stats::Files stats_files;
  stats::Set statistics(stats_files);
  for (const auto &request : o.statistics) {
    std::string error;
    if (set_statistic(request, o.capture.expert, error)) {  // the expert view's tables
      if (!error.empty()) return usage_error("-z " + error);
      continue;
    }
    if (!statistics.request(request, error)) return usage_error("-z " + error);
  }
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
    return app::exit_usage;
  }
  if (!o.report.path.empty() && (o.tree || o.format != "text" || o.hex_dump))
    return usage_error("--html writes the frames to the report: -V, -T and -x do not mix with it");

  std::string decode_as_error;
  if (!app::apply_decode_as(o.decode_as, decode_as_error)) return usage_error(decode_as_error);
  filter::Compiled display_filter;
  if (!o.display_filter.empty() || cli.count("-Y")) {
    model::malformed_field();  // registered on first use; a filter may name it
    display_filter = filter::compile(o.display_filter, model::registry());
    if (!display_filter.filter) return filter_error("-Y", o.display_filter, display_filter.error);
    o.capture.display_filter = display_filter.filter.get();
  }
  if (!capture && o.capture.expert.needed())
    return usage_error("--expert and -z need a capture file or -i");
  // The statistics document gets the findings as its "expert" member.
  app::ExpertMember expert_member;
  // The report shows the findings: its panel is what it is opened for, and
  // the view costs little beside writing the page.
  if (!o.report.path.empty()) o.capture.expert.enabled = true;
  if (o.capture.expert.needed() && !o.stats_json.empty())
    o.capture.expert.document_member = &expert_member;
  o.capture.expert.settings.timeout_ns = int64_t(o.expert_timeout * 1e9);
  o.capture.expert.settings.max_open = std::size_t(o.expert_max_open);
  // Where the findings beyond the window in memory go; the window is only
  // ever set for tests that make it spill.
  if (const char *tmp = std::getenv("TMPDIR"); tmp && *tmp) o.capture.expert.settings.temp_folder = tmp;
  if (const char *window = std::getenv("V5UA_EXPERT_WINDOW"))
    o.capture.expert.settings.window = std::size_t(std::max(1ll, std::atoll(window)));

  output::PrintOptions print;
  model::malformed_field();  // registered on first use; -e and --columns may name it
  if (std::string error = print_options(o, print); !error.empty()) return usage_error(error);
  if (std::string error = cli::finish_habit_options(o.habits, o.capture, print); !error.empty())
    return usage_error(error);
  // The report's packet list has the summary line's columns and time.
  o.report.columns = print.columns;
  o.report.time = print.time;
  if (capture) {
    o.capture.threads = app::prepare_threads(plugins, o.threads);
    if (cli.count("-j")) o.capture.threads_asked.value = o.threads;
    if (o.capture.threads < 0) return app::exit_unreadable;
  }
  if (o.tui) {
    if (!capture) return usage_error("--tui needs a capture file or -i");
    if (!o.report.path.empty() || !o.capture.sqlite.empty() || o.tree || o.format != "text" ||
        o.hex_dump || !o.statistics.empty() || !o.stats_json.empty())
      return usage_error("--tui shows the frames itself: --html, --sqlite, -V, -T, -x and -z do not mix with it");
    o.tui_job.filter = o.display_filter;
    // Two instances more: one applies the view's filter, one decodes what it shows.
    if (std::string problem = loader::load_instances(plugins, o.capture.threads + 2); !problem.empty())
      return std::fprintf(stderr, "v5ua-decode: %s\n", problem.c_str()), app::exit_unreadable;
    return app::run_tui(o.capture, o.tui_job);
  }
  // -q: the frames go nowhere (the printer keeps nothing without a stream).
  output::Printer printer(o.capture.quiet ? nullptr : stdout, std::move(print));
  int status = app::exit_ok;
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
    status |= app::write_statistics(statistics, o.stats_json == "-" ? nullptr : stdout,
                                    o.stats_json, expert_member);
  if (const int error = printer.write_error()) return app::standard_output_failed(status, error);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  // A reader that went away (`| head`) is a write error like any other, and
  // a quiet one (standard_output.h), not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return app::finish_standard_output(run_command_line(argc, argv));
  } catch (const std::exception &e) {  // past every job's own handling: a fault of this program
    std::fprintf(stderr, "v5ua-decode: internal error: %s\n", e.what());
    return app::exit_damaged;
  }
}
