/*
 * Registers the analyser's built-in decoders in a fixed order, once per process.
 */
#include "builtin.h"

#include "layers.h"
#include "q931.h"

namespace dissectors {

void register_builtin_dissectors() {
  static bool done = false;
  if (done) return;
  done = true;
  register_q931();
  register_link_layers();
  register_ip();
  register_sctp();
}

}  // namespace dissectors
