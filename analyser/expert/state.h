// The keyed state the rules share: open requests waiting for their answer,
// and what is known of ports, time slots, data links and associations. Every
// table is bounded: past the limit the oldest entry goes (an open request
// with a note finding; known state by becoming unknown again).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>

#include "facts.h"
#include "findings.h"

namespace expert {

struct Settings {
  int64_t timeout_ns = 4'000'000'000;
  std::size_t max_open = 1'000'000;
  // Findings (and piece links) held in memory before they go to a temporary
  // file in temp_folder; 16,384 findings are about 1 MiB.
  std::size_t window = 16384;
  std::string temp_folder = "/tmp";
  // The bytes of completed calls, and of the store's documents, held in
  // memory before they go there: about as many as the window's findings
  // (a finding is about 64 bytes).
  std::size_t held_bytes() const { return window * 64; }
  // Threads that format the rows of the findings' table and document.
  std::size_t threads = 1;
};

// What a table entry is for; part of its key, since the requests of every
// protocol share one table.
enum TableKind : uint8_t {
  asp_request, link_establish, link_release, pstn_establish, pstn_disconnect, pstn_status,
  port_control, common_control, bcc_allocation, bcc_deallocation, bcc_audit, bcc_an_fault,
  link_control_request, isdn_setup, port_state, slot_state, data_link_state, interface_status,
  association_state, protection_direction,
};

// One key shape for every table: the association and up to four numbers.
struct TableKey {
  uint32_t association = 0;
  uint32_t a = 0, b = 0, c = 0;
  uint8_t kind = 0, d = 0;
  bool operator==(const TableKey &) const = default;
};
struct TableKeyHash {
  std::size_t operator()(const TableKey &k) const {
    uint64_t h = k.association * 0x9E3779B97F4A7C15ull;
    for (uint64_t x : {uint64_t(k.a), uint64_t(k.b), uint64_t(k.c), uint64_t(k.kind) << 8 | k.d})
      h = (h ^ x) * 0xBF58476D1CE4E5B9ull, h ^= h >> 31;
    return std::size_t(h);
  }
};

// Known state by key, the oldest forgotten first past the limit.
template <class State>
class StateTable {
 public:
  explicit StateTable(std::size_t limit) : limit_(limit) {}
  State *find(const TableKey &k) {
    auto it = map_.find(k);
    return it == map_.end() ? nullptr : &it->second;
  }
  State &get(const TableKey &k) {
    auto [it, fresh] = map_.try_emplace(k);
    if (fresh) {
      order_.push_back(k);
      while (map_.size() > limit_ && !order_.empty()) {
        if (!(order_.front() == k)) map_.erase(order_.front());
        order_.pop_front();
      }
      it = map_.find(k);
    }
    return it->second;
  }

 private:
  std::size_t limit_;
  std::unordered_map<TableKey, State, TableKeyHash> map_;
  std::deque<TableKey> order_;
};

// A request waiting for its answer.
struct Open {
  Finding unanswered;  // the finding its timeout gives, frame and time set
  TimeNs time_ns = 0;
  uint64_t serial = 0;
  // What an allocation or de-allocation asked for.
  bool has_slot = false;
  uint32_t link = 0, slot = 0;
};

class PendingTable {
 public:
  PendingTable(const Settings &s, Sink &sink) : settings_(s), sink_(sink) {}
  // Opens a request unless one is open under the key (a repeat before the
  // answer keeps the first).
  void open(const TableKey &k, Open request);
  // The request open under the key, closed; none when there is none.
  std::optional<Open> answer(const TableKey &k);
  bool is_open(const TableKey &k) const { return map_.count(k) != 0; }
  const Open *find(const TableKey &k) const {
    auto it = map_.find(k);
    return it == map_.end() ? nullptr : &it->second;
  }
  // Reports what has waited longer than the timeout at time now.
  void expire(TimeNs now_ns);
  // End of the capture at time now: what is still open.
  void finish(TimeNs now_ns);
  // The frame of the oldest request still open (UINT64_MAX: none): no
  // finding of an earlier frame is still to come from this table.
  uint64_t oldest_frame();

 private:
  void drop_oldest();
  const Settings &settings_;
  Sink &sink_;
  std::unordered_map<TableKey, Open, TableKeyHash> map_;
  std::deque<std::pair<TableKey, uint64_t>> order_;
  uint64_t next_serial_ = 0;
};

struct PortState {
  enum class Path : uint8_t { unknown, closed, open } path = Path::unknown;
  uint64_t closed_frame = 0;  // DISCONNECT COMPLETE
  enum class Blocking : uint8_t { unknown, blocked, unblocked } blocking = Blocking::unknown;
  uint64_t blocked_frame = 0;
  // SIGNAL sequence numbers per direction: any number next when !valid.
  bool sequence_valid[2] = {false, false};
  uint8_t last_sequence[2] = {0, 0};
};

struct SlotState {
  bool allocated = false;
  uint64_t frame = 0;  // of the allocation or de-allocation that completed
};

struct DataLinkState {
  uint32_t last_event = 0;  // boundary primitive type
  uint64_t frame = 0;
};

struct AssociationState {
  bool started_with_asp_up = false;
  bool seen = false;
  bool active_ack_seen = false;
  // The last V5UA request (ASP or boundary primitive) each side opened: an
  // Error from the other side answers it.
  std::optional<TableKey> last_request[2];
};

struct SequenceState {
  bool valid = false;
  uint8_t last = 0;
};

// What every rule reads and writes while one message is handled.
struct Context {
  Context(const Settings &s, Sink &findings)
      : settings(s), sink(findings), pending(settings, sink), ports(s.max_open), slots(s.max_open),
        data_links(s.max_open), link_status(s.max_open), associations(s.max_open),
        protection_sequence(s.max_open) {}
  Settings settings;
  Sink &sink;
  const FrameMessages *frame = nullptr;
  int32_t message_index = -1;  // of the message being handled, within its frame
  TimeNs now_ns = 0;
  PendingTable pending;
  StateTable<PortState> ports;
  StateTable<SlotState> slots;
  StateTable<DataLinkState> data_links;
  StateTable<uint32_t> link_status;
  StateTable<AssociationState> associations;
  StateTable<SequenceState> protection_sequence;

  // A finding at the frame being handled.
  void report(Code code, Protocol protocol, const Key &key, std::initializer_list<uint32_t> args = {});
  // Opens a request whose timeout gives `code`.
  void open_request(const TableKey &k, Code code, Protocol protocol, const Key &key,
                    RequestKind kind, uint32_t what, const MessageFacts *with_slot = nullptr);
};

// The parts of a key the rules build from a message.
Key interface_key(const MessageFacts &m);
Key data_link_key(const MessageFacts &m);
Key address_key(const MessageFacts &m);
TableKey table_key(const Key &k, uint8_t kind, uint8_t d = 0);

// The rules, one function per protocol, each in its own file.
void v5ua_rules(Context &c, const MessageFacts &m);
void pstn_rules(Context &c, const MessageFacts &m);
void control_rules(Context &c, const MessageFacts &m);
void bcc_rules(Context &c, const MessageFacts &m);
void protection_rules(Context &c, const MessageFacts &m);
void link_control_rules(Context &c, const MessageFacts &m);
void isdn_rules(Context &c, const MessageFacts &m);

}  // namespace expert
