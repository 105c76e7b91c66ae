/*
 * Writes frames to one capture file, to standard output or to a ring of files. open() and, at a
 * rotation, write() go through open_next(), which closes the previous file, opens the next and
 * sends its header through put(), the same path the packets take. put() counts bytes and, in a
 * ring, notes where each block ends, which close() needs to cut a file back after a failed write.
 * A failure stays in failed_, so later puts are refused.
 */
#include "recorder.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

namespace record {
namespace {

constexpr std::size_t FILE_BUFFER = 1 << 20;

// The extension starts at the last dot of the last path component.
std::size_t extension_start(const std::string &path) {
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  // A dot in a folder name or at the start of the file name is no extension: "a.b/out" and
  // "dir/.pcap" give the path's length, "dir/out.pcap" gives 7.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    return path.size();
  return dot;
}

}  // namespace

Format format_for(const std::string &path) {
  std::string extension = path.substr(extension_start(path));
  return extension == ".pcap" || extension == ".cap" ? Format::pcap : Format::pcapng;
}

std::string ring_file_name(const std::string &path, uint64_t number, int64_t local_time) {
  std::time_t t = std::time_t(local_time);
  std::tm parts{};
  localtime_r(&t, &parts);
  // Fits the largest 64-bit number: 1 + 20 digits + 1 + 14 for a time with a four-digit year, and
  // the final null, make 37.
  char middle[40];
  std::snprintf(middle, sizeof middle, "_%05llu_%04d%02d%02d%02d%02d%02d",
                static_cast<unsigned long long>(number), parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  std::size_t dot = extension_start(path);
  return path.substr(0, dot) + middle + path.substr(dot);
}

std::unique_ptr<Recorder> Recorder::open(const RecordOptions &options, uint32_t link_type,
                                         uint32_t snaplen, TimeResolution resolution,
                                         std::string &error) {
  std::unique_ptr<Recorder> recorder(new Recorder);
  recorder->options_ = options;
  recorder->layout_ = {options.format.value_or(format_for(options.path)), link_type, snaplen,
                       resolution == TimeResolution::nanosecond};
  if (!recorder->open_next(std::time(nullptr))) {
    error = recorder->error_;
    return nullptr;
  }
  return recorder;
}

Recorder::~Recorder() { close(); }

bool Recorder::put(const std::vector<uint8_t> &bytes) {
  if (failed_) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    error_ = file_name_ + ": " + std::strerror(errno);
    failed_ = true;
    return false;
  }
  file_size_ += bytes.size();
  total_bytes_ += bytes.size();
  if (options_.ring()) {
    block_ends_.emplace_back(file_size_, file_packets_);
    // The stream's buffer may still hold the newest blocks, so ends within 4 MiB of the current
    // size are kept; older ones go, to bound the list.
    while (block_ends_.size() > 1 && block_ends_.front().first + 4 * FILE_BUFFER < file_size_)
      block_ends_.pop_front();
  }
  return true;
}

void Recorder::keep_whole_blocks() {
  std::fflush(file_);  // fails again; what reached the file is on disk now
  struct stat on_disk {};
  if (fstat(fileno(file_), &on_disk) != 0) return;
  uint64_t end = 0, frames = 0;
  // Picks the last block end that reached the file: with ends 100, 1000 and 3000 after 0, 1 and 2
  // frames and 2500 bytes on disk, the cut is at 1000 with 1 frame.
  for (const auto &[at, count] : block_ends_)
    if (at <= uint64_t(on_disk.st_size)) end = at, frames = count;
  if (ftruncate(fileno(file_), off_t(end)) != 0) return;
  error_ += "; it keeps its first " + std::to_string(frames) + " frames (" + std::to_string(end) +
            " bytes)";
}

bool Recorder::open_next(int64_t start_seconds) {
  if (!close()) return false;
  ++number_;
  file_name_ = options_.ring() ? ring_file_name(options_.path, number_, start_seconds) : options_.path;
  // "-": standard output, for a pipe into another tool.
  if (file_name_ == "-") {
    // A duplicate descriptor, so that closing this stream leaves the process's own standard output
    // open.
    file_ = fdopen(dup(STDOUT_FILENO), "wb");
  } else if (!options_.ring()) {
    std::string why;
    single_ = files::ReplacingFile::create(file_name_, why);
    if (!single_) {
      error_ = file_name_ + ": " + why;
      return false;
    }
    file_ = single_->stream();
  } else {
    file_ = std::fopen(file_name_.c_str(), "wb");
  }
  if (!file_) {
    error_ = file_name_ + ": " + std::strerror(errno);
    return false;
  }
  failed_ = false;
  block_ends_.clear();
  // glibc takes the size only with a buffer of ours (else a block of 4 KiB).
  if (!buffer_) buffer_.reset(new char[FILE_BUFFER]);
  // Must come before the first write to the stream. One buffer can serve every file because the
  // previous one is closed above.
  std::setvbuf(file_, buffer_.get(), _IOFBF, FILE_BUFFER);
  file_size_ = 0;
  file_packets_ = 0;
  file_first_seconds_ = start_seconds;
  if (options_.ring()) {
    ring_.push_back(file_name_);
    while (options_.keep_files && ring_.size() > options_.keep_files) {
      std::remove(ring_.front().c_str());
      ring_.pop_front();
    }
  }
  scratch_.clear();
  append_file_header(scratch_, layout_);
  return put(scratch_);
}

bool Recorder::write(const PacketRecord &packet) {
  if (!file_) return false;
  // A file takes one packet before it may rotate, so a packet larger than file_bytes gets a file
  // of its own and no file is left with only a header.
  if (file_packets_ > 0 && options_.ring()) {
    bool full = options_.file_bytes &&
                file_size_ + packet_record_size(layout_, packet.captured) > options_.file_bytes;
    bool late = options_.file_seconds && packet.seconds - file_first_seconds_ >= options_.file_seconds;
    if ((full || late) && !open_next(packet.seconds)) return false;
  }
  // Counted before put(), which stores the count beside this block's end. The first packet's time
  // replaces the start time from open_next(), so file_seconds is measured between packets.
  if (file_packets_++ == 0) file_first_seconds_ = packet.seconds;
  scratch_.clear();
  append_packet(scratch_, layout_, packet);
  return put(scratch_);
}

void Recorder::flush() {
  if (file_) std::fflush(file_);
}

bool Recorder::close() {
  if (!file_) return true;
  std::FILE *file = file_;
  // Cleared first, so that a second close(), such as the destructor's, does nothing and returns
  // true.
  file_ = nullptr;
  if (single_) {
    std::string why;
    const bool named = !failed_ && single_->commit(why);
    if (!named && error_.empty()) error_ = file_name_ + ": " + why;
    if (!named) error_ += "; the file is not kept";
    single_.reset();  // removes what was not named
    return named;
  }
  if (!failed_ && std::fflush(file) != 0) {
    failed_ = true;
    error_ = file_name_ + ": " + std::strerror(errno);
  }
  if (failed_ && options_.ring()) {
    file_ = file;
    keep_whole_blocks();
    file_ = nullptr;
  }
  const bool closed = std::fclose(file) == 0;
  if (!closed && error_.empty()) error_ = file_name_ + ": " + std::strerror(errno);
  return closed && !failed_;
}

}  // namespace record
