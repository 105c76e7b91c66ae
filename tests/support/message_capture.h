// A pcap file of one V5UA message repeated, for tests that need a capture of
// a given size or content and nothing else.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "capture_writer.h"
#include "harness.h"

namespace testing_support {

// The V5UA message in `count` frames (one a millisecond) of a pcap file.
inline void write_message_capture(const std::string &path, std::string_view payload_hex, uint32_t count = 1) {
  using namespace capture_writer;
  std::vector<Frame> frames;
  for (uint32_t n = 0; n < count; ++n) {
    const Bytes sctp = sctp_packet(2905, 10001, 0x11223344,
                                   {data_chunk(n + 1, 0, uint16_t(n), 6, data_flag::complete, hex(payload_hex))});
    frames.push_back({1000, n * 1000, ethernet({2, 0, 0, 0, 0, 2}, {2, 0, 0, 0, 0, 1}, ethertype::ipv4,
                                               ipv4({10, 0, 0, 1}, {10, 0, 0, 2}, ip_protocol::sctp, sctp))});
  }
  const Bytes file = pcap_file(1, frames);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
}

}  // namespace testing_support
