// What the command line says about itself: --help grouped from the option
// table, the short usage, number checks and the errors for unknown options.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// The groups --help shows, in its order; every option belongs to one.
inline constexpr const char *GROUP_INPUT = "Input";
inline constexpr const char *GROUP_DECODING = "Decoding";
inline constexpr const char *GROUP_OUTPUT = "Output";
inline constexpr const char *GROUP_FILTERS = "Filters and statistics";
inline constexpr const char *GROUP_LIMITS = "Limits";
inline constexpr const char *GROUP_INFORMATION = "Information";
inline constexpr const char *GROUPS[] = {GROUP_INPUT,   GROUP_DECODING, GROUP_OUTPUT,
                                         GROUP_FILTERS, GROUP_LIMITS,   GROUP_INFORMATION};
// Where --help shows an option given none of the groups (tests/cli_test
// fails while there is one).
inline constexpr const char *GROUP_OTHER = "Other options";

// --help: usage, then each group's options, names and argument in a left
// column, descriptions wrapped so that no line passes `width` columns.
void write_help(const CLI::App &app, std::FILE *out, std::size_t width = 100);

// The few lines shown when no argument is given.
void write_short_usage(std::FILE *out);

// A check for an integer option: the value is a whole number within
// [min, max]; its error says "not a number" or gives the range.
CLI::Validator whole_number(int64_t min, int64_t max);
// A number (decimals allowed) from min to max; "nan" and "inf" are not numbers.
CLI::Validator finite_number(double min, double max);

// For an argument that looks like an option but is none: the option closest
// to it, or "" when none is close enough to suggest.
std::string closest_option(const CLI::App &app, const std::string &given);

// The option names the app knows ("-V", "--max-items", ...).
std::vector<std::string> option_names(const CLI::App &app);

}  // namespace cli
