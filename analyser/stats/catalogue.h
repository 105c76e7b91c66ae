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

struct CatalogueEntry {
  const char *name;   // "v5ua,msgs"
  const char *usage;  // "v5ua,msgs" or "io,stat,INTERVAL[,FILTER...]"
  Factory make;
};

std::unique_ptr<Statistic> make_v5ua_msgs(std::string_view args, std::string &error);
std::unique_ptr<Statistic> make_v5ua_links(std::string_view args, std::string &error);
std::unique_ptr<Statistic> make_sctp_assoc(std::string_view args, std::string &error);
std::unique_ptr<Statistic> make_io_stat(std::string_view args, std::string &error);

}  // namespace stats
