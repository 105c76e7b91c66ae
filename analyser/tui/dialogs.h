// The terminal view's model: the capture's messages grouped into dialogs (a
// PSTN path, a BCC process, an ISDN call, ...), each keeping the frame
// numbers, times and positions of its messages, never their trees. Fed in
// frame order with the values the expert view reads (expert::FrameMessages) and
// with its findings; bounded by a number of dialogs, the oldest closed ones
// dropped first.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "facts.h"
#include "findings.h"

namespace tui {

enum class DialogKind : uint8_t {
  pstn_path, bcc_process, isdn_call, link_control, protection, control, management, count
};
const char *kind_name(DialogKind kind);

// What a message belongs to; numbers only, named by key_text.
struct DialogKey {
  DialogKind kind = DialogKind::management;
  uint32_t association = 0;
  uint32_t interface = 0;  // the integer identifier, or an interned text (pstn path)
  bool interface_is_text = false;
  bool common = false;     // control: common control, not a port's
  uint32_t a = 0;          // efa (isdn call)
  uint32_t b = 0;          // port, reference, link, C-channel, call reference
  bool operator==(const DialogKey &) const = default;
};
struct DialogKeyHash {
  std::size_t operator()(const DialogKey &k) const;
};

// The dialog of one message, from its values.
DialogKey dialog_key(const expert::MessageFacts &m);

// One message of a dialog: where it is in the capture and what it was.
struct MessageRef {
  uint64_t frame = 0;
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  uint16_t name = 0;       // the value request_name names (name_kind)
  uint8_t name_kind = 0;   // expert::RequestKind
  uint8_t position = 0;    // the message's place among its frame's messages
  uint8_t direction = 0;   // 0: from the lower endpoint of the association
  uint8_t findings = 0;    // bit per expert::Severity
  bool matched = true;     // by the current display filter
};

struct Dialog {
  uint64_t serial = 0;  // order of creation
  DialogKey key;
  std::vector<MessageRef> messages;  // the latest, at most MAX_MESSAGES
  uint64_t total_messages = 0;       // including those dropped past the bound
  int64_t first_seconds = 0;
  uint32_t first_nanoseconds = 0;
  const char *state = "-";
  bool closed = false;
  uint32_t findings[3] = {0, 0, 0};  // by severity
  std::vector<expert::Finding> finding_list;  // the first MAX_FINDINGS
  uint32_t matched = 0;  // messages the current filter matches
  // A long-lived dialog (an association's heartbeats) keeps its latest
  // messages only, so that a live capture stays bounded.
  static constexpr std::size_t MAX_MESSAGES = 100'000;
  static constexpr std::size_t MAX_FINDINGS = 1'000;
};

// The frames a display filter matched among frames first..last.
struct FilterResult {
  uint64_t first = 0, last = 0;
  std::vector<uint64_t> frames;  // increasing
  bool matches(uint64_t frame) const;
};

class DialogTable {
 public:
  explicit DialogTable(std::size_t max_dialogs);

  // Names interned for the facts: what their association and interface text
  // numbers stand for.
  uint32_t association_id(std::string_view name);
  uint32_t interface_id(const std::string &text);
  const std::string &association_name(uint32_t id) const;
  const std::string &interface_text(uint32_t id) const;

  // One frame's messages, in frame order.
  void add_frame(const expert::FrameMessages &facts);
  // A finding of the expert view: counted in the dialog whose message of the
  // finding's protocol is at the finding's frame.
  void add_finding(const expert::Finding &f);
  // The frame of the last add_frame; 0 before any.
  void saw_frame(uint64_t number) { frames_ = number > frames_ ? number : frames_; }

  // A display filter's verdict over frames first..last: the messages of
  // those frames show when their frame matches; others keep their verdict,
  // and later ones show once a verdict covers them.
  void set_filter(FilterResult result);
  void clear_filter();
  bool filtered() const { return filtered_; }

  const std::unordered_map<uint64_t, Dialog> &dialogs() const { return dialogs_; }
  const Dialog *find(uint64_t serial) const;
  uint64_t frames() const { return frames_; }
  uint64_t messages() const { return messages_; }
  uint64_t dropped() const { return dropped_; }
  // Changes with every change of the table, for a redraw.
  uint64_t version() const { return version_; }
  // Time of the first message, for relative times.
  bool has_start() const { return has_start_; }
  int64_t start_seconds() const { return start_seconds_; }
  uint32_t start_nanoseconds() const { return start_nanoseconds_; }

 private:
  Dialog &dialog_for(const DialogKey &key);
  void drop_one();
  std::size_t max_dialogs_;
  std::unordered_map<uint64_t, Dialog> dialogs_;
  std::unordered_map<DialogKey, Dialog *, DialogKeyHash> by_key_;
  std::deque<uint64_t> created_, closed_;  // serials, oldest first (may name dropped ones)
  // (frame, dialog serial) of the latest messages in frame order, for the
  // findings that name a frame; beyond MAX_FRAME_INDEX the oldest go (a
  // finding about so old a frame is counted in no dialog).
  std::deque<std::pair<uint64_t, uint64_t>> frame_index_;
  static constexpr std::size_t MAX_FRAME_INDEX = 4'000'000;
  std::vector<std::string> associations_, interface_texts_;
  std::unordered_map<std::string, uint32_t> association_ids_, interface_ids_;
  uint32_t last_association_ = UINT32_MAX;  // most messages come over the one before's
  uint64_t next_serial_ = 1;
  uint64_t frames_ = 0, messages_ = 0, dropped_ = 0, version_ = 0;
  bool filtered_ = false;
  FilterResult filter_;
  bool has_start_ = false;
  int64_t start_seconds_ = 0;
  uint32_t start_nanoseconds_ = 0;
};

// "port 5 if 3/16", "ref 33", "efa 16 cref 1", ...
std::string key_text(const DialogKey &key, const DialogTable &table);
// The message's name from the decoders' tables.
std::string message_name(const MessageRef &m);

}  // namespace tui
