// Frames of capture files (pcap, pcapng; gzip, xz and zstd compressed read
// transparently; "-" for standard input) and live interfaces: plain pcap
// files framed by our own code (pcap_file.h), the rest through libpcap. One
// frame at a time: the bytes of a frame are valid until the next call of next().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <cstdio>
#include <string>

#include "frame_source.h"
#include "recorder.h"

struct pcap;

namespace input {

class ByteStream;
class PcapRecords;

struct LiveSettings {
  uint64_t buffer_bytes = 64ull << 20;  // the kernel's capture buffer
  int timeout_ms = 100;                 // a partly filled kernel block is handed over after this
  int snaplen = 262144;                 // bytes kept of each frame (-s)
};

// Counts from libpcap since the capture was opened.
struct KernelCounts {
  uint64_t received = 0;           // passed the filter, dropped ones included
  uint64_t kernel_dropped = 0;     // no room in the kernel's buffer
  uint64_t interface_dropped = 0;  // dropped by the interface or its driver
};

class CaptureSource : public FrameSource {
 public:

  // Null with `error` set when the file cannot be read as a capture.
  static std::unique_ptr<CaptureSource> open_file(const std::string &path, std::string &error);
  // A capture file held in memory; the bytes must outlive the source.
  static std::unique_ptr<CaptureSource> open_memory(const void *data, std::size_t size,
                                                    std::string &error);
  static std::unique_ptr<CaptureSource> open_live(const std::string &interface,
                                                  const LiveSettings &settings, std::string &error);
  ~CaptureSource() override;
  CaptureSource(const CaptureSource &) = delete;
  CaptureSource &operator=(const CaptureSource &) = delete;

  // A BPF capture filter ("sctp port 10001"). On a loopback interface, call
  // it even without one: the copies going out are then left in the kernel.
  bool set_filter(const std::string &expression, std::string &error);
  // Records every frame read from now on (-w), with this source's link type
  // and snapshot length.
  bool record_to(const record::RecordOptions &options, std::string &error);
  record::Recorder *recorder() { return recorder_.get(); }
  // The recording made by record_to, for the caller to write frames of its
  // choosing to; this source records nothing from then on.
  std::unique_ptr<record::Recorder> take_recorder() { return std::move(recorder_); }

  Next next(CaptureFrame &frame) override;
  // After Next::error: libpcap's reason, or the recording's.
  std::string error_text() const override;
  bool recording_failed() const override { return record_failed_; }
  const char *compression() const override;
  int64_t file_position() const override;
  int64_t file_size() const override;
  int64_t offset() const override;
  int link_type() const override;
  // Makes a blocked next() or dispatch() return (from a signal handler too).
  void interrupt() override;
  bool is_live() const override { return live_; }
  // Whether the records are framed by our own code (a plain pcap file), not libpcap.
  bool framed_here() const { return records_ != nullptr; }

  // Live sources: every frame ready now, up to `limit` (-1: no limit), each
  // handed to `handler` and then recorded. Returns the number handed over,
  // 0 when none was ready (see wait_for_frames), or -1 on an error.
  // A handler returning false leaves that frame unrecorded and ends the dispatch.
  using FrameHandler = bool (*)(void *context, const CaptureFrame &frame);
  int dispatch(int limit, FrameHandler handler, void *context);
  // Live sources: waits up to `timeout_ms` for frames; false when none came.
  bool wait_for_frames(int timeout_ms);
  // Live sources: libpcap's counts; call from the thread that dispatches.
  KernelCounts kernel_counts();

 private:
  CaptureSource() = default;
  // Plain pcap files are framed here (pcap_file.h), the rest by libpcap.
  static std::unique_ptr<CaptureSource> open_stream(std::unique_ptr<ByteStream> stream,
                                                    std::string &error);
  bool set_records_filter(const std::string &expression, std::string &error);
  Next next_record(CaptureFrame &frame);
  struct Dispatch;
  void leave_outgoing_copies_in_kernel(const std::string &expression);
  bool record(const CaptureFrame &frame);
  record::TimeResolution resolution() const {
    return nano_ ? record::TimeResolution::nanosecond : record::TimeResolution::microsecond;
  }
  pcap *handle_ = nullptr;  // live captures, and the files libpcap reads
  ByteStream *stream_ = nullptr;  // files: owned by the FILE libpcap reads, or by owned_stream_
  // Plain pcap files: the stream, the records framed from it, and the
  // capture filter's program.
  std::unique_ptr<ByteStream> owned_stream_;
  std::unique_ptr<PcapRecords> records_;
  struct Filter;
  std::unique_ptr<Filter> filter_;
  std::unique_ptr<record::Recorder> recorder_;
  bool record_failed_ = false;
  bool live_ = false;
  bool nano_ = false;
  bool nonblocking_ = false;
  bool loopback_ = false;
  int wake_fd_ = -1;  // written by interrupt(), to end a wait_for_frames
};

}  // namespace input
