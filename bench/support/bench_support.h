// What every benchmark needs: the analyser's decoders with the built plug-in
// loaded by dlopen, and one payload decoded into a reusable packet.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "packet.h"

namespace bench_support {

// Registers the analyser's own decoders and loads the plug-in (once); exits
// the program when the plug-in cannot be loaded.
void load_analyser_and_plugin();

std::vector<uint8_t> hex(std::string_view digits);

// Decodes one V5UA payload into `packet` as the hex input does.
void decode_payload(model::Packet &packet, const std::vector<uint8_t> &payload,
                    model::ItemTree tree);

}  // namespace bench_support
