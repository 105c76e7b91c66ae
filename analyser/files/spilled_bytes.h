// Bytes written in pieces and read back once whole, held in memory while
// they are few and in an unlinked temporary file (temp_file.h) once they
// pass a limit: a document that grows with the capture is never whole in
// memory, and a small one needs no temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "temp_file.h"

namespace files {

class SpilledBytes {
 public:
  SpilledBytes(std::string folder, std::size_t held_bytes) : folder_(std::move(folder)), held_bytes_(held_bytes) {}
  // Appends; once the file fails (error()), the bytes after it are dropped.
  void append(std::string_view bytes);
  uint64_t size() const { return file_ ? file_->size() : held_.size(); }
  // Reads `size` bytes at `offset`; false on a failure (error() set).
  bool read(uint64_t offset, void *bytes, std::size_t size);
  // Empty, or the temporary file's first failure (it names the folder).
  const std::string &error() const;

 private:
  std::string folder_;
  std::size_t held_bytes_;
  std::string held_;
  std::unique_ptr<TempFile> file_;
};

}  // namespace files
