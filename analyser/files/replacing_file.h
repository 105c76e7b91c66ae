// An output file written under a temporary name in its own folder and
// renamed over its final name only once it is whole: a full disk or a
// failed run never leaves a cut-off file where a finished one is expected.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace files {

class ReplacingFile {
 public:
  // Creates the temporary file (".NAME.PID.part" beside `path`, with the
  // permissions a new file gets); a path that is there as something else
  // than a file (a FIFO, a device) is opened as it is. Null with `error` (the
  // system's reason) when the folder does not take a new file.
  static std::unique_ptr<ReplacingFile> create(const std::string &path, std::string &error);
  // Removes the temporary file unless commit() renamed it.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile &) = delete;
  ReplacingFile &operator=(const ReplacingFile &) = delete;

  std::FILE *stream() const { return stream_; }
  const std::string &temporary_path() const { return temporary_; }
  // Closes the stream (its last writes and flush checked) and renames the
  // file to its final name. False with `error` when a write, the close or the
  // rename failed: the temporary file is removed then, nothing is renamed.
  bool commit(std::string &error);

 private:
  ReplacingFile() = default;
  std::string path_, temporary_;
  std::FILE *stream_ = nullptr;
  bool committed_ = false;
};

// Whether a file can be made at `path` (a temporary one is made beside it and
// removed): the check a run makes before it reads any frame. False with
// `error` as create() gives it.
bool can_create(const std::string &path, std::string &error);

}  // namespace files
