// The expert view: follows the V5.2 protocols' state across a capture from
// the decoded values of each frame, and reports findings at the frames they
// concern. Entry points:
//  - Expert::add(packet, ...) reads one decoded frame (a tree made with
//    FrameDecoder::keep_only(fields_read()), without texts, is enough) and
//    applies the rules; add(facts)
//    does the same for values already read.
//  - Expert::finish() at the end of the capture: open requests become
//    timeout findings or pending-at-end notes.
//  - findings(): the one sink that -z expert, the JSON writers and the tree
//    items read; set_listener() hears of each finding when it is decided.
//  - write_*: the -z expert, v5ua,ports and v5ua,calls tables and the JSON
//    "expert" member. Texts are made there, never while rules run.
//  - add_tree_items(): the "Expert Info" item with one child per finding of
//    a frame; register_fields() registers its fields (once, before use).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "facts.h"
#include "findings.h"
#include "packet.h"
#include "state.h"

namespace expert {

class Extractor;
class PortsTable;
class CallsTable;

// A finding or a call as texts, for a store.
struct FindingRow {
  uint64_t frame;
  std::string time, severity, code, protocol, key, text;
  int32_t message_index = -1;  // within the frame; -1: none
  // What the key names, where it names it.
  std::optional<uint32_t> port, efa, call_ref;
};
struct CallRow {
  std::string kind, key;  // "PSTN path" or "ISDN call"; port or call
  uint64_t first_frame = 0, last_frame = 0;  // 0: not seen
  double duration = 0;                        // seconds; 0 when either end is not seen
  std::string detail;                         // signals; or digits and cause
  std::optional<uint32_t> port, efa, call_ref;  // what the key names
};

struct Wanted {
  bool ports = false;  // -z v5ua,ports
  bool calls = false;  // -z v5ua,calls
  bool reassembled_in = false;  // keep where each piece's message was completed
};

class Expert {
 public:
  Expert(const Settings &settings, Wanted wanted = {});
  ~Expert();
  void add(const model::Packet &packet, uint64_t number, int64_t seconds, uint32_t nanoseconds);
  void add(const FrameMessages &facts);
  void finish();

  const Sink &findings() const { return sink_; }
  void set_listener(std::function<void(const Finding &)> listener);
  const Names &names() const { return names_; }
  // Frames that held only pieces of a message, and the frame that completed it.
  const std::unordered_map<uint64_t, uint64_t> &reassembled_in() const { return reassembled_in_; }
  const FrameMessages &last_facts() const { return facts_; }
  // The ids of the fields the rules read: all a first pass must keep.
  const std::vector<int32_t> &fields_read() const;

  void write_expert_table(std::string &out) const;
  void write_expert_json(std::string &out) const;  // {"findings": [...], "counts": {...}}
  void write_ports_table(std::string &out) const;
  void write_calls_table(std::string &out) const;
  // Every finding in frame order, and every call (with calls wanted), as texts.
  void for_each_finding_row(const std::function<void(const FindingRow &)> &row) const;
  void for_each_call_row(const std::function<void(const CallRow &)> &row) const;

 private:
  void message(const MessageFacts &m);
  Settings settings_;
  Sink sink_;
  Context context_;
  std::unique_ptr<Extractor> extractor_;
  Names names_;
  FrameMessages facts_;
  std::unordered_map<uint64_t, uint64_t> reassembled_in_;
  std::unique_ptr<PortsTable> ports_;
  std::unique_ptr<CallsTable> calls_;
  bool keep_reassembled_in_ = false;
  TimeNs last_ns_ = 0;
};

// Registers the "expert" protocol and its fields (expert.code,
// expert.severity, expert.protocol, expert.text); idempotent.
void register_fields();
// Whether the field id is one of the expert item's (expert, expert.code, ...).
bool is_expert_field(int32_t id);
// Adds the "Expert Info" item, one child per finding, to the packet's tree.
void add_tree_items(model::Packet &packet, const std::vector<const Finding *> &findings,
                    const Names &names);
// One line for a finding decided while reading a stream, for stderr.
std::string finding_line(const Finding &f, const Names &names);

}  // namespace expert
