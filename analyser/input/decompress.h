// Bytes of a file or pipe, decompressed on the way when they start as gzip,
// xz or zstd data (told by their first bytes, not by the file name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace input {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Up to `size` bytes into `buffer`; 0 at the end, -1 on an error
  // (error() then names the format and what was wrong).
  virtual long read(char *buffer, std::size_t size) = 0;
  // "gzip", "xz", "zstd", or "" for bytes read as they are.
  virtual const char *format() const = 0;
  const std::string &error() const { return error_; }
  // Bytes handed out so far (decompressed).
  int64_t position() const { return position_; }
  // Bytes of the file itself consumed so far, and its size (-1: a pipe).
  int64_t file_position() const { return file_position_; }
  int64_t file_size() const { return file_size_; }
  void set_file_size(int64_t size) { file_size_ = size; }

 protected:
  std::string error_;
  int64_t position_ = 0;
  int64_t file_position_ = 0;
  int64_t file_size_ = -1;
};

// Takes ownership of `fd`. Null with `error` set when nothing can be read
// (a folder, a read error before the first byte).
std::unique_ptr<ByteStream> open_byte_stream(int fd, std::string &error);

}  // namespace input
