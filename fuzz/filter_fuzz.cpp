// Display filter text: any bytes must compile or be refused with a column
// inside the text, never crash; what compiles must print to a text that
// compiles to the same tree, and must evaluate over a decoded packet.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "filter.h"
#include "fuzz_host.h"

namespace {
model::Packet *packet = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::string problem = fuzz_support::load_analyser_and_plugin();
  if (!problem.empty()) {
    std::fprintf(stderr, "fuzz: %s\n", problem.c_str());
    std::abort();
  }
  static model::Packet kept;
  packet = &kept;
  // One V5UA message's tree for the filters to walk.
  static const uint8_t asp_up[] = {1, 0, 3, 1, 0, 0, 0, 8};
  packet->begin(1, model::ItemTree::built);
  host_buffer *b = model::make_buffer(packet, asp_up, int32_t(sizeof asp_up));
  model::call_dissector(fuzz_support::v5ua_handle(), b, &packet->pinfo, packet->root);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  filter::Compiled first = filter::compile(text, model::registry());
  if (!first.filter) {
    if (first.error.column < 1 || std::size_t(first.error.column) > size + 1 || first.error.message.empty()) {
      std::fprintf(stderr, "fuzz: refusal at column %d of %zu: %s\n", first.error.column, size,
                   first.error.message.c_str());
      std::abort();
    }
    return 0;
  }
  const std::string printed = filter::to_text(*first.filter);
  filter::Compiled second = filter::compile(printed, model::registry());
  if (!second.filter || !filter::same_tree(*first.filter, *second.filter)) {
    std::fprintf(stderr, "fuzz: printed form \"%s\" does not compile to the same tree\n", printed.c_str());
    std::abort();
  }
  (void)filter::matches(*first.filter, *packet);
  return 0;
}
