#include "capture_source.h"

#include <pcap/pcap.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace input {
namespace {

// Files go through zlib, which reads plain files unchanged, so a .gz capture
// (or a compressed standard input) needs no detection of its own. The
// cookie's position lets ftell() report offsets into the uncompressed bytes.
ssize_t gz_read(void *cookie, char *buffer, size_t size) {
  unsigned n = size > (1u << 30) ? (1u << 30) : unsigned(size);
  int got = gzread(static_cast<gzFile>(cookie), buffer, n);
  return got < 0 ? -1 : got;
}

int gz_seek(void *cookie, off64_t *offset, int whence) {
  // Only the position query that ftell() makes is supported.
  if (whence != SEEK_CUR || *offset != 0) {
    errno = ESPIPE;
    return -1;
  }
  *offset = gztell(static_cast<gzFile>(cookie));
  return 0;
}

int gz_close(void *cookie) { return gzclose(static_cast<gzFile>(cookie)) == Z_OK ? 0 : -1; }

std::FILE *open_through_zlib(const std::string &path, std::string &error) {
  gzFile gz = nullptr;
  if (path == "-") {
    int fd = dup(STDIN_FILENO);
    if (fd >= 0) gz = gzdopen(fd, "rb");
  } else {
    gz = gzopen(path.c_str(), "rb");
  }
  if (!gz) {
    error = std::strerror(errno ? errno : ENOMEM);
    return nullptr;
  }
  gzbuffer(gz, 1 << 16);
  cookie_io_functions_t io{gz_read, nullptr, gz_seek, gz_close};
  std::FILE *file = fopencookie(gz, "rb", io);
  if (!file) {
    error = std::strerror(errno);
    gzclose(gz);
  }
  return file;
}

}  // namespace

std::unique_ptr<CaptureSource> CaptureSource::open_stream(std::FILE *file, std::string &error) {
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  pcap_t *p = pcap_fopen_offline_with_tstamp_precision(file, PCAP_TSTAMP_PRECISION_NANO, errbuf);
  if (!p) {
    std::fclose(file);
    error = std::string("not a capture file (") + errbuf + ")";
    return nullptr;
  }
  std::unique_ptr<CaptureSource> source(new CaptureSource);
  source->handle_ = p;
  return source;
}

std::unique_ptr<CaptureSource> CaptureSource::open_file(const std::string &path,
                                                        std::string &error) {
  std::FILE *file = open_through_zlib(path, error);
  if (!file) return nullptr;
  return open_stream(file, error);
}

std::unique_ptr<CaptureSource> CaptureSource::open_memory(const void *data, std::size_t size,
                                                          std::string &error) {
  if (size == 0) {
    error = "empty file";
    return nullptr;
  }
  std::FILE *file = fmemopen(const_cast<void *>(data), size, "rb");
  if (!file) {
    error = std::strerror(errno);
    return nullptr;
  }
  return open_stream(file, error);
}

std::unique_ptr<CaptureSource> CaptureSource::open_live(const std::string &interface,
                                                        std::string &error) {
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  pcap_t *p = pcap_create(interface.c_str(), errbuf);
  if (!p) {
    error = errbuf;
    return nullptr;
  }
  pcap_set_snaplen(p, 262144);
  pcap_set_promisc(p, 1);
  // A short timeout, so that an interrupt or the end of -c is noticed soon.
  pcap_set_timeout(p, 200);
  pcap_set_tstamp_precision(p, PCAP_TSTAMP_PRECISION_NANO);
  int status = pcap_activate(p);
  if (status < 0) {
    error = std::string(pcap_statustostr(status));
    if (status == PCAP_ERROR || status == PCAP_ERROR_NO_SUCH_DEVICE ||
        status == PCAP_ERROR_PERM_DENIED)
      error += std::string(": ") + pcap_geterr(p);
    pcap_close(p);
    return nullptr;
  }
  std::unique_ptr<CaptureSource> source(new CaptureSource);
  source->handle_ = p;
  source->live_ = true;
  return source;
}

CaptureSource::~CaptureSource() {
  if (dumper_) pcap_dump_close(dumper_);
  if (handle_) pcap_close(handle_);
}

bool CaptureSource::set_filter(const std::string &expression, std::string &error) {
  bpf_program program{};
  if (pcap_compile(handle_, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) {
    error = pcap_geterr(handle_);
    return false;
  }
  bool ok = pcap_setfilter(handle_, &program) == 0;
  if (!ok) error = pcap_geterr(handle_);
  pcap_freecode(&program);
  return ok;
}

bool CaptureSource::write_to(const std::string &path, std::string &error) {
  dumper_ = pcap_dump_open(handle_, path.c_str());
  if (!dumper_) error = pcap_geterr(handle_);
  return dumper_ != nullptr;
}

CaptureSource::Next CaptureSource::next(CaptureFrame &frame) {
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
  if (dumper_) pcap_dump(reinterpret_cast<u_char *>(dumper_), header, data);
  frame.data = data;
  frame.captured = header->caplen;
  frame.wire_length = header->len;
  frame.seconds = header->ts.tv_sec;
  // Files opened with nanosecond precision, and live captures that got it,
  // carry nanoseconds in tv_usec.
  bool nano = pcap_get_tstamp_precision(handle_) == PCAP_TSTAMP_PRECISION_NANO;
  frame.nanoseconds = uint32_t(header->ts.tv_usec) * (nano ? 1u : 1000u);
  return Next::frame;
}

std::string CaptureSource::error_text() const { return pcap_geterr(handle_); }

int64_t CaptureSource::offset() const {
  if (live_) return -1;
  std::FILE *file = pcap_file(handle_);
  return file ? int64_t(ftello(file)) : -1;
}

int CaptureSource::link_type() const { return pcap_datalink(handle_); }

void CaptureSource::interrupt() { pcap_breakloop(handle_); }

}  // namespace input
