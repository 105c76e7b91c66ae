// The page's data in its compact form, built frame by frame: texts that
// repeat are stored once (a string table), numbers inside texts are taken
// out so that "TSN: 1004" and "TSN: 1005" share one text, and equal subtrees
// (same items, values and offsets relative to their parent) are stored once
// as index tuples that the page builds into DOM when a frame is shown.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "packet.h"
#include "report.h"

namespace report {

// Equal encoded texts get one id: ids count from 0 in the order first seen,
// and joined() holds each new text once, followed by a comma.
class Interner {
 public:
  uint32_t intern(std::string_view encoded);
  uint32_t size() const { return count_; }
  std::string_view joined() const { return joined_; }

 private:
  struct Slot {
    uint64_t hash = 0;
    uint64_t offset = 0;
    uint32_t length = 0;
    uint32_t id = UINT32_MAX;  // UINT32_MAX: empty
  };
  void grow();
  std::vector<Slot> slots_ = std::vector<Slot>(1 << 12);
  std::string joined_;
  uint32_t count_ = 0;
};

// Splits an item text into a template, where each number is the byte 0x01,
// and the numbers, which travel with the item. Numbers are runs of up to
// nine decimal digits without a leading zero ("0" alone counts, but not the
// 0 of "0x"). A text that holds 0x01 itself is kept whole behind a 0x02.
void split_numbers(std::string_view text, std::string &text_template,
                   std::vector<uint32_t> &numbers);

// Standard base64 (RFC 4648), appended.
void append_base64(const uint8_t *data, std::size_t length, std::string &out);

class PageData {
 public:
  void add_frame(const model::Packet &packet, const FrameColumns &columns,
                 std::span<const DataSource> sources);
  uint64_t frames() const { return frames_; }
  // The whole data document (JSON, with every '<' escaped so that it can sit
  // in a script element).
  // `put` receives the document piece by piece.
  void write(const std::function<void(std::string_view)> &put, std::string_view title,
             bool truncated, uint64_t max_frames) const;

 private:
  uint32_t text_id(std::string_view text);
  uint32_t node_id(const host_node &node, int32_t parent_offset, int32_t parent_source,
                   std::span<const uint32_t> children);
  void value_of(const host_node &node, std::span<const DataSource> sources);

  Interner strings_;
  Interner nodes_;
  std::string frames_json_;
  uint64_t frames_ = 0;
  // Reused per item.
  std::string scratch_;
  std::string escaped_;
  std::string template_;
  std::vector<uint32_t> numbers_;
  std::string node_text_;
  int64_t value_ = 0;
  struct Open {
    const host_node *node;
    std::size_t child_base;
  };
  std::vector<Open> open_;
  std::vector<uint32_t> done_;
  std::span<const DataSource> sources_;
};

}  // namespace report
