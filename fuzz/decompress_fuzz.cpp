// Bytes of a capture file through the reader that decompresses gzip, xz and
// zstd: whatever the input, it ends in bytes or in an error that names what
// was wrong, never a crash, a hang or more bytes than were asked for.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "decompress.h"

namespace {

[[noreturn]] void fault(const char *what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

// Decompressed bytes read from one input at most: past it a small input that
// inflates without bound (which is no fault) would only slow the run down.
constexpr int64_t MAX_OUTPUT = 16 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  int fd = memfd_create("decompress_fuzz", MFD_CLOEXEC);
  if (fd < 0 || write(fd, data, size) != ssize_t(size) || lseek(fd, 0, SEEK_SET) != 0)
    fault("memfd");
  std::string error;
  auto stream = input::open_byte_stream(fd, error);
  if (!stream) {
    if (error.empty()) fault("no stream and no error");
    return 0;
  }
  char buffer[4096];
  int64_t total = 0;
  while (total < MAX_OUTPUT) {
    long n = stream->read(buffer, sizeof buffer);
    if (n < 0) {
      if (stream->error().empty()) fault("a failed read without an error");
      if (stream->read(buffer, sizeof buffer) != -1) fault("a read after an error gave bytes");
      break;
    }
    if (n == 0) break;
    if (std::size_t(n) > sizeof buffer) fault("more bytes than asked for");
    total += n;
  }
  if (stream->position() != total) fault("position differs from the bytes read");
  if (stream->file_position() > int64_t(size)) fault("file position beyond the file");
  return 0;
}
