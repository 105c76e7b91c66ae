// The options of field export, summary columns, time formats and NDJSON.
#include "output_options.h"

#include "help.h"

#include <charconv>
#include <string_view>

namespace cli {
namespace {

// "/t" and "/s" stand for a tab and a blank; any other value is one
// printable ASCII character (a byte beyond it would make the export not
// UTF-8, a control byte would reach the terminal).
bool separator_char(const std::string &value, char &out) {
  // A literal blank (0x20) fails the range test, which leaves "/s" as its one spelling. Empty
  // values and multi-byte UTF-8 characters fail the size test. On false, out keeps its earlier
  // value.
  if (value == "/t") out = '\t';
  else if (value == "/s") out = ' ';
  else if (value.size() == 1 && value[0] > 0x20 && value[0] < 0x7f) out = value[0];
  else return false;
  return true;
}

// Applies one -E KEY=VALUE to f and returns false for an unknown key or a bad value. Settings are
// applied in turn, so a repeated key keeps its last value.
bool export_setting(const std::string &setting, output::FieldsOptions &f) {
  // Splitting at the first '=' lets the value hold one: "separator==" gives the key "separator"
  // and the value "=", which separator_char accepts.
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
    // 0 stands for no quote character.
    f.quote = value == "d" ? '"' : value == "s" ? '\'' : 0;
  } else if (key == "escape" && (value == "y" || value == "n")) {
    f.escape = value == "y" ? output::FieldsOptions::Escape::on : output::FieldsOptions::Escape::off;
  } else if (key == "value" && (value == "text" || value == "number")) {
    f.values = value == "text" ? output::ValueStyle::table_text : output::ValueStyle::number;
  } else if (key == "occurrence") {
    // One number carries all the choices: 0 is every occurrence, -1 the last, and a positive n the
    // nth, so "f" is the same as "1".
    if (value == "f") f.occurrence = 1;
    else if (value == "l") f.occurrence = -1;
    else if (value == "a") f.occurrence = 0;
    else {
      int32_t n = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      // The whole value must be a number: "3x" stops before the end, and a number too large for
      // int32_t sets ec. Requiring n >= 1 keeps "0" and "-1" from reaching the meanings reserved
      // for "a" and "l".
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
// The names must stay distinct, and the error text and the help of -t list them again, so a new
// format has to be added in all three places.
constexpr TimeFormatName TIME_FORMATS[] = {
    {"a", output::TimeFormat::absolute}, {"ad", output::TimeFormat::absolute_date},
    {"r", output::TimeFormat::relative}, {"d", output::TimeFormat::delta},
    {"e", output::TimeFormat::epoch},    {"u", output::TimeFormat::utc},
    {"ud", output::TimeFormat::utc_date},
};

}  // namespace

// Checks the options against each other and copies them into p, stopping at the first error. By
// then p may already hold some columns or settings, so a caller should not print with it after an
// error. The ndjson_mapping flag is not looked at here.
std::string apply_output_arguments(const OutputArguments &o, output::PrintOptions &p) {
  // Both sides are bools, so this one comparison catches -T fields without -e as well as -e with
  // another format.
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
  // Works on a copy, since -o may replace the list. Any -o columns= beats --columns whatever their
  // order on the command line, and the last of several -o wins.
  std::optional<std::string> columns = o.columns;
  std::string given = "--columns";
  for (const std::string &preference : o.preferences) {
    // rfind with position 0 tests only the start of the string. The 8 below is the length of
    // "columns=".
    if (preference.rfind("columns=", 0) != 0)
      return "-o: unknown preference \"" + preference + "\"";
    columns = preference.substr(8);
    given = "-o columns=";
  }
  // An optional tells "not given" from "given empty": --columns "" is refused, and so is " , ,",
  // while leaving the option out keeps the printer's own columns.
  if (columns && columns->find_first_not_of(" ,") == std::string::npos)
    return given + " needs at least one column, e.g. no,time,src,dst,proto,len,info";
  if (columns) {
    std::string error;
    if (!output::parse_column_list(*columns, p.columns, error)) return "--columns: " + error;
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

// Stores the raw values only. Apart from what CLI11 does itself, they are judged in
// apply_output_arguments, because field names can be resolved only once the registry is filled.
void add_output_options(CLI::App &app, OutputArguments &a) {
  app.add_option("-e", a.export_fields,
                 "with -T fields (implied without -T): a field or column (col.number, col.time, col.src, col.dst, "
                 "col.srcport, col.dstport, col.protocol, col.length, col.info, col.layer3) to "
                 "export (repeatable)")
      ->allow_extra_args(false)
      ->option_text("FIELD")
      ->group(GROUP_OUTPUT);
  app.add_option("-E", a.export_settings,
                 "field export setting (repeatable): header=y|n, separator=/t|/s|CHAR, "
                 "quote=d|s|n, occurrence=f|l|a|N, aggregator=/s|CHAR, escape=y|n, "
                 "value=number|text")
      ->allow_extra_args(false)
      ->option_text("KEY=VALUE")
      ->group(GROUP_OUTPUT);
  app.add_option("--columns", a.columns,
                 "the summary line's columns, e.g. no,time,src,dst,proto,len,info,layer3 "
                 "(also srcport, dstport and any field)")
      ->option_text("LIST")
      ->group(GROUP_OUTPUT);
  app.add_option("-o", a.preferences, "a preference: columns=LIST, as --columns (repeatable)")
      ->allow_extra_args(false)
      ->option_text("NAME=VALUE")
      ->group(GROUP_OUTPUT);
  app.add_option("-t", a.time_format,
                 "time column: a absolute, ad absolute with date, r relative to the first "
                 "frame (default), d delta to the previous frame, e epoch, u UTC, ud UTC with "
                 "date")
      ->option_text("a|ad|r|d|e|u|ud")
      ->group(GROUP_OUTPUT);
  app.add_option("--bulk-index", a.bulk_index,
                 "with -T ndjson: write the bulk API's index action for index NAME before "
                 "each document")
      ->option_text("NAME")
      ->group(GROUP_OUTPUT);
  app.add_flag("--ndjson-mapping", a.ndjson_mapping,
               "print the index mapping of the -T ndjson documents and exit")
      ->group(GROUP_OUTPUT);
}

}  // namespace cli
