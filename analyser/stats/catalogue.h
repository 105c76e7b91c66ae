// The statistics by name: a row per statistic, so adding one is a row here
// and a factory in a file of its own.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "stats.h"

namespace stats {

// `args` is what follows "NAME," in the request (empty without); null with
// `error` set when they do not fit.
using Factory = std::unique_ptr<Statistic> (*)(std::string_view args, std::string &error);

// Whether a name takes what follows its comma; by default a usage longer
// than the name says it does.
enum class Arguments : uint8_t { by_usage, some };

struct CatalogueEntry {
  const char *name;   // "v5ua,msgs"
  const char *usage;  // "v5ua,msgs" or "io,stat,INTERVAL[,FILTER...]"
  Factory make;
  Arguments arguments = Arguments::by_usage;
};

std::unique_ptr<Statistic> make_v5ua_msgs(std::string_view args, std::string &error);
std::unique_ptr<Statistic> make_v5ua_links(std::string_view args, std::string &error);
std::unique_ptr<Statistic> make_sctp_assoc(std::string_view args, std::string &error);
std::unique_ptr<Statistic> make_io_stat(std::string_view args, std::string &error);
// The expert view's tables (expert_tables.h).
std::unique_ptr<Statistic> make_expert_findings(std::string_view args, std::string &error);
std::unique_ptr<Statistic> make_v5ua_ports(std::string_view args, std::string &error);
std::unique_ptr<Statistic> make_v5ua_calls(std::string_view args, std::string &error);

}  // namespace stats
