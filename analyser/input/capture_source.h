// Frames from libpcap: capture files (pcap, pcapng; gzip-compressed read
// transparently; "-" for standard input) and live interfaces. One frame at a
// time: the bytes of a frame are valid until the next call of next().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <cstdio>
#include <string>

struct pcap;
struct pcap_dumper;

namespace input {

struct CaptureFrame {
  const uint8_t *data = nullptr;
  uint32_t captured = 0;
  uint32_t wire_length = 0;
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};

class CaptureSource {
 public:
  enum class Next { frame, end, timeout, error };

  // Null with `error` set when the file cannot be read as a capture.
  static std::unique_ptr<CaptureSource> open_file(const std::string &path, std::string &error);
  // A capture file held in memory; the bytes must outlive the source.
  static std::unique_ptr<CaptureSource> open_memory(const void *data, std::size_t size,
                                                    std::string &error);
  static std::unique_ptr<CaptureSource> open_live(const std::string &interface, std::string &error);
  ~CaptureSource();
  CaptureSource(const CaptureSource &) = delete;
  CaptureSource &operator=(const CaptureSource &) = delete;

  // A BPF capture filter ("sctp port 10001").
  bool set_filter(const std::string &expression, std::string &error);
  // Writes every frame read from now on to a pcap file.
  bool write_to(const std::string &path, std::string &error);

  Next next(CaptureFrame &frame);
  // After Next::error: libpcap's reason.
  std::string error_text() const;
  // Files: the byte offset (of the uncompressed data) just past the last
  // frame read, where the next one starts; -1 when unknown.
  int64_t offset() const;
  int link_type() const;
  // Makes a blocked next() return Next::end (from a signal handler too).
  void interrupt();
  bool is_live() const { return live_; }

 private:
  CaptureSource() = default;
  static std::unique_ptr<CaptureSource> open_stream(std::FILE *file, std::string &error);
  pcap *handle_ = nullptr;
  pcap_dumper *dumper_ = nullptr;
  bool live_ = false;
};

}  // namespace input
