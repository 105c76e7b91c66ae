// The expert view's findings and calls as the store's rows.
#pragma once

#include "expert.h"
#include "store.h"

namespace app {

// Each finding and call of `expert` into `rows`: unknown frames and
// durations unset, the key's port, address and call reference apart.
void store_expert_rows(const expert::Expert &expert, store::ExpertRows &rows);

}  // namespace app
