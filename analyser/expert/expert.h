// The expert view: follows the V5.2 protocols' state across a capture from
// the decoded values of each frame, and reports findings at the frames they
// concern. Entry points:
//  - Expert::add(packet, ...) reads one decoded frame (a tree made with
//    FrameDecoder::keep_only(fields_read()), without texts, is enough) and
//    applies the rules; add(facts)
//    does the same for values already read.
//  - Expert::finish() at the end of the capture: open requests become
//    timeout findings or pending-at-end notes.
//  - set_listener() hears of each finding when it is decided, in a
//    deterministic order (frame order of the deciding frame, rule order
//    within it). The findings are also kept sorted by frame (a window in
//    memory, the rest in a temporary file: spool.h) for the writers and the
//    trees; their counts stay in memory.
//  - for_each_finding, ports(), calls(), code_counts(): what the -z expert,
//    v5ua,ports and v5ua,calls statistics (stats/expert_tables.h) and the
//    store read. Texts are made there, never while rules run.
//  - Attribution: after finish(), each frame's findings and the frame that
//    completed its pieces, taken in (roughly) frame order by any thread.
//  - add_tree_items(): the "Expert Info" item with one child per finding of
//    a frame; register_fields() registers its fields (once, before use).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "facts.h"
#include "findings.h"
#include "packet.h"
#include "spool.h"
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

// Which findings -z expert lists: a severity and worse, and some codes
// ("-z expert,warning", "-z expert,,pstn-sequence-error").
struct Selection {
  Severity worst_kept = Severity::note;  // note: every severity
  std::vector<Code> codes;               // empty: every code
  bool selects(const Finding &f) const;
};
// Reads "SEVERITY[,CODE...]"; false with `error` set when a name is unknown.
bool parse_selection(std::string_view args, Selection &selection, std::string &error);

// Where a piece of a message was completed.
struct PieceLink {
  uint64_t frame;      // the frame that held the piece
  uint64_t completed;  // the frame that completed the message
};

class Expert {
 public:
  Expert(const Settings &settings, Wanted wanted = {});
  ~Expert();
  void add(const model::Packet &packet, uint64_t number, int64_t seconds, uint32_t nanoseconds);
  void add(const FrameMessages &facts);
  void finish();

  void set_listener(std::function<void(const Finding &)> listener);
  const Names &names() const { return names_; }
  // The ids of the fields the rules read: all a first pass must keep.
  const std::vector<int32_t> &fields_read() const;
  // The extractor whose ids the facts given to add() use.
  Extractor &extractor() { return *extractor_; }
  // Empty, or why a finding could not be kept (the temporary file): the
  // findings after it are missing.
  const std::string &error() const;
  uint64_t finding_count() const { return findings_.count(); }

  // The readers read the findings after finish(), one reader at a time.
  // The number of findings of each code (indexed by Code), in memory.
  const uint64_t (&code_counts() const)[std::size_t(Code::count)] { return by_code_; }
  // With ports (calls) wanted, their table; else null.
  const PortsTable *ports() const { return ports_.get(); }
  const CallsTable *calls() const { return calls_.get(); }
  // Every finding in frame order, and every call (with calls wanted), as texts.
  void for_each_finding(const std::function<void(const Finding &)> &each) const;
  void for_each_finding_row(const std::function<void(const FindingRow &)> &row) const;
  void for_each_call_row(const std::function<void(const CallRow &)> &row) const;

  // After finish(): the findings of `frame` (in decision order) and the frame
  // that completed its pieces (0: none). Frames are asked for once each, in
  // increasing order give or take the frames in flight; any thread may ask.
  void take_frame(uint64_t frame, std::vector<Finding> &findings, uint64_t &completed_in);

 private:
  void message(const MessageFacts &m);
  void found(const Finding &f);
  Settings settings_;
  Sink sink_;
  Context context_;
  std::unique_ptr<Extractor> extractor_;
  Names names_;
  FrameMessages facts_;
  // Reading them back sorts their windows in place.
  mutable FrameSorted<Finding> findings_;
  mutable FrameSorted<PieceLink> links_;
  uint64_t by_code_[std::size_t(Code::count)] = {};
  std::function<void(const Finding &)> listener_;
  std::unique_ptr<PortsTable> ports_;
  std::unique_ptr<CallsTable> calls_;
  bool keep_reassembled_in_ = false;
  TimeNs last_ns_ = 0;
  // Attribution: the readers, and what they read past for other threads.
  std::mutex take_mutex_;
  std::unique_ptr<FrameSorted<Finding>::Reader> finding_reader_;
  std::unique_ptr<FrameSorted<PieceLink>::Reader> link_reader_;
  std::map<uint64_t, std::vector<Finding>> findings_ahead_;
  std::map<uint64_t, uint64_t> links_ahead_;
};

// The key and text of a finding, made once for a run of findings that name
// the same values (an error storm repeats one finding many times).
class FindingTexts {
 public:
  explicit FindingTexts(const Names &names) : names_(names) {}
  void of(const Finding &f);
  std::string key, text;

 private:
  const Names &names_;
  Finding last_;
  bool has_ = false;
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
