// The bytes of pcap and pcapng files: headers and packet records, appended to
// a buffer. One encoding for the recorder and for the test capture builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace record {

enum class Format { pcap, pcapng };

// The unit of a written file's timestamp fractions.
enum class TimeResolution { microsecond, nanosecond };

struct FileLayout {
  Format format = Format::pcap;
  uint32_t link_type = 1;
  uint32_t snaplen = 262144;
  bool nanosecond = true;  // timestamp fractions in nanoseconds, else microseconds
};

struct PacketRecord {
  int64_t seconds = 0;
  uint32_t fraction = 0;  // in the layout's unit
  const uint8_t *data = nullptr;
  uint32_t captured = 0;     // bytes at data; the caller keeps it within the snaplen
  uint32_t wire_length = 0;  // length on the wire
};

// pcap: the file header. pcapng: a section header and one interface
// description block (with its timestamp resolution when nanosecond).
void append_file_header(std::vector<uint8_t> &out, const FileLayout &layout);
// One packet: a pcap record, or a pcapng enhanced packet block on interface 0.
void append_packet(std::vector<uint8_t> &out, const FileLayout &layout, const PacketRecord &packet);
// The bytes append_packet adds for `captured` bytes of packet data.
std::size_t packet_record_size(const FileLayout &layout, uint32_t captured);

}  // namespace record
