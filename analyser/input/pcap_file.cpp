#include "pcap_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "decompress.h"
#include "link_types.h"

namespace input {
namespace {

constexpr std::size_t RECORD_HEADER = 16;
// The longest record libpcap takes for the link types framed here; a longer
// one is damage, refused before anything is allocated for it.
constexpr uint32_t MAXIMUM_RECORD = 262144;
// Read in blocks this large: a few system or decompressor calls a megabyte.
// It holds the longest record with its header.
constexpr std::size_t BLOCK = 1 << 20;
static_assert(BLOCK >= MAXIMUM_RECORD + RECORD_HEADER);

uint32_t le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint16_t be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }

bool decoded_link_type(uint32_t link_type) {
  namespace lt = record::link_type;
  for (uint32_t known : {lt::null, lt::ethernet, lt::raw, lt::loop, lt::linux_sll, lt::ipv4,
                         lt::ipv6, lt::linux_sll2})
    if (link_type == known) return true;
  return false;
}

}  // namespace

std::optional<PcapHeader> plain_pcap_header(const uint8_t *bytes, std::size_t size) {
  if (size < PCAP_FILE_HEADER) return std::nullopt;
  PcapHeader h;
  const uint32_t magic = le32(bytes);
  if (magic == 0xa1b2c3d4 || magic == 0xa1b23c4d) {
    h.swapped = false;
  } else if (magic == 0xd4c3b2a1 || magic == 0x4d3cb2a1) {
    h.swapped = true;
  } else {
    return std::nullopt;
  }
  h.nanoseconds = magic == 0xa1b23c4d || magic == 0x4d3cb2a1;
  auto u16 = [&](std::size_t at) { return h.swapped ? be16(bytes + at) : le16(bytes + at); };
  auto u32 = [&](std::size_t at) { return h.swapped ? be32(bytes + at) : le32(bytes + at); };
  if (u16(4) != 2 || u16(6) != 4) return std::nullopt;
  const uint32_t snaplen = u32(16);
  // The top bits carry the frame check sequence's length, which libpcap
  // also leaves out of the link type.
  h.link_type = u32(20) & 0x03ffffff;
  if (!decoded_link_type(h.link_type) || (u32(20) & 0xfc000000) != 0) return std::nullopt;
  h.snapshot = snaplen == 0 || snaplen > MAXIMUM_RECORD ? MAXIMUM_RECORD : snaplen;
  return h;
}

PcapRecords::PcapRecords(ByteStream &stream, const PcapHeader &header)
    : stream_(stream), header_(header), buffer_(std::make_unique_for_overwrite<uint8_t[]>(BLOCK)),
      capacity_(BLOCK) {}

bool PcapRecords::have(std::size_t want) {
  if (at_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + at_, end_ - at_);
    end_ -= at_;
    base_ += int64_t(at_);
    at_ = 0;
  }
  while (end_ < want && !ended_ && !failed_) {
    const long got = stream_.read(reinterpret_cast<char *>(buffer_.get() + end_), capacity_ - end_);
    if (got < 0) failed_ = true;
    if (got == 0) ended_ = true;
    if (got > 0) end_ += std::size_t(got);
  }
  return end_ >= want;
}

PcapRecords::Got PcapRecords::fail(std::string text) {
  error_ = failed_ ? stream_.error() : std::move(text);
  return Got::error;
}

PcapRecords::Got PcapRecords::next(CaptureFrame &frame) {
  if (end_ - at_ < RECORD_HEADER && !have(RECORD_HEADER)) {
    if (end_ == at_ && !failed_) return Got::end;
    return fail("truncated dump file; tried to read 16 header bytes, only got " +
                std::to_string(end_ - at_));
  }
  const uint8_t *h = buffer_.get() + at_;
  auto u32 = [&](std::size_t at) { return header_.swapped ? be32(h + at) : le32(h + at); };
  const uint32_t seconds = u32(0), fraction = u32(4), caplen = u32(8), len = u32(12);
  char text[160];
  if (caplen > MAXIMUM_RECORD) {
    if (caplen > header_.snapshot)
      std::snprintf(text, sizeof text, "invalid packet capture length %u, bigger than snaplen of %u",
                    caplen, header_.snapshot);
    else
      std::snprintf(text, sizeof text,
                    "invalid packet capture length %u, bigger than maximum of %u", caplen,
                    MAXIMUM_RECORD);
    return fail(text);
  }
  // A record longer than the file's snapshot length is cut to it, the rest
  // skipped, as libpcap does.
  const uint32_t kept = std::min(caplen, header_.snapshot);
  if (end_ - at_ < RECORD_HEADER + caplen && !have(RECORD_HEADER + caplen)) {
    // libpcap reads the kept part, then skips the rest: its words name the
    // part that came short.
    const std::size_t got = end_ - at_ - RECORD_HEADER;
    std::snprintf(text, sizeof text,
                  "truncated dump file; tried to read %u captured bytes, only got %zu",
                  got < kept ? kept : caplen, got);
    return fail(text);
  }
  frame.data = buffer_.get() + at_ + RECORD_HEADER;
  frame.captured = kept;
  frame.wire_length = len;
  // libpcap hands the time over as two signed 32-bit numbers.
  frame.seconds = int32_t(seconds);
  frame.nanoseconds = header_.nanoseconds ? fraction : fraction * 1000u;
  at_ += RECORD_HEADER + caplen;
  return Got::frame;
}

}  // namespace input
