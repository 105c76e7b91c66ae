// The per-port and per-call tables (-z v5ua,ports, -z v5ua,calls), fed with
// each message's values and, for ports, with each finding.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "facts.h"
#include "findings.h"

namespace expert {

class PortsTable {
 public:
  void message(const MessageFacts &m, const FrameMessages &frame);
  void finding(const Finding &f);
  void write(std::string &out, const Names &names) const;

 private:
  enum class Path : uint8_t { unknown, null, initiated, active, disconnect_requested };
  struct Row {
    uint64_t messages = 0, opened = 0, closed = 0, allocations = 0;
    Path path = Path::unknown;
    uint64_t findings[3] = {0, 0, 0};  // by severity
  };
  // (association, protocol, address)
  std::map<std::tuple<uint32_t, uint8_t, uint32_t>, Row> rows_;
  // Blocking by (association, address): 0 unknown, 1 blocked, 2 not blocked.
  std::map<std::pair<uint32_t, uint32_t>, uint8_t> blocked_;
};

struct CallRow;

class CallsTable {
 public:
  void message(const MessageFacts &m, const FrameMessages &frame);
  void write(std::string &out, const Names &names) const;
  void rows(const Names &names, const std::function<void(const CallRow &)> &row) const;

 private:
  struct Moment {
    uint64_t frame = 0;
    TimeNs ns = 0;
  };
  struct PathSession {
    uint32_t association = 0, port = 0;
    Moment start, end;
    std::vector<uint8_t> signals;  // steady-signal codes, in order
  };
  struct Call {
    uint32_t association = 0, efa = 0, reference = 0;
    Moment start, end;
    std::string called, calling;
    uint32_t cause = 0;
    bool has_cause = false;
  };
  void pstn(const MessageFacts &m, const Moment &now);
  void isdn(const MessageFacts &m, const Moment &now);
  std::map<std::pair<uint32_t, uint32_t>, PathSession> open_paths_;
  std::vector<PathSession> paths_;
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, Call> open_calls_;
  std::vector<Call> calls_;
};

}  // namespace expert
