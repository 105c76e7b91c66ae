// A file of bytes in a temporary folder, gone from the folder from the start
// (made unnamed, or unlinked right after it is made), so no run, however it
// ends, leaves it behind: what a run holds beyond its memory goes there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace files {

// Its first failure is kept as a text that names the folder.
class TempFile {
 public:
  explicit TempFile(std::string folder) : folder_(std::move(folder)) {}
  ~TempFile();
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  // Appends; false (and error() set) when the file cannot be made or written.
  bool append(const void *bytes, std::size_t size);
  // Reads `size` bytes at `offset`; false on a failure (error() set).
  bool read(uint64_t offset, void *bytes, std::size_t size);
  uint64_t size() const { return size_; }
  const std::string &error() const { return error_; }

 private:
  bool open();
  void fail(const char *what, int error_number);
  std::string folder_;
  int fd_ = -1;
  uint64_t size_ = 0;
  std::string error_;
};

}  // namespace files
