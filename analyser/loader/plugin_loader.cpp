#include "plugin_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include "plugin_abi.h"
#include "service_table.h"

namespace loader {
namespace fs = std::filesystem;

namespace {

std::string executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().string();
}

}  // namespace

std::vector<std::string> plugin_search_path(const std::vector<std::string> &explicit_dirs) {
  std::vector<std::string> dirs = explicit_dirs;
  if (const char *env = std::getenv("V5UA_PLUGIN_PATH")) {
    std::string all = env;
    std::size_t start = 0;
    while (start <= all.size()) {
      std::size_t colon = all.find(':', start);
      if (colon == std::string::npos) colon = all.size();
      if (colon > start) dirs.push_back(all.substr(start, colon - start));
      start = colon + 1;
    }
  }
  std::string here = executable_dir();
  if (!here.empty()) {
    dirs.push_back(here + "/plugins");
    dirs.push_back((fs::path(here) / "../lib/v5ua-decode/plugins").lexically_normal().string());
  }
  return dirs;
}

bool load_plugin_file(const std::string &path, LoadReport &report) {
  void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char *why = dlerror();
    report.problems.push_back(path + ": " + (why ? why : "cannot be loaded"));
    return false;
  }
  auto init = reinterpret_cast<plugin_init_fn>(dlsym(lib, PLUGIN_INIT_SYMBOL));
  auto handoff = reinterpret_cast<plugin_reg_handoff_fn>(dlsym(lib, PLUGIN_REG_HANDOFF_SYMBOL));
  auto version = static_cast<const char *>(dlsym(lib, PLUGIN_VERSION_SYMBOL));
  const char *missing = !init      ? PLUGIN_INIT_SYMBOL
                        : !handoff ? PLUGIN_REG_HANDOFF_SYMBOL
                        : !version ? PLUGIN_VERSION_SYMBOL
                                   : nullptr;
  if (missing) {
    report.problems.push_back(path + ": not a plug-in (no '" + missing + "' export)");
    dlclose(lib);
    return false;
  }
  init(&services::service_table());
  handoff();
  report.loaded.push_back({path, version});
  return true;  // stays loaded: the analyser keeps pointers into it
}

LoadReport load_plugins(const std::vector<std::string> &dirs) {
  LoadReport report;
  std::set<std::string> names_seen;
  for (const auto &dir : dirs) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(dir, ec))
      if (entry.path().extension() == ".so") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto &file : files) {
      if (!names_seen.insert(file.filename().string()).second) continue;
      load_plugin_file(file.string(), report);
    }
  }
  return report;
}

}  // namespace loader
