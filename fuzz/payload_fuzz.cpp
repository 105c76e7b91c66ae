// One V5UA payload through the real host and the dlopen'ed plug-in, with a
// tree or without, then (when its first byte asks) through every output writer.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_support::abort_on_fault(fuzz_support::load_analyser_and_plugin());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  fuzz_support::abort_on_fault(fuzz_support::run_payload_input(data, size));
  return 0;
}
