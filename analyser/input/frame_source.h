// What a decoding loop reads frames from: a capture file, or a live capture
// behind its queue. One frame at a time; its bytes stay valid until the next
// call of next().
#pragma once

#include <cstdint>
#include <string>

namespace input {

struct CaptureFrame {
  const uint8_t *data = nullptr;
  uint32_t captured = 0;
  uint32_t wire_length = 0;
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};

class FrameSource {
 public:
  // timeout: nothing yet (a live source); call again.
  enum class Next { frame, end, timeout, error };
  virtual ~FrameSource() = default;
  virtual Next next(CaptureFrame &frame) = 0;
  // After Next::error: the reason.
  virtual std::string error_text() const = 0;
  // After Next::error: true when writing the recording (-w) failed, not reading.
  virtual bool recording_failed() const = 0;
  // Files: "gzip", "xz" or "zstd" when the file is compressed, else "".
  virtual const char *compression() const { return ""; }
  // Files: bytes of the file itself read so far and its size (-1: unknown),
  // for progress.
  virtual int64_t file_position() const { return -1; }
  virtual int64_t file_size() const { return -1; }
  // Files: the byte offset (of the decompressed data) just past the last
  // frame read, where the next one starts; -1 when unknown.
  virtual int64_t offset() const { return -1; }
  // The capture file formats' link type (LINKTYPE_*, record/link_types.h).
  virtual int link_type() const = 0;
  virtual bool is_live() const { return false; }
  // Makes the source end soon (safe in a signal handler).
  virtual void interrupt() = 0;
};

}  // namespace input
