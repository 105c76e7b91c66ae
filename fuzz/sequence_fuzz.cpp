// Several V5UA payloads decoded in order in one process, so the plug-in's
// state carried from message to message (layout, draft header snapshot)
// meets every successor.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_support::abort_on_fault(fuzz_support::load_analyser_and_plugin());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  fuzz_support::abort_on_fault(fuzz_support::run_sequence_input(data, size));
  return 0;
}
