// The analyser's own Q.931 decoder alone, as the plug-in hands it layer 3
// messages; the plug-in is not needed.
#include "builtin.h"
#include "fuzz_host.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  dissectors::register_builtin_dissectors();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  fuzz_support::abort_on_fault(fuzz_support::run_q931_input(data, size));
  return 0;
}
