// The SQLite side of the store: one connection, the reused INSERTs and the
// batched transactions. Used by one thread at a time (the store's writing
// thread once the database is open).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store.h"
#include "spilled_bytes.h"

namespace store {

// A part of the database (frames, messages, the field index), made in
// memory on another thread and copied in whole by the writer.
struct PartImage {
  struct Free {
    void operator()(unsigned char *p) const;
  };
  std::unique_ptr<unsigned char, Free> bytes;
  int64_t size = 0;
};

// The ids a part's rows start from.
struct FirstIds {
  int64_t frame = 0, message = 0;
};

class DatabaseWriter {
 public:
  // As Store::open: null with error set when the database is refused.
  static std::unique_ptr<DatabaseWriter> open(const std::string &path, const OpenSettings &settings,
                                              std::string &error);
  ~DatabaseWriter();

  // An empty part in memory with the tables of main and its index set.
  static std::unique_ptr<DatabaseWriter> open_part(const DatabaseWriter &main, std::string &error);

  const std::vector<int32_t> &indexed_fields() const;
  // Whether a write failed (the later ones are skipped), and the first failure.
  bool failed() const;
  std::string error() const;
  // A failure found elsewhere (a part's), kept as the first.
  void fail(const std::string &error);
  // The id of the run's first capture, decided when the database opened.
  int64_t next_capture_id() const;
  // As Store::notice.
  const std::string &notice() const;

  // The capture's row; the frames after it are its own, their ids from
  // id << 32 on. `now`: when the run began, RFC 3339.
  void begin_capture(int64_t id, std::string_view file_name, std::string_view now);
  void add_frames(std::string_view packed);
  void add_finding(const Finding &finding);
  void add_call(const Call &call);
  // The document's bytes as they are in the file (stats_row.h).
  void add_stats_document(files::SpilledBytes &document);
  // On a part: emptied, then rows of the capture with ids from `first`.
  void start_part(int64_t capture_id, const FirstIds &first);
  // The part's rows since start_part, as bytes (null bytes when it failed).
  PartImage finish_part();
  // A part's rows onto the ends of the tables, in one piece: frames more
  // frames in the transaction.
  void merge_part(PartImage image, int frames);

  // As Store::finish.
  bool finish(std::string &error);

  struct Impl;

 private:
  explicit DatabaseWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace store
