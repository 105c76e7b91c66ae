// The per-port and per-call tables (-z v5ua,ports, -z v5ua,calls), fed with
// each message's values and, for ports, with each finding; their rows as
// values and texts, for the statistics' tables and the store.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "facts.h"
#include "findings.h"
#include "record_spool.h"
#include "state.h"

namespace expert {

// A frame and its capture time.
struct SeenAt {
  uint64_t frame = 0;  // 0: never seen
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};

// A port's row: by association, protocol and address.
struct PortRow {
  uint32_t association;  // Names::association
  Protocol protocol;
  uint32_t address;
  uint64_t messages, opened, closed, allocations;
  const char *state;    // PSTN: the path state; null for the others
  const char *blocked;  // PSTN and Control: "unknown", "yes", "no"; null for the others
  uint64_t findings[3];  // by severity
  SeenAt first, last;    // its first and last message
};

// A PSTN path session or an ISDN call, its texts made.
struct PathSessionRow {
  uint32_t association, port;
  uint64_t establish, complete;  // frames; 0: not seen
  std::string duration;          // "29.001 s"; empty unless both ends were seen
  std::string signals;           // steady signals, ", " between; empty: none
};
struct IsdnCallRow {
  uint32_t association, efa, reference;
  uint64_t setup, complete;  // frames; 0: not seen
  std::string duration;      // empty unless both ends were seen
  std::string called, calling, cause;  // empty: none; cause "TEXT (N)"
};

class PortsTable {
 public:
  void message(const MessageFacts &m, const FrameMessages &frame);
  void finding(const Finding &f);
  std::size_t size() const { return rows_.size(); }
  // In key order.
  void for_each_row(const std::function<void(const PortRow &)> &row) const;

 private:
  enum class Path : uint8_t { unknown, null, initiated, active, disconnect_requested };
  struct Row {
    uint64_t messages = 0, opened = 0, closed = 0, allocations = 0;
    Path path = Path::unknown;
    uint64_t findings[3] = {0, 0, 0};  // by severity
    SeenAt first, last;
  };
  // (association, protocol, address)
  std::map<std::tuple<uint32_t, uint8_t, uint32_t>, Row> rows_;
  // Blocking by (association, address): 0 unknown, 1 blocked, 2 not blocked.
  std::map<std::pair<uint32_t, uint32_t>, uint8_t> blocked_;
};

struct CallRow;

// What is open by key, listed in key order, at most `limit` of them: past
// the limit the one opened first goes, handed to the caller to be noted.
template <class K, class T>
class OpenByKey {
 public:
  explicit OpenByKey(std::size_t limit) : limit_(std::max<std::size_t>(limit, 1)) {}
  T *find(const K &k) {
    auto it = open_.find(k);
    return it == open_.end() ? nullptr : &it->second.value;
  }
  // Opens `value` under k, where nothing is open; at the limit, the one
  // opened first is handed to `dropped` and forgotten first.
  template <class Dropped>
  T &open(const K &k, T value, Dropped &&dropped) {
    if (open_.size() >= limit_) {
      const auto oldest = by_age_.begin();
      const auto it = open_.find(oldest->second);
      dropped(std::as_const(it->second.value));
      open_.erase(it);
      by_age_.erase(oldest);
    }
    const auto it = open_.emplace(k, Entry{std::move(value), next_serial_}).first;
    by_age_.emplace(next_serial_++, k);
    return it->second.value;
  }
  void close(const K &k) {
    const auto it = open_.find(k);
    if (it == open_.end()) return;
    by_age_.erase(it->second.serial);
    open_.erase(it);
  }
  std::size_t size() const { return open_.size(); }
  template <class Each>
  void for_each(Each &&each) const {
    for (const auto &[k, e] : open_) each(e.value);
  }

 private:
  struct Entry {
    T value;
    uint64_t serial;
  };
  std::size_t limit_;
  std::map<K, Entry> open_;
  std::map<uint64_t, K> by_age_;  // serial: the order they were opened in
  uint64_t next_serial_ = 0;
};

// The completed sessions and calls wait in spools (a block of each in
// memory, the rest in a temporary file in the settings' folder), so the
// table's memory is what is open, not what a capture completed; what is
// open is bounded by the settings' max_open (paths and calls each), the one
// opened first going with an expert-open-limit note to `sink`.
class CallsTable {
 public:
  CallsTable(const Settings &settings, Sink &sink)
      : max_open_(settings.max_open), sink_(sink), open_paths_(settings.max_open),
        open_calls_(settings.max_open), paths_(settings.held_bytes(), settings.temp_folder),
        calls_(settings.held_bytes(), settings.temp_folder) {}
  // message_index: of m within its frame.
  void message(const MessageFacts &m, const FrameMessages &frame, int32_t message_index);
  // Those completed, in the order they were, then those still open, in key order.
  std::size_t path_sessions() const { return std::size_t(paths_.count()) + open_paths_.size(); }
  std::size_t isdn_calls() const { return std::size_t(calls_.count()) + open_calls_.size(); }
  // Empty, or why completed ones could not be kept (those after it are missing).
  const std::string &error() const { return paths_.error().empty() ? calls_.error() : paths_.error(); }
  void for_each_path_session(const std::function<void(const PathSessionRow &)> &row) const;
  void for_each_isdn_call(const std::function<void(const IsdnCallRow &)> &row) const;
  void rows(const Names &names, const std::function<void(const CallRow &)> &row) const;

 private:
  struct Moment {
    uint64_t frame = 0;
    TimeNs ns = 0;
  };
  // The message an open one was first seen in, for the note if it is dropped.
  struct FirstSeen {
    SeenAt at;
    int32_t message_index = -1;
    uint32_t type = 0;  // the layer 3 or Q.931 message type
  };
  struct PathSession {
    uint32_t association = 0, port = 0;
    Moment start, end;
    std::vector<uint8_t> signals;  // steady-signal codes, in order
    FirstSeen first;
  };
  struct Call {
    uint32_t association = 0, efa = 0, reference = 0;
    Moment start, end;
    std::string called, calling;
    uint32_t cause = 0;
    bool has_cause = false;
    FirstSeen first;
  };
  void pstn(const MessageFacts &m, const Moment &now, const FirstSeen &seen);
  void isdn(const MessageFacts &m, const Moment &now, const FirstSeen &seen);
  // The note that an open one is no longer followed, at its first message.
  void dropped(Protocol protocol, const Key &key, const FirstSeen &first);
  // Each completed one, then each open one.
  void each_path(const std::function<void(const PathSession &)> &each) const;
  void each_call(const std::function<void(const Call &)> &each) const;
  std::size_t max_open_;
  Sink &sink_;
  OpenByKey<std::pair<uint32_t, uint32_t>, PathSession> open_paths_;
  OpenByKey<std::tuple<uint32_t, uint32_t, uint32_t>, Call> open_calls_;
  // Completed, as bytes; reading them back reads the files.
  mutable RecordSpool paths_, calls_;
  std::string scratch_;  // a record being made
};

}  // namespace expert
