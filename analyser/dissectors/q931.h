// ITU-T Q.931 call control messages, as carried on V5.2 ISDN ports.
#pragma once

namespace dissectors {

// Registers the "q931" decoder and its fields.
void register_q931();

}  // namespace dissectors
