#include "replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace files {

namespace {

// A FIFO, a device or /dev/stdout is written as it is: there is no file to
// replace, and a reader may wait on it.
bool exists_as_other_than_a_file(const std::string &path) {
  struct stat s {};
  return stat(path.c_str(), &s) == 0 && !S_ISREG(s.st_mode);
}

}  // namespace

std::unique_ptr<ReplacingFile> ReplacingFile::create(const std::string &path, std::string &error) {
  if (exists_as_other_than_a_file(path)) {
    std::unique_ptr<ReplacingFile> direct(new ReplacingFile);
    direct->path_ = path;
    direct->stream_ = std::fopen(path.c_str(), "wb");
    if (direct->stream_) return direct;
    error = std::strerror(errno);
    return nullptr;
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::unique_ptr<ReplacingFile> file(new ReplacingFile);
  file->path_ = path;
  // A stale temporary file of an earlier run with the same pid is not ours:
  // O_EXCL refuses it, and the next number is tried.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict for
    // "literal" + std::string&&.
    std::string &t = file->temporary_;
    t = folder + "." + name + "." + std::to_string(getpid());
    if (attempt) {
      t += '-';
      t += std::to_string(attempt);
    }
    t += ".part";
    const int fd = ::open(file->temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) break;
    file->stream_ = fdopen(fd, "wb");
    if (file->stream_) return file;
    ::close(fd);
    break;
  }
  error = std::strerror(errno);
  file->temporary_.clear();
  return nullptr;
}

ReplacingFile::~ReplacingFile() {
  if (stream_) std::fclose(stream_);
  if (!committed_ && !temporary_.empty()) std::remove(temporary_.c_str());
}

bool ReplacingFile::commit(std::string &error) {
  errno = 0;
  const bool written = std::fflush(stream_) == 0 && !std::ferror(stream_);
  int failure = written ? 0 : (errno ? errno : EIO);
  errno = 0;
  if (std::fclose(stream_) != 0 && !failure) failure = errno ? errno : EIO;
  stream_ = nullptr;
  if (!failure && !temporary_.empty() && std::rename(temporary_.c_str(), path_.c_str()) != 0)
    failure = errno;
  if (failure) {
    error = std::strerror(failure);
    return false;
  }
  committed_ = true;
  return true;
}

bool can_create(const std::string &path, std::string &error) {
  if (exists_as_other_than_a_file(path)) {  // opening a FIFO would wait for its reader
    if (access(path.c_str(), W_OK) == 0) return true;
    error = std::strerror(errno);
    return false;
  }
  return ReplacingFile::create(path, error) != nullptr;
}

}  // namespace files
