// The expert view's tables as statistics: -z expert[,SEVERITY[,CODE...]]
// (the findings, and in the document its "expert" member beside
// "statistics"), -z v5ua,ports and -z v5ua,calls (inside "statistics"). They
// count no frames themselves: the expert view's run follows the capture and
// hands itself over once finished (hand_over_expert_view). A document's
// tables are read back as rows, so --merge-stats merges them as it merges
// the others: findings and calls one document after the other, ports by
// their key.
#pragma once

#include <memory>

#include "expert.h"
#include "stats.h"

namespace stats {

// What a set's statistics ask of the expert view.
struct ExpertViewAsked {
  bool findings = false;  // -z expert, or its document member
  bool ports = false;     // -z v5ua,ports
  bool calls = false;     // -z v5ua,calls
  bool any() const { return findings || ports || calls; }
};
ExpertViewAsked expert_view_asked(const Set &set);

// The finished expert view to every table of the set that reads it; the
// view is kept for as long as they are.
void hand_over_expert_view(Set &set, const std::shared_ptr<const expert::Expert> &view);

// The findings as one statistic with only its "expert" member (and its
// layout: one finding a line) as the store keeps it: {"expert": {...}}, in
// pieces as the findings are read back; and the same whole, for a check.
void write_expert_document(const std::shared_ptr<const expert::Expert> &view, const Put &put);
std::string expert_document(const std::shared_ptr<const expert::Expert> &view);

}  // namespace stats
