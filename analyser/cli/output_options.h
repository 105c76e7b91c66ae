// The options of field export (-e, -E), summary columns (--columns, -o),
// the time format (-t) and NDJSON (--bulk-index, --ndjson-mapping).
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "printer.h"

namespace cli {

struct OutputArguments {
  std::vector<std::string> export_fields;    // -e
  std::vector<std::string> export_settings;  // -E KEY=VALUE
  std::vector<std::string> preferences;      // -o NAME=VALUE
  std::optional<std::string> columns;        // --columns (given empty: refused)
  std::string time_format;                   // -t
  std::string bulk_index;
  bool ndjson_mapping = false;
};

void add_output_options(CLI::App &app, OutputArguments &arguments);

// Fills the printer's field export, columns, time format and NDJSON options
// (p.format already set); returns an error text, or empty when the options
// hold together. Needs the registry filled (field names).
std::string apply_output_arguments(const OutputArguments &arguments, output::PrintOptions &p);

}  // namespace cli
