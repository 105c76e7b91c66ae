/*
 * Prepares the process-wide decoders once, then hands payloads directly to the dissector
 * registered for payload protocol 6, with no frame around them; setup or parse failures end the
 * program.
 */
#include "bench_support.h"

#include <cstdio>
#include <cstdlib>

#include "builtin.h"
#include "hex_payload.h"
#include "plugin_loader.h"
#include "registry.h"

namespace bench_support {

void load_analyser_and_plugin() {
  static bool loaded = false;
  if (loaded) return;
  // Set before the work is done, which is enough because a failed load exits instead of returning.
  loaded = true;
  dissectors::register_builtin_dissectors();
  loader::LoadReport report;
  if (!loader::load_plugin_file(V5UA_BENCH_PLUGIN_PATH, report)) {
    std::fprintf(stderr, "bench: cannot load %s: %s\n", V5UA_BENCH_PLUGIN_PATH,
                 report.problems.empty() ? "?" : report.problems.front().c_str());
    std::exit(1);
  }
}

std::vector<uint8_t> hex(std::string_view digits) {
  std::vector<uint8_t> bytes;
  if (auto error = input::parse_hex(digits, bytes)) {
    std::fprintf(stderr, "bench: bad hex payload: %s\n", error->message.c_str());
    std::exit(1);
  }
  return bytes;
}

void decode_payload(model::Packet &packet, const std::vector<uint8_t> &payload,
                    model::ItemTree tree) {
  load_analyser_and_plugin();
  // Looked up on the first call only, so the load above must come first.
  static host_dissector *handle = model::registry().table("sctp.ppi").lookup(6);
  // Shared by all packets, so numbers keep rising across benchmarks, from 1.
  static uint64_t number = 0;
  packet.begin(++number, tree);
  host_buffer *b = model::make_buffer(&packet, payload.data(), int32_t(payload.size()));
  model::call_dissector(handle, b, &packet.pinfo, packet.root);
}

}  // namespace bench_support
