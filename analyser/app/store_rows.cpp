/*
 * Prepares expert results for the store, as single rows or as a whole document gathered piece by
 * piece. Optional values stay optional on the way, so an unknown one is not stored as 0.
 */
#include "store_rows.h"

namespace app {
namespace {

std::optional<int64_t> widened(const std::optional<uint32_t> &v) {
  return v ? std::optional<int64_t>(int64_t(*v)) : std::nullopt;
}

std::optional<int64_t> seen(uint64_t frame) {
  return frame ? std::optional<int64_t>(int64_t(frame)) : std::nullopt;
}

}  // namespace

std::unique_ptr<files::SpilledBytes> spooled_document(const expert::Settings &settings,
                                                      const std::function<void(const stats::Put &)> &write) {
  auto document = std::make_unique<files::SpilledBytes>(settings.temp_folder, settings.held_bytes());
  // The callback refers to a local variable, so `write` has to deliver its pieces before it
  // returns and must not keep the callback.
  write([&document](std::string_view piece) { document->append(piece); });
  return document;
}

void store_expert_rows(const expert::Expert &expert, store::ExpertRows &rows) {
  expert.for_each_finding_row([&rows](const expert::FindingRow &f) {
    store::Finding row{f.frame, std::nullopt, f.time, f.severity, f.code, f.protocol, f.key,
                       widened(f.port), widened(f.efa), widened(f.call_ref), f.text};
    // Negative means no particular message, while 0 is kept as a valid index.
    if (f.message_index >= 0) row.message_index = f.message_index;
    rows.add_finding(row);
  });
  expert.for_each_call_row([&rows](const expert::CallRow &c) {
    store::Call row{c.kind, c.key, widened(c.port), widened(c.efa), widened(c.call_ref),
                    seen(c.first_frame), seen(c.last_frame), std::nullopt, c.detail};
    // Copied only when both frames are known; otherwise the row would carry a duration without its
    // ends.
    if (c.first_frame && c.last_frame) row.duration = c.duration;
    rows.add_call(row);
  });
}

}  // namespace app
