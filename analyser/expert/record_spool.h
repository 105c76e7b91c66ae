// Records of any length kept in the order they were added without holding a
// capture's worth of them: a block in memory, appended to a temporary file
// each time it fills, read back from the start in order (the completed calls
// of -z v5ua,calls and the store). The file is unlinked from the start.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "temp_file.h"

namespace expert {

class RecordSpool {
 public:
  // block_bytes: bytes held in memory before they go to the file (at least 1).
  RecordSpool(std::size_t block_bytes, std::string folder)
      : block_bytes_(std::max<std::size_t>(block_bytes, 1)), file_(std::move(folder)) {}

  // Appends one record (none is near 4 GiB). Once the file has failed,
  // records are dropped: the memory stays one block.
  void add(std::string_view record) {
    if (!file_.error().empty()) return;
    const auto size = uint32_t(record.size());
    block_.append(reinterpret_cast<const char *>(&size), sizeof size).append(record);
    ++block_records_;
    if (block_.size() < block_bytes_) return;
    if (file_.append(block_.data(), block_.size())) {
      file_bytes_ += block_.size();
      file_records_ += block_records_;
    }
    block_.clear();
    block_records_ = 0;
  }
  // The records kept.
  uint64_t count() const { return file_records_ + block_records_; }
  // Empty, or why records could not be kept (those after it are missing).
  const std::string &error() const { return file_.error(); }
  uint64_t bytes_on_disk() const { return file_bytes_; }

  // Every record in the order added. Several readers may read one after
  // another; none while records are added.
  class Reader {
   public:
    explicit Reader(RecordSpool &spool) : spool_(spool) {}
    // The next record (its bytes valid until the next call), or false at the
    // end or when the file cannot be read back (the spool's error()).
    bool next(std::string_view &record) {
      uint32_t size = 0;
      if (!ensure(sizeof size)) return false;
      std::memcpy(&size, buffer_.data() + at_, sizeof size);
      at_ += sizeof size;
      if (!ensure(size)) return false;
      record = std::string_view(buffer_).substr(at_, size);
      at_ += size;
      return true;
    }

   private:
    static constexpr std::size_t READ_BYTES = 1 << 16;  // one read of the file: a few hundred calls

    // At least n unread bytes in the buffer, read on from the file and then
    // the block in memory; false when the records end first.
    bool ensure(std::size_t n) {
      if (buffer_.size() - at_ >= n) return true;
      buffer_.erase(0, at_);
      at_ = 0;
      const uint64_t on_disk = spool_.file_bytes_;
      const uint64_t left = on_disk + spool_.block_.size() - read_to_;
      const uint64_t want = std::min<uint64_t>(left, std::max<std::size_t>(n - buffer_.size(), READ_BYTES));
      if (buffer_.size() + want < n) return false;
      std::size_t put = buffer_.size();
      buffer_.resize(put + std::size_t(want));
      uint64_t rest = want;
      if (read_to_ < on_disk) {
        const uint64_t from_file = std::min(rest, on_disk - read_to_);
        if (!spool_.file_.read(read_to_, buffer_.data() + put, std::size_t(from_file))) return false;
        put += std::size_t(from_file);
        read_to_ += from_file;
        rest -= from_file;
      }
      std::memcpy(buffer_.data() + put, spool_.block_.data() + (read_to_ - on_disk), std::size_t(rest));
      read_to_ += rest;
      return true;
    }

    RecordSpool &spool_;
    uint64_t read_to_ = 0;  // where in the records (file, then block) the buffer ends
    std::string buffer_;
    std::size_t at_ = 0;
  };

 private:
  std::size_t block_bytes_;
  std::string block_;
  uint64_t block_records_ = 0;
  uint64_t file_bytes_ = 0, file_records_ = 0;  // whole blocks written
  files::TempFile file_;
};

}  // namespace expert
