#include "builtin.h"

#include "q931.h"

namespace dissectors {

void register_builtin_dissectors() {
  static bool done = false;
  if (done) return;
  done = true;
  register_q931();
}

}  // namespace dissectors
