// Writes the end-to-end benchmark's capture: the demo session's payloads
// over and over, bundled several DATA chunks per SCTP packet as real stacks
// send them, in Ethernet/IPv4 frames of a pcap file.
//   make_bench_capture DEMO_HEX_FILE OUT.pcap MESSAGES [MAX_FRAMES]
// MAX_FRAMES cuts the same sequence short: the file then holds exactly the
// first frames of the full one. FAULTY (a last argument "faulty") puts the
// session's Error message after every other message: a session that breaks
// its rules at every second message, for the expert view's many findings.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "capture_writer.h"
#include "hex_payload.h"

namespace cw = capture_writer;

namespace {

constexpr uint32_t V5UA_PPI = 6;
constexpr uint16_t V5UA_PORT = 10001;

std::vector<cw::Bytes> read_payloads(const char *path) {
  std::ifstream in(path);
  std::vector<cw::Bytes> payloads;
  std::string line;
  cw::Bytes bytes;
  while (std::getline(in, line)) {
    if (input::is_skipped_line(line)) continue;
    if (!input::parse_hex(line, bytes)) payloads.push_back(bytes);
  }
  return payloads;
}

void put_le32(std::FILE *out, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::fwrite(b, 1, 4, out);
}

// The classic pcap header, little-endian, microseconds, Ethernet.
void put_file_header(std::FILE *out) {
  put_le32(out, 0xa1b2c3d4);
  const uint8_t version[4] = {2, 0, 4, 0};
  std::fwrite(version, 1, 4, out);
  put_le32(out, 0);  // time zone
  put_le32(out, 0);  // accuracy
  put_le32(out, 262144);
  put_le32(out, cw::link_type::ethernet);
}

void put_frame(std::FILE *out, uint64_t microseconds, const cw::Bytes &frame) {
  put_le32(out, uint32_t(microseconds / 1'000'000));
  put_le32(out, uint32_t(microseconds % 1'000'000));
  put_le32(out, uint32_t(frame.size()));
  put_le32(out, uint32_t(frame.size()));
  std::fwrite(frame.data(), 1, frame.size(), out);
}

}  // namespace

int main(int argc, char **argv) {
  const bool faulty = argc >= 5 && std::string(argv[argc - 1]) == "faulty";
  if (faulty) --argc;
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr,
                 "usage: make_bench_capture DEMO_HEX_FILE OUT.pcap MESSAGES [MAX_FRAMES] [faulty]\n");
    return 2;
  }
  std::vector<cw::Bytes> payloads = read_payloads(argv[1]);
  if (payloads.empty()) {
    std::fprintf(stderr, "make_bench_capture: no payloads in %s\n", argv[1]);
    return 1;
  }
  if (faulty) {
    // The Error message: class 0 (management), type 0.
    cw::Bytes error;
    for (const cw::Bytes &p : payloads)
      if (p.size() >= 4 && p[2] == 0 && p[3] == 0) error = p;
    std::vector<cw::Bytes> interleaved;
    for (const cw::Bytes &p : payloads) {
      interleaved.push_back(p);
      if (!error.empty()) interleaved.push_back(error);
    }
    payloads = interleaved;
  }
  const uint64_t messages = std::strtoull(argv[3], nullptr, 10);
  const uint64_t max_frames = argc == 5 ? std::strtoull(argv[4], nullptr, 10) : UINT64_MAX;
  std::FILE *out = std::fopen(argv[2], "wb");
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  put_file_header(out);

  // Bundles of 1 to 7 messages, four on average, in a fixed order.
  static const int BUNDLE[] = {3, 5, 2, 7, 4, 6, 1};
  const cw::MacAddress mac_a{0x02, 0, 0, 0, 0, 1}, mac_b{0x02, 0, 0, 0, 0, 2};
  const cw::Ipv4Address ip_a{10, 0, 0, 1}, ip_b{10, 0, 0, 2};
  uint64_t written = 0, frames = 0;
  uint32_t tsn = 1;
  uint16_t sequence = 0;
  std::vector<cw::Bytes> chunks;
  while (written < messages && frames < max_frames) {
    const uint64_t bundle =
        std::min<uint64_t>(uint64_t(BUNDLE[frames % std::size(BUNDLE)]), messages - written);
    chunks.clear();
    for (uint64_t i = 0; i < bundle; ++i, ++written)
      chunks.push_back(cw::data_chunk(tsn++, 0, sequence++, V5UA_PPI, cw::data_flag::complete,
                                      payloads[written % payloads.size()]));
    const cw::Bytes sctp = cw::sctp_packet(V5UA_PORT, V5UA_PORT, 0x01020304, chunks);
    const cw::Bytes ip = cw::ipv4(ip_a, ip_b, cw::ip_protocol::sctp, sctp);
    put_frame(out, 1'700'000'000'000'000ull + frames * 250, cw::ethernet(mac_b, mac_a, cw::ethertype::ipv4, ip));
    ++frames;
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  std::printf("%llu messages in %llu frames\n", static_cast<unsigned long long>(written),
              static_cast<unsigned long long>(frames));
  return 0;
}
