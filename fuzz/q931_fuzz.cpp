// The analyser's own Q.931 decoder alone, as the plug-in hands it layer 3
// messages. The first byte chooses a tree (bit 0 set) or none.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "builtin.h"
#include "fuzz_host.h"
#include "registry.h"

namespace {
host_dissector *q931 = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  dissectors::register_builtin_dissectors();
  q931 = model::registry().find_dissector("q931");
  if (!q931) {
    std::fprintf(stderr, "fuzz: no decoder named q931\n");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  static model::Packet packet;
  static uint64_t number = 0;
  const bool want_tree = data[0] & 1;
  fuzz_support::decode(packet, q931, data + 1, size - 1, want_tree, ++number);
  fuzz_support::check_tree(packet, data + 1, size - 1);
  fuzz_support::write_all_outputs(packet, data + 1, size - 1);
  return 0;
}
