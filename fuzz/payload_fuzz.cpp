// One V5UA payload through the real host and the dlopen'ed plug-in. The first
// byte chooses a tree (bit 0 set) or none; the rest is the payload.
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
  const bool want_tree = data[0] & 1;
  const uint8_t *payload = data + 1;
  const std::size_t length = size - 1;
  fuzz_support::decode(packet, fuzz_support::v5ua_handle(), payload, length, want_tree, ++number);
  fuzz_support::check_tree(packet, payload, length);
  fuzz_support::write_all_outputs(packet, payload, length);
  return 0;
}
