// Finds decoder plug-ins, loads them with dlopen and binds them: the service
// table goes to plugin_init, then plugin_reg_handoff runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "registry.h"

namespace loader {

struct LoadedPlugin {
  std::string path;
  std::string version;
  // What its registration gave it, for further instances.
  std::shared_ptr<model::RegistrationJournal> journal;
  int32_t instances = 1;  // loaded so far, the first included
};

struct LoadReport {
  std::vector<LoadedPlugin> loaded;
  std::vector<std::string> problems;  // "PATH: reason", for files that were skipped
};

// Folders in search order: explicit ones, then $V5UA_PLUGIN_PATH (colon-separated),
// then the folders beside the running binary.
std::vector<std::string> plugin_search_path(const std::vector<std::string> &explicit_dirs);

// Loads every "*.so" of the folders; a file name found again in a later
// folder is skipped, so one plug-in never registers twice.
LoadReport load_plugins(const std::vector<std::string> &dirs);

// Loads one file.
bool load_plugin_file(const std::string &path, LoadReport &report);

// Makes sure every loaded plug-in has `count` instances (0 .. count-1), one
// per decoding thread. Each further instance is loaded from a private copy
// of its file, so that its statics are its own, and is registered and handed
// off like the first; its fields, subtrees and handles map to the first's
// registry entries (a decoder handle knows each instance's entry). Returns
// "PATH: reason" for the first plug-in that could not be loaded again, or
// registered differently; "" when all are in place.
std::string load_instances(LoadReport &report, int32_t count);

}  // namespace loader
