// A whole capture file through the whole pipeline: link layer, IP with
// fragment reassembly, SCTP with chunk reassembly, dispatch, the plug-in, the
// Q.931 decoder and every output writer.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_support::abort_on_fault(fuzz_support::load_analyser_and_plugin());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  fuzz_support::abort_on_fault(fuzz_support::run_capture_input(data, size));
  return 0;
}
