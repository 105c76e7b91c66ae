// Several V5UA payloads in one process, in order, so the plug-in's state
// carried from message to message (layout, draft header snapshot) meets every
// successor. Input: a flags byte, then records of a 2-byte big-endian length
// and that many payload bytes (a short last record takes what is left).
// Bit (i mod 8) of the flags byte gives message i a tree.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_host.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_support::load_analyser_and_plugin();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  static model::Packet packet;
  static uint64_t number = 0;
  const uint8_t flags = data[0];
  std::size_t at = 1;
  for (unsigned i = 0; at + 2 <= size; ++i) {
    std::size_t length = std::size_t(data[at] << 8 | data[at + 1]);
    at += 2;
    length = std::min(length, size - at);
    const uint8_t *payload = data + at;
    at += length;
    const bool want_tree = (flags >> (i % 8)) & 1;
    fuzz_support::decode(packet, fuzz_support::v5ua_handle(), payload, length, want_tree,
                         ++number);
    fuzz_support::check_tree(packet, payload, length);
  }
  return 0;
}
