// Finds decoder plug-ins, loads them with dlopen and binds them: the service
// table goes to plugin_init, then plugin_reg_handoff runs.
#pragma once

#include <string>
#include <vector>

namespace loader {

struct LoadedPlugin {
  std::string path;
  std::string version;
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

}  // namespace loader
