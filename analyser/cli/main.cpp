// v5ua-decode: the command line.
#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "builtin.h"
#include "capture_input.h"
#include "field_list.h"
#include "hex_input.h"
#include "packet.h"
#include "plugin_loader.h"
#include "printer.h"

namespace {

constexpr const char *ANALYSER_VERSION = "0.1.0";

struct Options {
  std::string file;  // positional, or -r
  std::string read;
  app::CaptureOptions capture;
  std::vector<std::string> hex;
  std::string hex_file;
  std::vector<std::string> plugin_dirs;
  bool tree = false;
  std::string format = "text";
  bool hex_dump = false;
  bool list_fields = false;
  bool version = false;
  model::Limits limits;
  // Field export, columns, time format, NDJSON.
  std::vector<std::string> export_fields;    // -e
  std::vector<std::string> export_settings;  // -E KEY=VALUE
  std::vector<std::string> preferences;      // -o NAME=VALUE
  std::string columns;                       // --columns
  std::string time_format;                   // -t
  std::string bulk_index;
  bool ndjson_mapping = false;
};

// The writers descend one call per tree level, so depth has a ceiling of its
// own, far above anything a decoder nests.
constexpr int32_t MAX_DEPTH_CEILING = 1000;

// ---- Field export, columns, time formats, NDJSON -------------------------------

// "/t" and "/s" stand for a tab and a blank; any other value is one character.
bool separator_char(const std::string &value, char &out) {
  if (value == "/t") out = '\t';
  else if (value == "/s") out = ' ';
  else if (value.size() == 1) out = value[0];
  else return false;
  return true;
}

bool export_setting(const std::string &setting, output::FieldsOptions &f) {
  const std::size_t eq = setting.find('=');
  if (eq == std::string::npos) return false;
  const std::string key = setting.substr(0, eq), value = setting.substr(eq + 1);
  if (key == "header" && (value == "y" || value == "n")) {
    f.header = value == "y";
  } else if (key == "separator") {
    return separator_char(value, f.separator);
  } else if (key == "aggregator") {
    return separator_char(value, f.aggregator);
  } else if (key == "quote" && (value == "d" || value == "s" || value == "n")) {
    f.quote = value == "d" ? '"' : value == "s" ? '\'' : 0;
  } else if (key == "escape" && (value == "y" || value == "n")) {
    f.escape = value == "y" ? output::FieldsOptions::Escape::on : output::FieldsOptions::Escape::off;
  } else if (key == "value" && (value == "text" || value == "number")) {
    f.values = value == "text" ? output::ValueStyle::table_text : output::ValueStyle::number;
  } else if (key == "occurrence") {
    if (value == "f") f.occurrence = 1;
    else if (value == "l") f.occurrence = -1;
    else if (value == "a") f.occurrence = 0;
    else {
      int32_t n = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec != std::errc() || end != value.data() + value.size() || n < 1) return false;
      f.occurrence = n;
    }
  } else {
    return false;
  }
  return true;
}

struct TimeFormatName {
  std::string_view name;
  output::TimeFormat format;
};
constexpr TimeFormatName TIME_FORMATS[] = {
    {"a", output::TimeFormat::absolute}, {"ad", output::TimeFormat::absolute_date},
    {"r", output::TimeFormat::relative}, {"d", output::TimeFormat::delta},
    {"e", output::TimeFormat::epoch},    {"u", output::TimeFormat::utc},
    {"ud", output::TimeFormat::utc_date},
};

// Turns the output options into the printer's; returns an error text, or
// empty when they hold together. Needs the registry filled (field names).
std::string print_options(const Options &o, output::PrintOptions &p) {
  if (o.format == "json") p.format = output::Format::json;
  else if (o.format == "fields") p.format = output::Format::fields;
  else if (o.format == "ndjson") p.format = output::Format::ndjson;
  else if (o.tree) p.format = output::Format::tree;
  p.hex_dump = o.hex_dump;
  if ((p.format == output::Format::fields) != !o.export_fields.empty())
    return "-T fields needs at least one -e FIELD, and -e needs -T fields";
  for (const std::string &name : o.export_fields) {
    output::Column column;
    std::string error;
    if (!output::resolve_export_field(name, column, error)) return "-e: " + error;
    p.fields.columns.push_back(std::move(column));
  }
  for (const std::string &setting : o.export_settings)
    if (!export_setting(setting, p.fields)) return "-E: bad setting \"" + setting + "\"";
  if (!o.bulk_index.empty() && p.format != output::Format::ndjson)
    return "--bulk-index needs -T ndjson";
  std::string columns = o.columns;
  for (const std::string &preference : o.preferences) {
    if (preference.rfind("columns=", 0) != 0) return "-o: unknown preference \"" + preference + "\"";
    columns = preference.substr(8);
  }
  if (!columns.empty()) {
    std::string error;
    if (!output::parse_column_list(columns, p.columns, error)) return "--columns: " + error;
  }
  if (!o.time_format.empty()) {
    const TimeFormatName *found = nullptr;
    for (const TimeFormatName &t : TIME_FORMATS)
      if (t.name == o.time_format) found = &t;
    if (!found) return "-t: \"" + o.time_format + "\" is not one of a, ad, r, d, e, u, ud";
    p.time = found->format;
  }
  p.ndjson.bulk_index = o.bulk_index;
  return {};
}

// ---- end of field export options ------------------------------------------------

int usage_error(const char *message) {
  std::fprintf(stderr, "v5ua-decode: %s\nTry 'v5ua-decode --help'.\n", message);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App cli{"Decodes V5UA (V5.2-User Adaptation Layer) signalling."};
  cli.set_version_flag("", "");
  Options o;
  cli.add_option("FILE", o.file, "capture file to decode (pcap or pcapng, .gz too; '-': stdin)")
      ->option_text(" ");
  cli.add_option("-r", o.read, "read frames from capture FILE ('-': standard input)")
      ->option_text("FILE");
  cli.add_option("-i", o.capture.interface, "capture live from interface IFACE")
      ->option_text("IFACE");
  cli.add_option("-f", o.capture.filter, "capture filter (BPF), e.g. \"sctp port 10001\"")
      ->option_text("FILTER");
  cli.add_option("-w", o.capture.write_to, "also write the frames read to pcap file OUT")
      ->option_text("OUT");
  cli.add_option("-c", o.capture.count, "stop after N frames")
      ->check(CLI::Range(int64_t(0), INT64_MAX))
      ->option_text("N");
  cli.add_option("--hex", o.hex, "decode one payload given as hex digits (repeatable)")
      ->allow_extra_args(false)
      ->option_text("HEX");
  cli.add_option("--hex-file", o.hex_file,
                 "decode one hex payload per line of FILE ('-': standard input)")
      ->option_text("FILE");
  // One value per occurrence, so that a capture file after it stays positional.
  cli.add_option("--plugin-dir", o.plugin_dirs, "load plug-ins from DIR first (repeatable)")
      ->allow_extra_args(false)
      ->option_text("DIR");
  cli.add_flag("-V", o.tree, "show the decoded tree of each packet");
  cli.add_option("-T", o.format, "output format: text, json, fields (with -e) or ndjson")
      ->check(CLI::IsMember({"text", "json", "fields", "ndjson"}))
      ->option_text("text|json|fields|ndjson");
  cli.add_option("-e", o.export_fields,
                 "with -T fields: a field or column (col.number, col.time, col.src, col.dst, "
                 "col.srcport, col.dstport, col.protocol, col.length, col.info, col.layer3) to "
                 "export (repeatable)")
      ->allow_extra_args(false)
      ->option_text("FIELD");
  cli.add_option("-E", o.export_settings,
                 "field export setting (repeatable): header=y|n, separator=/t|/s|CHAR, "
                 "quote=d|s|n, occurrence=f|l|a|N, aggregator=/s|CHAR, escape=y|n, "
                 "value=number|text")
      ->allow_extra_args(false)
      ->option_text("KEY=VALUE");
  cli.add_option("--columns", o.columns,
                 "the summary line's columns, e.g. no,time,src,dst,proto,len,info,layer3 "
                 "(also srcport, dstport and any field)")
      ->option_text("LIST");
  cli.add_option("-o", o.preferences, "a preference: columns=LIST, as --columns (repeatable)")
      ->allow_extra_args(false)
      ->option_text("NAME=VALUE");
  cli.add_option("-t", o.time_format,
                 "time column: a absolute, ad absolute with date, r relative to the first "
                 "frame (default), d delta to the previous frame, e epoch, u UTC, ud UTC with "
                 "date")
      ->option_text("a|ad|r|d|e|u|ud");
  cli.add_option("--bulk-index", o.bulk_index,
                 "with -T ndjson: write the bulk API's index action for index NAME before "
                 "each document")
      ->option_text("NAME");
  cli.add_flag("--ndjson-mapping", o.ndjson_mapping,
               "print the index mapping of the -T ndjson documents and exit");
  cli.add_flag("-x", o.hex_dump, "add a hex dump of each packet");
  cli.add_option("--max-items", o.limits.max_items,
                 "stop adding items to a packet's tree after N (default 1000000)")
      ->check(CLI::Range(1, INT32_MAX))
      ->option_text("N");
  cli.add_option("--max-depth", o.limits.max_depth,
                 "stop nesting a packet's tree below N levels (default 64, at most 1000)")
      ->check(CLI::Range(1, MAX_DEPTH_CEILING))
      ->option_text("N");
  cli.add_option("--max-reassembly-bytes", o.capture.reassembly.max_bytes,
                 "bytes of incomplete messages kept for reassembly, for each of IPv4, IPv6, "
                 "SCTP DATA and I-DATA; beyond it the oldest is dropped and marked "
                 "(default 8388608)")
      ->check(CLI::Range(std::size_t(1), std::size_t(1) << 40))
      ->option_text("N");
  cli.add_flag("--list-fields", o.list_fields, "list every registered protocol and field");
  cli.add_flag("--version", o.version, "show the versions of the analyser and its plug-ins");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    if (e.get_exit_code() == 0) return cli.exit(e);
    std::fprintf(stderr, "v5ua-decode: %s\nTry 'v5ua-decode --help'.\n", e.what());
    return 2;
  }

  model::default_limits() = o.limits;
  dissectors::register_builtin_dissectors();
  loader::LoadReport plugins = loader::load_plugins(loader::plugin_search_path(o.plugin_dirs));
  for (const auto &problem : plugins.problems)
    std::fprintf(stderr, "v5ua-decode: skipped plug-in %s\n", problem.c_str());

  if (o.version) {
    std::printf("v5ua-decode %s\n", ANALYSER_VERSION);
    for (const auto &p : plugins.loaded)
      std::printf("plug-in %s %s\n", p.path.c_str(), p.version.c_str());
    return 0;
  }
  if (o.list_fields) {
    app::list_fields(stdout);
    return 0;
  }
  if (o.ndjson_mapping) {
    output::Sink sink(stdout);
    output::write_ndjson_mapping(sink);
    return 0;
  }
  if (!o.file.empty() && !o.read.empty()) return usage_error("give the capture file once (FILE or -r FILE)");
  o.capture.file = o.read.empty() ? o.file : o.read;
  bool capture = !o.capture.file.empty() || !o.capture.interface.empty();
  bool hex = !o.hex.empty() || !o.hex_file.empty();
  if (!o.capture.file.empty() && !o.capture.interface.empty())
    return usage_error("read a file (-r) or capture live (-i), not both");
  if (capture && hex) return usage_error("--hex and --hex-file do not mix with capture input");
  if (!capture && (!o.capture.filter.empty() || !o.capture.write_to.empty() || o.capture.count >= 0))
    return usage_error("-f, -w and -c need a capture file or -i");
  if (!capture && !hex) return usage_error("nothing to decode");

  output::PrintOptions print;
  if (std::string error = print_options(o, print); !error.empty())
    return usage_error(error.c_str());
  output::Printer printer(stdout, std::move(print));
  int status = 0;
  if (capture) {
    status = app::run_capture(o.capture, printer);
  } else {
    if (!o.hex.empty()) status = app::run_hex_strings(o.hex, printer);
    if (!o.hex_file.empty()) status |= app::run_hex_file(o.hex_file, printer);
  }
  printer.finish();
  return status;
}
