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

namespace store {

class DatabaseWriter {
 public:
  // As Store::open: null with error set when the database is refused.
  static std::unique_ptr<DatabaseWriter> open(const std::string &path, const OpenSettings &settings,
                                              std::string &error);
  ~DatabaseWriter();

  const std::vector<int32_t> &indexed_fields() const;
  // Whether a write failed (the later ones are skipped).
  bool failed() const;

  // `now`: when the run began, RFC 3339.
  void begin_capture(std::string_view file_name, std::string_view now);
  void add_frames(std::string_view packed);
  void add_finding(const Finding &finding);
  void add_call(const Call &call);
  void add_stats_document(std::string_view json);
  // As Store::finish.
  bool finish(std::string &error);

  struct Impl;

 private:
  explicit DatabaseWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace store
