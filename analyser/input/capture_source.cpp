#include "capture_source.h"
#include "link_types.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "decompress.h"
#include "pcap_file.h"

namespace input {
namespace {

// Files that libpcap reads come through a ByteStream, which decompresses
// gzip, xz and zstd and passes other bytes unchanged, so a compressed capture
// (or standard input) needs nothing of its own. The first bytes were already
// read to tell the format: they are handed out again first. The stream's
// position lets ftell() report offsets into the decompressed bytes.
struct ReplayedStream {
  std::unique_ptr<ByteStream> stream;
  std::vector<uint8_t> first;  // read before libpcap took over
  std::size_t at = 0;
};

ssize_t stream_read(void *cookie, char *buffer, size_t size) {
  auto &s = *static_cast<ReplayedStream *>(cookie);
  if (s.at < s.first.size()) {
    const std::size_t n = std::min(size, s.first.size() - s.at);
    std::memcpy(buffer, s.first.data() + s.at, n);
    s.at += n;
    return ssize_t(n);
  }
  return s.stream->read(buffer, size);
}

int stream_seek(void *cookie, off64_t *offset, int whence) {
  // Only the position query that ftell() makes is supported.
  if (whence != SEEK_CUR || *offset != 0) {
    errno = ESPIPE;
    return -1;
  }
  auto &s = *static_cast<ReplayedStream *>(cookie);
  *offset = s.stream->position() - int64_t(s.first.size() - s.at);
  return 0;
}

int stream_close(void *cookie) {
  delete static_cast<ReplayedStream *>(cookie);
  return 0;
}

std::FILE *replayed_file(std::unique_ptr<ByteStream> stream, std::vector<uint8_t> first,
                         std::string &error) {
  auto owned = std::make_unique<ReplayedStream>();
  owned->stream = std::move(stream);
  owned->first = std::move(first);
  cookie_io_functions_t io{stream_read, nullptr, stream_seek, stream_close};
  std::FILE *file = fopencookie(owned.get(), "rb", io);
  if (!file) {
    error = std::strerror(errno);
    return nullptr;
  }
  // Reads of 64 KiB: the stdio default of 4 KiB cost a decompressor call
  // per few frames.
  setvbuf(file, nullptr, _IOFBF, 1 << 16);
  owned.release();
  return file;
}

// The bytes of a capture held in memory (fuzzing, tests).
class MemoryBytes final : public ByteStream {
 public:
  MemoryBytes(const void *data, std::size_t size)
      : data_(static_cast<const char *>(data)), size_(size) {
    set_file_size(int64_t(size));
  }
  long read(char *buffer, std::size_t size) override {
    const std::size_t n = std::min(size, size_ - std::size_t(position_));
    std::memcpy(buffer, data_ + position_, n);
    position_ += int64_t(n);
    file_position_ = position_;
    return long(n);
  }
  const char *format() const override { return ""; }

 private:
  const char *data_;
  std::size_t size_;
};

// Up to `size` bytes, fewer only at the end of the stream; false on a read error.
bool read_first(ByteStream &stream, std::vector<uint8_t> &bytes, std::size_t size) {
  bytes.resize(size);
  std::size_t got = 0;
  while (got < size) {
    const long n = stream.read(reinterpret_cast<char *>(bytes.data() + got), size - got);
    if (n < 0) return false;
    if (n == 0) break;
    got += std::size_t(n);
  }
  bytes.resize(got);
  return true;
}

// `resolution`: what the header's tv_usec counts. Files opened with
// nanosecond precision, and live captures that got it, carry nanoseconds.
void fill_frame(CaptureFrame &frame, const pcap_pkthdr *header, const u_char *data,
                record::TimeResolution resolution) {
  frame.data = data;
  frame.captured = header->caplen;
  frame.wire_length = header->len;
  frame.seconds = header->ts.tv_sec;
  frame.nanoseconds =
      uint32_t(header->ts.tv_usec) * (resolution == record::TimeResolution::nanosecond ? 1u : 1000u);
}

bool is_loopback(const std::string &interface) {
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  pcap_if_t *all = nullptr;
  if (pcap_findalldevs(&all, errbuf) != 0) return false;
  bool loopback = false;
  for (pcap_if_t *d = all; d; d = d->next)
    if (interface == d->name) loopback = (d->flags & PCAP_IF_LOOPBACK) != 0;
  pcap_freealldevs(all);
  return loopback;
}

}  // namespace

struct CaptureSource::Filter {
  pcap_t *compiler;
  bpf_program program;
};

std::unique_ptr<CaptureSource> CaptureSource::open_stream(std::unique_ptr<ByteStream> stream,
                                                          std::string &error) {
  std::vector<uint8_t> first;
  if (!read_first(*stream, first, PCAP_FILE_HEADER)) {
    error = stream->error();
    return nullptr;
  }
  std::unique_ptr<CaptureSource> source(new CaptureSource);
  source->stream_ = stream.get();
  source->nano_ = true;
  if (auto header = plain_pcap_header(first.data(), first.size())) {
    source->records_ = std::make_unique<PcapRecords>(*stream, *header);
    source->owned_stream_ = std::move(stream);
    return source;
  }
  ByteStream *bytes = stream.get();
  std::FILE *file = replayed_file(std::move(stream), std::move(first), error);
  if (!file) return nullptr;
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  pcap_t *p = pcap_fopen_offline_with_tstamp_precision(file, PCAP_TSTAMP_PRECISION_NANO, errbuf);
  if (!p) {
    // libpcap takes a stream's error for a short file: say what it was.
    if (!bytes->error().empty())
      error = bytes->error();
    else if (*bytes->format())
      error = std::string("not a capture file (") + bytes->format() + " data, decompressed: " +
              errbuf + ")";
    else
      error = std::string("not a capture file (") + errbuf + ")";
    std::fclose(file);
    return nullptr;
  }
  source->handle_ = p;
  source->nano_ = pcap_get_tstamp_precision(p) == PCAP_TSTAMP_PRECISION_NANO;
  return source;
}

std::unique_ptr<CaptureSource> CaptureSource::open_file(const std::string &path,
                                                        std::string &error) {
  int fd = path == "-" ? dup(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<ByteStream> stream = open_byte_stream(fd, error);
  if (!stream) return nullptr;
  return open_stream(std::move(stream), error);
}

std::unique_ptr<CaptureSource> CaptureSource::open_memory(const void *data, std::size_t size,
                                                          std::string &error) {
  if (size == 0) {
    error = "empty file";
    return nullptr;
  }
  return open_stream(std::make_unique<MemoryBytes>(data, size), error);
}

std::unique_ptr<CaptureSource> CaptureSource::open_live(const std::string &interface,
                                                        const LiveSettings &settings,
                                                        std::string &error) {
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  pcap_t *p = pcap_create(interface.c_str(), errbuf);
  if (!p) {
    error = errbuf;
    return nullptr;
  }
  pcap_set_snaplen(p, settings.snaplen);
  pcap_set_promisc(p, 1);
  pcap_set_buffer_size(p, int(std::min<uint64_t>(settings.buffer_bytes, INT32_MAX)));
  // Also the longest a partly filled kernel block waits before it is handed
  // over, so that an interrupt or the end of -c is noticed soon.
  pcap_set_timeout(p, settings.timeout_ms);
  pcap_set_tstamp_precision(p, PCAP_TSTAMP_PRECISION_NANO);
  int status = pcap_activate(p);
  if (status < 0) {
    error = std::string(pcap_statustostr(status));
    std::string detail = pcap_geterr(p);
    if ((status == PCAP_ERROR || status == PCAP_ERROR_NO_SUCH_DEVICE ||
         status == PCAP_ERROR_PERM_DENIED) && !detail.empty() && detail != error)
      error += ": " + detail;
    pcap_close(p);
    return nullptr;
  }
  std::unique_ptr<CaptureSource> source(new CaptureSource);
  source->handle_ = p;
  source->live_ = true;
  source->nano_ = pcap_get_tstamp_precision(p) == PCAP_TSTAMP_PRECISION_NANO;
  source->wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  source->loopback_ = is_loopback(interface);
  return source;
}

CaptureSource::~CaptureSource() {
  if (recorder_) recorder_->close();
  if (handle_) pcap_close(handle_);
  if (filter_) {
    pcap_freecode(&filter_->program);
    pcap_close(filter_->compiler);
  }
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

// A file framed here is filtered here: libpcap compiles the expression for
// the file's link type and snapshot length, as it would for a file it read,
// and runs the program on each record.
bool CaptureSource::set_records_filter(const std::string &expression, std::string &error) {
  if (expression.empty()) return true;
  const PcapHeader &h = records_->header();
  pcap_t *compiler = pcap_open_dead_with_tstamp_precision(
      record::dlt_of_link_type(h.link_type), int(h.snapshot), PCAP_TSTAMP_PRECISION_NANO);
  if (!compiler) {
    error = "out of memory";
    return false;
  }
  bpf_program program{};
  if (pcap_compile(compiler, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) {
    error = pcap_geterr(compiler);
    pcap_close(compiler);
    return false;
  }
  filter_ = std::make_unique<Filter>(Filter{compiler, program});
  return true;
}

bool CaptureSource::set_filter(const std::string &expression, std::string &error) {
  if (records_) return set_records_filter(expression, error);
  if (expression.empty() && !loopback_) return true;
  bpf_program program{};
  if (pcap_compile(handle_, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) {
    error = pcap_geterr(handle_);
    return false;
  }
  bool ok = pcap_setfilter(handle_, &program) == 0;
  if (!ok) error = pcap_geterr(handle_);
  pcap_freecode(&program);
  if (ok && loopback_) leave_outgoing_copies_in_kernel(expression);
  return ok;
}

// A loopback interface shows each packet twice, going out and coming in, and
// libpcap throws the outgoing copy away only after the kernel's buffer: it
// takes half the room and doubles the drops counted. The kernel's filter is
// replaced by one that also wants the packet coming in. libpcap keeps its own
// filter for the packets already in the buffer, which it checks itself (it
// could not check the direction there).
void CaptureSource::leave_outgoing_copies_in_kernel(const std::string &expression) {
  std::string text = expression.empty() ? "inbound" : "inbound and (" + expression + ")";
  bpf_program program{};
  if (pcap_compile(handle_, &program, text.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) return;
  sock_fprog kernel_program{static_cast<unsigned short>(program.bf_len),
                            reinterpret_cast<sock_filter *>(program.bf_insns)};
  if (setsockopt(pcap_fileno(handle_), SOL_SOCKET, SO_ATTACH_FILTER, &kernel_program,
                 sizeof kernel_program) != 0) {
    // libpcap's filter stays in the kernel: both copies, the outgoing dropped later.
  }
  pcap_freecode(&program);
}

bool CaptureSource::record_to(const record::RecordOptions &options, std::string &error) {
  const uint32_t snapshot =
      records_ ? records_->header().snapshot : uint32_t(pcap_snapshot(handle_));
  recorder_ = record::Recorder::open(options, uint32_t(link_type()), snapshot, resolution(), error);
  return recorder_ != nullptr;
}

bool CaptureSource::record(const CaptureFrame &frame) {
  if (!recorder_ || record_failed_) return !record_failed_;
  uint32_t fraction = nano_ ? frame.nanoseconds : frame.nanoseconds / 1000;
  record_failed_ = !recorder_->write({frame.seconds, fraction, frame.data, frame.captured,
                                      frame.wire_length});
  return !record_failed_;
}

CaptureSource::Next CaptureSource::next_record(CaptureFrame &frame) {
  for (;;) {
    switch (records_->next(frame)) {
      case PcapRecords::Got::frame:
        break;
      case PcapRecords::Got::end:
        return Next::end;
      case PcapRecords::Got::error:
        return Next::error;
    }
    if (filter_) {
      pcap_pkthdr header{};
      header.caplen = frame.captured;
      header.len = frame.wire_length;
      if (!pcap_offline_filter(&filter_->program, &header, frame.data)) continue;
    }
    return record(frame) ? Next::frame : Next::error;
  }
}

CaptureSource::Next CaptureSource::next(CaptureFrame &frame) {
  if (records_) return next_record(frame);
  pcap_pkthdr *header = nullptr;
  const u_char *data = nullptr;
  switch (pcap_next_ex(handle_, &header, &data)) {
    case 1:
      break;
    case 0:
      return Next::timeout;
    case PCAP_ERROR_BREAK:
      return Next::end;
    default:
      return Next::error;
  }
  fill_frame(frame, header, data, resolution());
  return record(frame) ? Next::frame : Next::error;
}

struct CaptureSource::Dispatch {
  CaptureSource *source;
  FrameHandler handler;
  void *context;
  bool failed;  // the recording failed

  static void on_packet(u_char *user, const pcap_pkthdr *header, const u_char *data) {
    auto &d = *reinterpret_cast<Dispatch *>(user);
    if (d.failed) return;
    CaptureFrame frame;
    fill_frame(frame, header, data, d.source->resolution());
    if (!d.handler(d.context, frame)) {
      pcap_breakloop(d.source->handle_);
      return;
    }
    if (!d.source->record(frame)) {
      d.failed = true;
      pcap_breakloop(d.source->handle_);
    }
  }
};

int CaptureSource::dispatch(int limit, FrameHandler handler, void *context) {
  if (!nonblocking_) {
    char errbuf[PCAP_ERRBUF_SIZE] = "";
    if (pcap_setnonblock(handle_, 1, errbuf) != 0) return -1;
    nonblocking_ = true;
  }
  Dispatch d{this, handler, context, false};
  int n = pcap_dispatch(handle_, limit, Dispatch::on_packet, reinterpret_cast<u_char *>(&d));
  if (d.failed) return -1;
  if (n == PCAP_ERROR_BREAK) return 0;
  return n < 0 ? -1 : n;
}

bool CaptureSource::wait_for_frames(int timeout_ms) {
  pollfd fds[2] = {{pcap_get_selectable_fd(handle_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  int ready = poll(fds, wake_fd_ >= 0 ? 2 : 1, timeout_ms);
  if (ready > 0 && (fds[1].revents & POLLIN)) {
    uint64_t value;
    if (read(wake_fd_, &value, sizeof value) < 0) {
      // Already cleared: nothing to do.
    }
  }
  return ready > 0 && (fds[0].revents & POLLIN);
}

KernelCounts CaptureSource::kernel_counts() {
  pcap_stat stat{};
  if (pcap_stats(handle_, &stat) != 0) return {};
  return {stat.ps_recv, stat.ps_drop, stat.ps_ifdrop};
}

std::string CaptureSource::error_text() const {
  if (record_failed_) return recorder_->error_text();
  if (records_) return records_->error();
  if (stream_ && !stream_->error().empty()) return stream_->error();
  return pcap_geterr(handle_);
}

const char *CaptureSource::compression() const { return stream_ ? stream_->format() : ""; }

int64_t CaptureSource::file_position() const { return stream_ ? stream_->file_position() : -1; }

int64_t CaptureSource::file_size() const { return stream_ ? stream_->file_size() : -1; }

int64_t CaptureSource::offset() const {
  if (live_) return -1;
  if (records_) return records_->offset();
  std::FILE *file = pcap_file(handle_);
  return file ? int64_t(ftello(file)) : -1;
}

int CaptureSource::link_type() const {
  if (records_) return int(records_->header().link_type);
  return int(record::link_type_of_dlt(pcap_datalink(handle_)));
}

void CaptureSource::interrupt() {
  if (handle_) pcap_breakloop(handle_);
  if (wake_fd_ >= 0) {
    uint64_t one = 1;
    if (write(wake_fd_, &one, sizeof one) < 0) {
      // The counter is already set: the waiter wakes anyway.
    }
  }
}

}  // namespace input
