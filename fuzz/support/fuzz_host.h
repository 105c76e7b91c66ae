// What every fuzz target shares: the analyser with the plug-in loaded the way
// users load it (dlopen of the built module), the output writers, and a tree
// check whose failure is reported to libFuzzer as a crash.
#pragma once

#include <cstddef>
#include <cstdint>

#include "packet.h"
#include "plugin_abi.h"

namespace fuzz_support {

// Registers the analyser's own decoders, then loads the plug-in from
// $V5UA_FUZZ_PLUGIN or the build tree. Aborts when the plug-in cannot load:
// a target that silently fuzzes nothing is worse than one that stops.
void load_analyser_and_plugin();

// The decoder registered for SCTP payload protocol identifier 6.
host_dissector *v5ua_handle();

// Decodes `size` bytes with `handle` into `packet` as packet `number`.
void decode(model::Packet &packet, host_dissector *handle, const uint8_t *data, std::size_t size,
            bool want_tree, uint64_t number);

// Aborts with the fault when the tree is not well formed.
void check_tree(const model::Packet &packet, const uint8_t *data, std::size_t size);

// Runs the summary, tree, hex dump and JSON writers over the packet; their
// output is discarded.
void write_all_outputs(const model::Packet &packet, const uint8_t *data, std::size_t size);

}  // namespace fuzz_support
