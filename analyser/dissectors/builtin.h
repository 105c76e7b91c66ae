// The analyser's own decoders, registered before any plug-in is loaded so
// that plug-ins find them by name.
#pragma once

namespace dissectors {

void register_builtin_dissectors();  // idempotent

}  // namespace dissectors
