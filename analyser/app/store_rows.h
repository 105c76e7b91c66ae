// The expert view's findings and calls as the store's rows, and the
// statistics documents of its `stats` rows.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "expert.h"
#include "store.h"
#include "spilled_bytes.h"
#include "table.h"

namespace app {

// The document that `write` writes in pieces, gathered for
// Store::add_stats_document as the expert view's settings say: in memory
// while short, else in a temporary file in their folder (its error kept
// there), so a document of a long capture is never whole in memory.
std::unique_ptr<files::SpilledBytes> spooled_document(const expert::Settings &settings,
                                                      const std::function<void(const stats::Put &)> &write);

// Each finding and call of `expert` into `rows`: unknown frames and
// durations unset, the key's port, address and call reference apart.
void store_expert_rows(const expert::Expert &expert, store::ExpertRows &rows);

}  // namespace app
