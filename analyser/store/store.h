// The SQLite store (--sqlite): decoded frames, their V5UA messages and every
// field occurrence inside those messages, written in batched transactions so
// that a capture of millions of messages goes in at decoding speed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "packet.h"

namespace store {

// What the summary line shows of a frame.
struct FrameRow {
  uint64_t number = 0;
  int64_t seconds = 0;  // capture time, UTC
  uint32_t nanoseconds = 0;
  int64_t length = 0;  // on the wire
  std::string_view source;
  std::string_view destination;
  std::string_view protocol;
  std::string_view info;
};

struct Finding {
  uint64_t frame = 0;
  std::string_view time;  // RFC 3339
  std::string_view severity, code, protocol, key, text;
};

struct Call {
  std::string_view kind, key;
  uint64_t first_frame = 0, last_frame = 0;
  double duration = 0;
  std::string_view detail;
};

class Store {
 public:
  // Opens the database at path, made with its schema if missing; an existing
  // one gets the new capture appended, or is refused when require_new. Null
  // with error set when SQLite refuses.
  static std::unique_ptr<Store> open(const std::string &path, bool require_new,
                                     std::string &error);
  ~Store();

  // Starts a capture: the frames added until the next call carry its name.
  void begin_capture(std::string_view file_name);
  // One frame; its messages and fields come from packet's decoded tree (none
  // without a tree).
  void add_frame(const FrameRow &row, const model::Packet &packet);
  void add_finding(const Finding &finding);
  void add_call(const Call &call);
  void add_stats_document(std::string_view json);
  // Commits what is pending. False, with error set, when any write failed
  // (the first failure is kept; later writes are skipped).
  bool finish(std::string &error);

  struct Impl;

 private:
  explicit Store(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace store
