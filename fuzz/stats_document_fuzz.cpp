// Any bytes as a statistics document, as --merge-stats reads it: refused with
// a reason, or taken and written so that it reads back to itself.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_support::abort_on_fault(fuzz_support::load_analyser_and_plugin());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  fuzz_support::abort_on_fault(fuzz_support::run_stats_document_input(data, size));
  return 0;
}
