// The page's data in its compact form, built frame by frame: texts that
// repeat are stored once (a string table); an item's value and other
// numbers are taken out of its text, so that "TSN: 1004" and "TSN: 1005"
// share one text; and equal subtrees (same items, values and offsets
// relative to their parent) are stored once as index tuples that the page
// builds into DOM when a frame is shown.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "columns.h"
#include "interner.h"
#include "packet.h"
#include "report.h"
#include "spooled_text.h"
#include "text_template.h"

namespace report {

class PageData {
 public:
  // temp_folder: where the lists that grow with the frames wait until the
  // page is written; held_bytes: ReportOptions::held_bytes.
  PageData(const std::string &temp_folder, std::size_t held_bytes)
      : held_bytes_(held_bytes), nodes_json_(temp_folder, list_bytes(held_bytes)),
        frames_json_(temp_folder, list_bytes(held_bytes)),
        rows_json_(temp_folder, list_bytes(held_bytes)),
        findings_json_(temp_folder, list_bytes(held_bytes)) {}
  // The packet list's columns: their headings and kinds go into the page.
  void set_columns(const std::vector<output::Column> &columns);
  // `shown`: the frame's text in each of those columns (empty: the list
  // falls back to the frame's own texts).
  void add_frame(const model::Packet &packet, const FrameColumns &columns,
                 std::span<const DataSource> sources, std::span<const std::string> shown = {});
  uint64_t frames() const { return frames_; }
  // Findings after the frames, in frame order: kept when their frame is held.
  void add_finding(const Finding &finding);
  void expert_on() { expert_on_ = true; }
  // What the document says of the page as a whole.
  struct PageFacts {
    std::string_view title;
    bool truncated = false;  // frames past max_frames were left out
    uint64_t max_frames = 0;
    std::string_view statistics;  // a JSON document of the statistics, or empty
  };
  // The whole data document, piece by piece (JSON, with every '<' escaped so
  // that it can sit in a script element). False with `error` when a list
  // could not be read back from its temporary file.
  bool write(const std::function<void(std::string_view)> &put, const PageFacts &page,
             std::string &error);

 private:
  uint32_t text_id(std::string_view text);
  uint32_t node_id(const host_node &node, int32_t parent_offset, int32_t parent_source,
                   std::span<const uint32_t> children);
  void encode_node(const host_node &node, int64_t offset, std::span<const uint32_t> children);
  int64_t value_of(const host_node &node);

  Interner strings_;
  // An item's own data (field, value, texts, position, children) -> node id:
  // an item seen before is found without rendering its text.
  static std::size_t list_bytes(std::size_t held) { return std::min(held, std::size_t(1) << 20); }

  // In two generations of at most held_bytes_ of keys each: when
  // the newer is full, the older is dropped. An item found in the older is
  // carried into the newer, so the items that keep coming stay found; one
  // not met for a generation is stored again when it comes back.
  struct ItemGeneration {
    Interner keys;
    std::vector<uint32_t> nodes;  // by key id
  };
  std::size_t held_bytes_;
  ItemGeneration items_, older_items_;
  SpooledText nodes_json_;  // each node's tuple, followed by a comma
  uint32_t nodes_ = 0;
  SpooledText frames_json_;
  std::string columns_json_;  // [[heading, class], ...] without brackets
  SpooledText rows_json_;  // each frame's [text ids of the columns], followed by a comma
  uint64_t frames_ = 0;
  // Held frame numbers, ascending; each finding as [frame, time, severity,
  // code, protocol, key, text] (string ids), followed by a comma.
  std::vector<uint64_t> frame_numbers_;
  SpooledText findings_json_;
  uint64_t findings_left_out_ = 0;
  bool expert_on_ = false;
  // Reused per item.
  std::string key_;
  std::string scratch_;
  std::string escaped_;
  std::string template_;
  std::vector<uint32_t> numbers_;
  struct Open {
    const host_node *node;
    std::size_t child_base;
  };
  std::vector<Open> open_;
  std::vector<uint32_t> done_;
  std::span<const DataSource> sources_;
};

}  // namespace report
