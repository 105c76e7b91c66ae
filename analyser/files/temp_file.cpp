/*
 * Writes and reads a file through its descriptor alone, which the first append makes and the
 * destructor closes. Both transfers pass explicit offsets, so appends and reads may alternate
 * without a shared file position; size_ is where the next write goes.
 */
#include "temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace files {

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
}

void TempFile::fail(const char *what, int error_number) {
  // A failed read sets it too, and append() then refuses.
  if (error_.empty())
    error_ = std::string(what) + " a temporary file in " + folder_ + ": " + std::strerror(error_number);
}

bool TempFile::open() {
  if (fd_ >= 0) return true;
#ifdef O_TMPFILE
  fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) return true;
  // Folders on file systems without unnamed files: a named one, unlinked at once.
#endif
  std::string path = folder_ + "/v5ua-decode-XXXXXX";
  fd_ = ::mkstemp(path.data());
  if (fd_ < 0) {
    fail("cannot make", errno);
    return false;
  }
  ::unlink(path.c_str());
  return true;
}

bool TempFile::append(const void *bytes, std::size_t size) {
  if (!error_.empty() || !open()) return false;
  const auto *p = static_cast<const uint8_t *>(bytes);
  while (size) {
    const ssize_t n = ::pwrite(fd_, p, size, off_t(size_));
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing sets no errno; it is told as a full disk.
    if (n <= 0) {
      fail("cannot write", n < 0 ? errno : ENOSPC);
      return false;
    }
    p += n;
    size -= std::size_t(n);
    size_ += uint64_t(n);
  }
  return true;
}

bool TempFile::read(uint64_t offset, void *bytes, std::size_t size) {
  if (fd_ < 0) {
    fail("cannot read", EBADF);
    return false;
  }
  auto *p = static_cast<uint8_t *>(bytes);
  while (size) {
    const ssize_t n = ::pread(fd_, p, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Zero bytes means the end of the file: reading past what was appended fails, though the
      // first part may already be copied.
      fail("cannot read", n < 0 ? errno : EIO);
      return false;
    }
    p += n;
    size -= std::size_t(n);
    offset += uint64_t(n);
  }
  return true;
}

}  // namespace files
