// Sends V5UA messages in SCTP packets to 127.0.0.1 from raw sockets, at a
// set rate, for the live capture load test and benchmark. Packet i carries
// TSN i + 1 in its one DATA chunk, so a capture of them can be checked for
// gaps and repeats. Every packet goes to SCTP port 10101 (V5UA by its payload
// protocol identifier, not by the port, so that captures of port 10001 by
// other tests on the same loopback never see this load) from the load's
// source port, so that a capture filter tells one run from another.
#pragma once

#include <cstdint>
#include <string>

namespace load_sender {

constexpr uint16_t DESTINATION_PORT = 10101;

struct Load {
  uint64_t packets = 0;
  double packets_per_second = 0;  // 0: as fast as the senders go
  unsigned senders = 1;           // threads, one raw socket each
  uint16_t source_port = 2905;
};

// A capture filter that sees the packets from `source_port` and not the
// kernel's answers to them.
std::string capture_filter(uint16_t source_port);

struct Sent {
  uint64_t packets = 0;  // handed to the kernel
  double seconds = 0;
  std::string error;  // set when the raw sockets could not be opened or a send failed
};

// False, with the reason, where raw sockets are not permitted.
bool raw_sockets_permitted(std::string &reason);

Sent send(const Load &load);

// The TSN in a captured frame of these packets (Ethernet or none before
// IPv4), or 0 when it is not one of them.
uint32_t tsn_of(const uint8_t *frame, uint32_t length, int link_type);

}  // namespace load_sender
