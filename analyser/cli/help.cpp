/*
 * Builds the help text from CLI11's own option table, so an option is described only where it is
 * added, and supplies the number checks and the suggestion for a mistyped option. write_help goes
 * through the groups and hands each option to write_option, which lays out the names and lets
 * write_wrapped fill the description column. closest_option compares names from the same table.
 * Nothing is kept between calls.
 */
#include "help.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "near_text.h"

namespace cli {
namespace {

constexpr std::size_t NAME_COLUMN = 28;  // descriptions start here

std::string names_of(const CLI::Option &option) {
  // An option that is positional but also has dashed names falls through and is listed by those.
  if (option.get_positional() && !option.nonpositional()) return option.get_name();
  std::string names;
  for (const auto &s : option.get_snames()) names += (names.empty() ? "-" : ", -") + s;
  for (const auto &l : option.get_lnames()) names += (names.empty() ? "--" : ", --") + l;
  const std::string &argument = option.get_option_text();
  // A text of one blank counts as no argument, so nothing is added after the names.
  if (!argument.empty() && argument != " ") names += " " + argument;
  return names;
}

// Words of `text` in lines that start at `indent` and end by `width`.
void write_wrapped(std::FILE *out, const std::string &text, std::size_t column,
                   std::size_t indent, std::size_t width) {
  std::size_t start = 0;
  while (start < text.size()) {
    // The cursor already stands at column, so the first line has only the rest of the width; the
    // 20 keeps the loop advancing when the width is too small.
    const std::size_t room = width > column ? width - column : 20;
    std::size_t end = std::min(text.size(), start + room);
    if (end < text.size()) {
      // The search includes the character at end, so a word that exactly fills the room stays on
      // the line: "abc def" with room 3 breaks after abc. A word longer than the room has no blank
      // to break at and is cut.
      std::size_t blank = text.rfind(' ', end);
      if (blank != std::string::npos && blank > start) end = blank;
    }
    std::fprintf(out, "%.*s\n", int(end - start), text.c_str() + start);
    start = end;
    while (start < text.size() && text[start] == ' ') ++start;
    if (start < text.size()) std::fprintf(out, "%*s", int(indent), "");
    column = indent;
  }
}

void write_option(std::FILE *out, const CLI::Option &option, std::size_t width) {
  std::string names = "  " + names_of(option);
  std::fputs(names.c_str(), out);
  std::size_t column = names.size();
  // At least two blanks separate names and description: names of 26 columns, leading blanks
  // included, still fit on the line, while 27 push the description to the next one.
  if (column + 2 > NAME_COLUMN) {
    std::fprintf(out, "\n%*s", int(NAME_COLUMN), "");
  } else {
    std::fprintf(out, "%*s", int(NAME_COLUMN - column), "");
  }
  write_wrapped(out, option.get_description(), NAME_COLUMN, NAME_COLUMN, width);
}

std::string without_dashes(const std::string &name) {
  std::size_t i = name.find_first_not_of('-');
  // Drops a value given with the name: for --max-items=5, i is 2 and the equals sign is at 11, so
  // 9 characters remain. Without an equals sign the count is huge and substr stops at the end of
  // the name.
  return i == std::string::npos ? "" : name.substr(i, name.find('=') - i);
}

}  // namespace

std::vector<std::string> option_names(const CLI::App &app) {
  std::vector<std::string> names;
  for (const CLI::Option *option : app.get_options()) {
    for (const auto &s : option->get_snames()) names.push_back("-" + s);
    for (const auto &l : option->get_lnames()) names.push_back("--" + l);
  }
  return names;
}

void write_help(const CLI::App &app, std::FILE *out, std::size_t width) {
  std::fprintf(out, "Usage: v5ua-decode [OPTIONS] [FILE]\n");
  write_wrapped(out, app.get_description(), 0, 0, width);
  for (const char *group : GROUPS) {
    auto options = app.get_options(
        [group](const CLI::Option *o) { return o->get_group() == group; });
    // A group without options gets no heading.
    if (options.empty()) continue;
    std::fprintf(out, "\n%s:\n", group);
    for (const CLI::Option *option : options) write_option(out, *option, width);
  }
  // An option added without one of the groups is still shown, never hidden.
  auto ungrouped = app.get_options([](const CLI::Option *o) {
    return std::find_if(std::begin(GROUPS), std::end(GROUPS), [o](const char *g) {
             return o->get_group() == g;
           }) == std::end(GROUPS);
  });
  if (!ungrouped.empty()) std::fprintf(out, "\n%s:\n", GROUP_OTHER);
  for (const CLI::Option *option : ungrouped) write_option(out, *option, width);
  std::fprintf(out,
               "\nExit status: 0 all well, 1 input damaged or partly unreadable (output still\n"
               "written), 2 usage error, 3 nothing could be read. See man v5ua-decode.\n");
}

void write_short_usage(std::FILE *out) {
  std::fprintf(out,
               "Usage: v5ua-decode [OPTIONS] FILE           decode a capture (pcap, pcapng)\n"
               "       v5ua-decode [OPTIONS] -i IFACE       capture live\n"
               "       v5ua-decode [OPTIONS] --hex HEX      decode V5UA payloads given as hex\n"
               "Try 'v5ua-decode --help' for every option.\n");
}

CLI::Validator whole_number(int64_t min, int64_t max) {
  std::string range = max == INT64_MAX ? std::to_string(min) + " or more"
                                       : "from " + std::to_string(min) + " to " +
                                             std::to_string(max);
  // The limits and the text are captured by copy because the validator is called during the parse,
  // long after this function returned. An empty result accepts the value.
  return CLI::Validator(
      [min, max, range](std::string &text) -> std::string {
        int64_t value = 0;
        const char *end = text.data() + text.size();
        auto [at, error] = std::from_chars(text.data(), end, value);
        // from_chars skips no blanks and takes no plus sign, so " 12", "+12" and "12x" all stop
        // before the end. An empty text leaves at equal to end and needs its own test.
        if (text.empty() || at != end) {
          if (error == std::errc::result_out_of_range) return "'" + text + "' is out of range (" + range + ")";
          return "'" + text + "' is not a number";
        }
        if (value < min || value > max) return "'" + text + "' is out of range (" + range + ")";
        return {};
      },
      "N", "whole number");
}

CLI::Validator finite_number(double min, double max) {
  char range[80];
  std::snprintf(range, sizeof range, "from %.15g to %.15g", min, max);
  return CLI::Validator(
      [min, max, range = std::string(range)](std::string &text) -> std::string {
        char *end = nullptr;
        errno = 0;
        const double value = std::strtod(text.c_str(), &end);
        // strtod also reads "nan" and "inf" and turns 1e999 into infinity; isfinite refuses them
        // all. For an empty text *end is already the terminator, hence the separate test.
        if (text.empty() || *end != '\0' || !std::isfinite(value)) return "'" + text + "' is not a number";
        if (value < min || value > max) return "'" + text + "' is out of range (" + range + ")";
        return {};
      },
      "SECONDS", "number");
}

std::string closest_option(const CLI::App &app, const std::string &given) {
  const std::string bare = without_dashes(given);
  if (bare.empty()) return {};
  std::string best;
  std::size_t best_distance = SIZE_MAX;
  for (const std::string &name : option_names(app)) {
    const std::string candidate = without_dashes(name);
    std::size_t d = model::edit_distance(bare, candidate);
    // One letter is close to every other letter: short names are only
    // suggested for a change of case (-v for -V) or a doubled dash.
    std::size_t allowed = std::min(bare.size(), candidate.size()) <= 2 ? 0 : 2;
    // A shortened name of three letters or more also matches, however many letters are left out.
    bool prefix = bare.size() >= 3 && candidate.compare(0, bare.size(), bare) == 0;
    // A prefix match still competes by its distance: for --stat, --stats-json (6 letters more)
    // beats --stats-tables (8). On a tie the option earlier in the table stays.
    if ((d <= allowed || prefix) && d < best_distance) {
      best = name;
      best_distance = d;
    }
  }
  // A text that is itself a known name gets no suggestion, since the error would propose what was
  // typed.
  return best == given ? std::string() : best;
}

}  // namespace cli
