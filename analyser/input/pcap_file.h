// The classic pcap file format framed by our own bounds-checked code, read
// from a ByteStream in large blocks: libpcap's one read call per record was
// about 600 instructions a frame of the reader, this framing about 30. Only
// the layout every writer uses today (version 2.4, either byte order,
// microsecond or nanosecond times, a link type the analyser decodes) is
// framed here; everything else (pcapng, older versions) is left to libpcap,
// as are live captures. A damaged record gets libpcap's words for it, so an
// error line reads the same whichever reader met it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "frame_source.h"

namespace input {

class ByteStream;

constexpr std::size_t PCAP_FILE_HEADER = 24;

struct PcapHeader {
  bool swapped = false;     // written in the other byte order
  bool nanoseconds = false;  // the record's fraction counts nanoseconds
  uint32_t snapshot = 0;    // records longer than this are cut to it
  uint32_t link_type = 0;   // LINKTYPE_*
};

// The file header when it is one framed here; nullopt: leave the file to
// libpcap (which also says what is wrong with one that is no capture).
std::optional<PcapHeader> plain_pcap_header(const uint8_t *bytes, std::size_t size);

// The records after the file header, one at a time: a record's bytes stay
// valid until the next call of next().
class PcapRecords {
 public:
  // `stream` is positioned just past the file header and outlives this.
  PcapRecords(ByteStream &stream, const PcapHeader &header);
  enum class Got { frame, end, error };
  Got next(CaptureFrame &frame);
  // After Got::error: what was wrong (the stream's own error when reading failed).
  const std::string &error() const { return error_; }
  // The byte offset (of the decompressed data) where the next record starts.
  int64_t offset() const { return base_ + int64_t(at_); }
  const PcapHeader &header() const { return header_; }

 private:
  // Whether `want` bytes from at_ are in the buffer, reading more: the
  // unread bytes move to the front first.
  bool have(std::size_t want);
  Got fail(std::string text);

  ByteStream &stream_;
  PcapHeader header_;
  std::unique_ptr<uint8_t[]> buffer_;
  std::size_t capacity_;
  std::size_t at_ = 0, end_ = 0;  // the unread bytes of buffer_
  int64_t base_ = PCAP_FILE_HEADER;  // the offset of buffer_[0]
  bool ended_ = false;   // the stream has no more bytes
  bool failed_ = false;  // reading the stream failed
  std::string error_;
};

}  // namespace input
