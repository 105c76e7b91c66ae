/*
 * Finds plug-ins in a list of directories, loads them with dlopen and lets them register with the
 * model's registry. load_plugins picks the files, and load_plugin_file runs a plug-in's init and
 * then its handoff while a journal is open on the registry. load_instances comes afterwards: it
 * loads further private copies and makes the same two calls between begin_mirror and end_mirror,
 * with the journal of the first load. A file that cannot be loaded is noted in the report and the
 * others still follow, whereas a failed copy ends load_instances with its text.
 */
#include "plugin_loader.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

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
  // An empty result makes plugin_search_path leave out the two directories found from the
  // program's own place.
  if (ec) return {};
  return exe.parent_path().string();
}

}  // namespace

std::vector<std::string> plugin_search_path(const std::vector<std::string> &explicit_dirs) {
  // Order is precedence: load_plugins takes the first file of a name, so explicit directories win
  // over the environment's, and those over the program's own.
  std::vector<std::string> dirs = explicit_dirs;
  if (const char *env = std::getenv("V5UA_PLUGIN_PATH")) {
    std::string all = env;
    std::size_t start = 0;
    // Empty pieces are skipped: "/a::/b" gives /a and /b. The last piece has no colon, so it ends
    // with the text, and start then moves past the end to finish the loop.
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
    // For a program in /opt/x/bin this is /opt/x/lib/v5ua-decode/plugins.
    dirs.push_back((fs::path(here) / "../lib/v5ua-decode/plugins").lexically_normal().string());
  }
  return dirs;
}

namespace {

struct Exports {
  plugin_init_fn init = nullptr;
  plugin_reg_handoff_fn handoff = nullptr;
  const char *version = nullptr;
};

// "" or what is missing.
std::string find_exports(void *lib, Exports &e) {
  e.init = reinterpret_cast<plugin_init_fn>(dlsym(lib, PLUGIN_INIT_SYMBOL));
  e.handoff = reinterpret_cast<plugin_reg_handoff_fn>(dlsym(lib, PLUGIN_REG_HANDOFF_SYMBOL));
  // dlsym gives the address of the symbol itself, so a plug-in must export its version as a
  // character array, not as a pointer to one.
  e.version = static_cast<const char *>(dlsym(lib, PLUGIN_VERSION_SYMBOL));
  const char *missing = !e.init      ? PLUGIN_INIT_SYMBOL
                        : !e.handoff ? PLUGIN_REG_HANDOFF_SYMBOL
                        : !e.version ? PLUGIN_VERSION_SYMBOL
                                     : nullptr;
  return missing ? std::string("not a plug-in (no '") + missing + "' export)" : std::string();
}

std::string dl_error(const char *fallback) {
  const char *why = dlerror();
  return why ? why : fallback;
}

// The plug-in's file, read once for all its copies in one read (not a
// character at a time: at one instance a core that was a millisecond each).
bool read_whole_file(const std::string &path, std::vector<char> &bytes) {
  // Opened at its end so that tellg gives the size.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  bytes.resize(std::size_t(size));
  in.seekg(0);
  return bool(in.read(bytes.data(), size));
}

// A private copy of the file's bytes in memory, loaded: the dynamic loader
// keys libraries by name and file, so a copy gets statics of its own. The
// copy's descriptor stays open for the run (its name must not come back for
// another copy), as does the library.
void *load_private_copy(const std::vector<char> &bytes, std::string &error) {
  const int fd = memfd_create("v5ua-plugin-instance", MFD_CLOEXEC);
  if (fd < 0) {
    error = std::string("no private copy: ") + std::strerror(errno);
    return nullptr;
  }
  std::size_t written = 0;
  // write may take fewer bytes than offered, so the rest is offered again.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) {
      error = std::string("no private copy: ") + std::strerror(errno);
      ::close(fd);
      return nullptr;
    }
    written += std::size_t(n);
  }
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  // RTLD_NOW makes an unresolved function fail here rather than in the middle of a run; RTLD_LOCAL
  // keeps one copy's symbols from serving libraries loaded later.
  void *lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    error = dl_error("cannot be loaded");
    ::close(fd);
  }
  return lib;
}

}  // namespace

bool load_plugin_file(const std::string &path, LoadReport &report) {
  void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    report.problems.push_back(path + ": " + dl_error("cannot be loaded"));
    return false;
  }
  Exports e;
  if (std::string missing = find_exports(lib, e); !missing.empty()) {
    report.problems.push_back(path + ": " + missing);
    // Can be unloaded, as init has not run and the report keeps only text about it.
    dlclose(lib);
    return false;
  }
  auto journal = std::make_shared<model::RegistrationJournal>();
  model::registry().open_journal(journal.get());
  e.init(&services::service_table());
  e.handoff();
  model::registry().close_journal();
  report.loaded.push_back({path, e.version, journal});
  return true;  // stays loaded: the analyser keeps pointers into it
}

std::string load_instances(LoadReport &report, int32_t count) {
  for (LoadedPlugin &plugin : report.loaded) {
    std::vector<char> bytes;
    if (plugin.instances < count && !read_whole_file(plugin.path, bytes))
      return plugin.path + ": cannot be read again";
    while (plugin.instances < count) {
      std::string error;
      void *lib = load_private_copy(bytes, error);
      Exports e;
      if (lib) error = find_exports(lib, e);
      if (!error.empty()) return plugin.path + ": " + error;
      model::Registry &reg = model::registry();
      // plugin.instances serves as the new copy's index from 0, hence the + 1 in the message: with
      // one loaded, 1 is passed here and a fault names instance 2.
      reg.begin_mirror(plugin.journal.get(), plugin.instances);
      e.init(&services::service_table());
      e.handoff();
      if (std::string fault = reg.end_mirror(); !fault.empty())
        return plugin.path + ": instance " + std::to_string(plugin.instances + 1) + " " + fault;
      ++plugin.instances;
    }
  }
  return "";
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
    // Directory iteration has no set order; sorting gives the same load order on every run.
    std::sort(files.begin(), files.end());
    for (const auto &file : files) {
      // The name is taken before loading, so even a file that fails to load hides those of the
      // same name in later directories.
      if (!names_seen.insert(file.filename().string()).second) continue;
      load_plugin_file(file.string(), report);
    }
  }
  return report;
}

}  // namespace loader
