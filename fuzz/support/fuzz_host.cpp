#include "fuzz_host.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "builtin.h"
#include "plugin_loader.h"
#include "printer.h"
#include "registry.h"
#include "tree_check.h"

namespace fuzz_support {

void load_analyser_and_plugin() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  dissectors::register_builtin_dissectors();
  const char *from_env = std::getenv("V5UA_FUZZ_PLUGIN");
  std::string path = from_env && *from_env ? from_env : V5UA_FUZZ_PLUGIN_PATH;
  loader::LoadReport report;
  if (!loader::load_plugin_file(path, report)) {
    std::fprintf(stderr, "fuzz: cannot load the plug-in: %s\n",
                 report.problems.empty() ? path.c_str() : report.problems.front().c_str());
    std::abort();
  }
  if (!v5ua_handle()) {
    std::fprintf(stderr, "fuzz: the plug-in registered no decoder for payload protocol 6\n");
    std::abort();
  }
}

host_dissector *v5ua_handle() {
  static host_dissector *handle = model::registry().table("sctp.ppi").lookup(6);
  return handle;
}

void decode(model::Packet &packet, host_dissector *handle, const uint8_t *data, std::size_t size,
            bool want_tree, uint64_t number) {
  packet.begin(number, want_tree);
  host_buffer *b = model::make_buffer(&packet, data, int32_t(size));
  model::call_dissector(handle, b, &packet.pinfo, packet.root);
}

void check_tree(const model::Packet &packet, const uint8_t *data, std::size_t size) {
  std::string fault = model::find_tree_fault(packet, data, int32_t(size));
  if (fault.empty()) return;
  std::fprintf(stderr, "fuzz: malformed tree: %s\n", fault.c_str());
  std::abort();
}

void write_all_outputs(const model::Packet &packet, const uint8_t *data, std::size_t size) {
  // A null stream: the sinks drop what they would write at each flush.
  static output::Printer summary(nullptr, {output::Format::summary, false});
  static output::Printer tree(nullptr, {output::Format::tree, true});
  static output::Printer json(nullptr, {output::Format::json, false});
  output::SummaryPrefix prefix{"     1  "};
  summary.packet(packet, prefix, data, size);
  if (!packet.root) return;
  tree.packet(packet, prefix, data, size);
  json.packet(packet, prefix, data, size);
}

}  // namespace fuzz_support
