/*
 * Builds numbered SCTP packets in memory and pushes them through raw sockets from one or more
 * threads, timing only the sending. send opens all its sockets before it starts a thread, lets
 * each thread build its share, then releases them together against one start time. The threads
 * share a counter, a failure flag and an error string, and send collects the results after the
 * joins. tsn_of goes the other way and reads the packet number back out of a captured frame.
 */
#include "load_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include "capture_writer.h"

namespace load_sender {
namespace {

using namespace capture_writer;

// A V5UA data request (PSTN signal), 36 bytes.
const Bytes DATA_REQUEST = {0x01, 0x00, 0x09, 0x01, 0x00, 0x00, 0x00, 0x24, 0x00, 0x01, 0x00, 0x08,
                            0x00, 0x00, 0x00, 0x65, 0x00, 0x05, 0x00, 0x08, 0x00, 0x03, 0x1f, 0xf0,
                            0x00, 0x0e, 0x00, 0x0c, 0x48, 0x00, 0x01, 0x02, 0x03, 0x01, 0x85, 0x81};
constexpr uint32_t PPI_V5UA = 6;
constexpr std::size_t IPV4_HEADER = 20, SCTP_HEADER = 12, ETHERNET_HEADER = 14;
constexpr int LINK_ETHERNET = 1;

Bytes packet(uint32_t tsn, uint16_t source_port) {
  // The stream sequence number is the low 16 bits of the TSN, so it wraps while the TSN goes on:
  // TSN 65537 carries 1.
  Bytes sctp = sctp_packet(source_port, DESTINATION_PORT, 0x11223344,
                           {data_chunk(tsn, 0, uint16_t(tsn), PPI_V5UA, data_flag::complete, DATA_REQUEST)});
  return ipv4({127, 0, 0, 1}, {127, 0, 0, 1}, ip_protocol::sctp, sctp,
              {uint16_t(tsn), 64, true, false, 0, {}});
}

int open_raw_socket(std::string &error) {
  // IPPROTO_RAW: the header is ours, and the socket receives nothing.
  int fd = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
  if (fd < 0) error = std::string("raw socket: ") + std::strerror(errno);
  return fd;
}

}  // namespace

std::string capture_filter(uint16_t source_port) {
  return "sctp src port " + std::to_string(source_port) + " and dst port " +
         std::to_string(DESTINATION_PORT);
}

bool raw_sockets_permitted(std::string &reason) {
  int fd = open_raw_socket(reason);
  if (fd < 0) return false;
  close(fd);
  return true;
}

Sent send(const Load &load) {
  Sent result;
  const unsigned senders = load.senders ? load.senders : 1;
  std::vector<int> sockets;
  for (unsigned i = 0; i < senders; ++i) {
    int fd = open_raw_socket(result.error);
    if (fd < 0) break;
    sockets.push_back(fd);
  }
  // One socket short fails the whole call: those already open are closed, and the error goes back
  // with a packet count of 0.
  if (sockets.size() < senders) {
    for (int fd : sockets) close(fd);
    return result;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::atomic<uint64_t> sent{0};
  std::atomic<bool> failed{false};
  std::latch built(senders);
  std::string failure;
  std::chrono::steady_clock::time_point start;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (unsigned s = 0; s < senders; ++s) {
    threads.emplace_back([&, s] {
      // Sender s sends packets s, s + senders, ..., built before the clock starts.
      std::vector<Bytes> mine;
      for (uint64_t i = s; i < load.packets; i += senders) mine.push_back(packet(uint32_t(i + 1), load.source_port));
      built.count_down();
      // start is a plain variable. It is written before go is stored and read only after go is
      // seen true, and that order makes the read valid.
      go.wait(false);
      const double per_sender = load.packets_per_second / senders;
      for (std::size_t k = 0; k < mine.size() && !failed.load(std::memory_order_relaxed); ++k) {
        // The pace is checked once in 32 packets against the shared start, so a late sender
        // catches up instead of drifting: at 25000 per second, packet 64 is due after 2.56 ms.
        if (per_sender > 0 && k % 32 == 0)
          std::this_thread::sleep_until(start + std::chrono::duration<double>(double(k) / per_sender));
        const Bytes &bytes = mine[k];
        ssize_t n;
        // The kernel refuses a packet while its queues are full: try it again.
        while ((n = sendto(sockets[s], bytes.data(), bytes.size(), 0,
                           reinterpret_cast<const sockaddr *>(&to), sizeof to)) < 0 && errno == ENOBUFS)
          std::this_thread::yield();
        if (n != ssize_t(bytes.size())) {
          // exchange returns false to the first failing thread alone, so one thread writes the
          // string. The others stop at their next look at the flag.
          if (!failed.exchange(true)) failure = std::string("sendto: ") + std::strerror(errno);
          break;
        }
        sent.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  built.wait();
  start = std::chrono::steady_clock::now();
  go.store(true);
  go.notify_all();
  for (auto &t : threads) t.join();
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (int fd : sockets) close(fd);
  result.packets = sent.load();
  if (failed) result.error = failure;
  return result;
}

uint32_t tsn_of(const uint8_t *frame, uint32_t length, int link_type) {
  std::size_t at = link_type == LINK_ETHERNET ? ETHERNET_HEADER : 0;
  if (length < at + IPV4_HEADER + SCTP_HEADER + 8 || frame[at + 9] != ip_protocol::sctp) return 0;
  // The low four bits of the first IPv4 byte count 32-bit words: 0x45 gives 20 bytes, so behind
  // Ethernet the chunk starts at 14 + 20 + 12 = 46. Options push it further, hence the second
  // length check.
  std::size_t chunk = at + std::size_t(frame[at] & 0x0F) * 4 + SCTP_HEADER;
  if (chunk + 8 > length || frame[chunk] != chunk_type::data) return 0;
  return uint32_t(frame[chunk + 4]) << 24 | uint32_t(frame[chunk + 5]) << 16 |
         uint32_t(frame[chunk + 6]) << 8 | frame[chunk + 7];
}

}  // namespace load_sender
