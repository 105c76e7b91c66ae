// The SQLite store (--sqlite): decoded frames, their V5UA messages and every
// field occurrence inside those messages, written in batched transactions on
// a thread of its own, so that a capture of millions of messages goes in at
// decoding speed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "frame_rows.h"
#include "spilled_bytes.h"

namespace store {

struct Finding {
  uint64_t frame = 0;
  std::optional<int64_t> message_index;  // unset: the finding concerns the frame
  std::string_view time;  // RFC 3339
  std::string_view severity, code, protocol, key;
  std::optional<int64_t> port, efa, call_ref;  // what the key names, where it has them
  std::string_view text;
};

struct Call {
  std::string_view kind, key;
  std::optional<int64_t> port, efa, call_ref;
  std::optional<int64_t> first_frame, last_frame;  // unset: not seen
  std::optional<double> duration;                  // unset: either end not seen
  std::string_view detail;
};

// Where the expert view's rows go as it decides them: the store, or
// whatever stands in for it.
class ExpertRows {
 public:
  virtual ~ExpertRows() = default;
  virtual void add_finding(const Finding &finding) = 0;
  virtual void add_call(const Call &call) = 0;
};

// What open does with a database that exists already.
enum class Existing { append, refuse };

struct OpenSettings {
  Existing existing = Existing::append;
  // Filter names of the fields whose occurrences are indexed by value; used
  // when the database is made (an existing one keeps its own).
  std::vector<std::string> indexed_fields;
  // The id of the first capture the run adds; 0: the next free one. The
  // databases of an archive get distinct ones, so they merge unchanged.
  int64_t first_capture_id = 0;
  // Threads that make each batch's frames into a part of the database in
  // memory, copied in whole by the writing thread; 0: the writing thread
  // inserts every row itself.
  int part_threads = 0;
};

// The fields indexed when --sqlite-index does not say: those the queries
// of an engineer filter on.
const std::vector<std::string> &default_indexed_fields();

class Store : public ExpertRows {
 public:
  // Opens the database at path, made with its schema if missing; an existing
  // one gets the new capture appended, or is refused when the settings say
  // so, when of a newer layout, or when of the first layout and not
  // migrated exactly (a database of the first layout is migrated to this one
  // in place). Null with error set when refused. The rows given to it are
  // written on threads of its own, in the order given; every call below is
  // made from one thread.
  static std::unique_ptr<Store> open(const std::string &path, const OpenSettings &settings,
                                     std::string &error);
  // Without finish: the rows not committed yet are dropped, as a killed run
  // drops them.
  ~Store() override;

  // What open did to the database that its user is told once (an older
  // layout migrated); empty when nothing.
  const std::string &notice() const;

  // The registry ids of the fields this database indexes (for FramePacker).
  const std::vector<int32_t> &indexed_fields() const;

  // Starts a capture: the frames added until the next call carry its name.
  void begin_capture(std::string_view file_name);
  // Frames packed by FramePacker, in frame order.
  void add_frames(std::string_view packed);
  void add_finding(const Finding &finding) override;
  void add_call(const Call &call) override;
  // A statistics document for the `stats` row, written by the caller in
  // pieces (it grows with the capture: the findings, the calls).
  void add_stats_document(std::unique_ptr<files::SpilledBytes> document);
  // Writes and commits what is pending, builds the indexes a new database
  // waits for, and marks the run's captures completed. False, with error set, when any
  // write failed (the first failure is kept; later writes are skipped, and
  // the captures stay not completed).
  bool finish(std::string &error);

  struct Impl;

 private:
  explicit Store(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace store
