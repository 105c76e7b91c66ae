// Recording frames to a capture file (-w), or to a ring of files that rotate
// by size or by the time their packets cover and keep the last N. A packet
// is never split between files and never lost at a rotation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file_format.h"
#include "replacing_file.h"

namespace record {

struct RecordOptions {
  std::string path;
  std::optional<Format> format;  // unset: from the path's extension
  // A ring starts when any of these is set: files FILE_00001_YYYYMMDDhhmmss.EXT onward.
  uint64_t file_bytes = 0;    // rotate before a packet that would take a file beyond this
  int64_t file_seconds = 0;   // rotate before a packet this many seconds after the file's first
  uint64_t keep_files = 0;    // delete the oldest beyond this many; 0: keep all
  bool ring() const { return file_bytes || file_seconds || keep_files; }
};

// ".pcap" and ".cap" are pcap; everything else pcapng.
Format format_for(const std::string &path);

// The ring's name for file `number` opened at `local_time` (seconds since the
// epoch): "dir/out.pcapng" becomes "dir/out_00001_20261224135100.pcapng".
std::string ring_file_name(const std::string &path, uint64_t number, int64_t local_time);

class Recorder {
 public:
  // Opens the first file (named by the wall clock in a ring). Null with
  // `error` naming the file when it cannot be created.
  static std::unique_ptr<Recorder> open(const RecordOptions &options, uint32_t link_type,
                                        uint32_t snaplen, TimeResolution resolution,
                                        std::string &error);
  ~Recorder();
  Recorder(const Recorder &) = delete;
  Recorder &operator=(const Recorder &) = delete;

  // `fraction` is in nanoseconds or microseconds as opened. False, with
  // error_text() set, when the file could not be written.
  bool write(const PacketRecord &packet);
  // Hands what is buffered to the system (when the capture goes quiet).
  void flush();
  // Closes the current file; false with error_text() on a failed write.
  // A single file (-w FILE) is written under a temporary name and takes its
  // name here, when whole; after a failure it is removed and never named. A
  // ring's file keeps its name and, after a failure, every whole block
  // written before it (the error says how many frames).
  bool close();

  const std::string &error_text() const { return error_; }
  uint64_t bytes_written() const { return total_bytes_; }  // all files, headers included
  uint64_t files_opened() const { return number_; }
  Format format() const { return layout_.format; }
  bool nanosecond() const { return layout_.nanosecond; }

 private:
  Recorder() = default;
  bool open_next(int64_t start_seconds);
  bool put(const std::vector<uint8_t> &bytes);
  // After a failed write: the ring's file cut back to its last whole block.
  void keep_whole_blocks();

  RecordOptions options_;
  FileLayout layout_;
  std::FILE *file_ = nullptr;
  std::unique_ptr<files::ReplacingFile> single_;  // -w FILE: file_ is its stream
  bool failed_ = false;
  // Where the blocks of the ring's current file end, and its frames there,
  // for the last few buffers' worth (what a failed write can have lost).
  std::deque<std::pair<uint64_t, uint64_t>> block_ends_;
  std::string file_name_;
  std::deque<std::string> ring_;  // files of the ring still on disk, oldest first
  uint64_t number_ = 0;
  uint64_t file_size_ = 0;
  uint64_t file_packets_ = 0;
  int64_t file_first_seconds_ = 0;
  uint64_t total_bytes_ = 0;
  std::vector<uint8_t> scratch_;
  std::unique_ptr<char[]> buffer_;  // the file's stdio buffer; outlives every file
  std::string error_;
};

}  // namespace record
