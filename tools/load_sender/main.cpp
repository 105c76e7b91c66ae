// send-load PACKETS [PACKETS_PER_SECOND [SENDERS [SOURCE_PORT]]]: sends that
// many V5UA packets to 127.0.0.1 (root), then prints "sent N in S s".
// send-load --filter SOURCE_PORT prints the capture filter for them.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "load_sender.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: send-load PACKETS [PACKETS_PER_SECOND [SENDERS [SOURCE_PORT]]]\n"
                         "       send-load --filter SOURCE_PORT\n");
    return 2;
  }
  if (std::string(argv[1]) == "--filter" && argc == 3) {
    std::printf("%s\n", load_sender::capture_filter(uint16_t(std::strtoul(argv[2], nullptr, 10))).c_str());
    return 0;
  }
  load_sender::Load load;
  load.packets = std::strtoull(argv[1], nullptr, 10);
  if (argc > 2) load.packets_per_second = std::strtod(argv[2], nullptr);
  if (argc > 3) load.senders = unsigned(std::strtoul(argv[3], nullptr, 10));
  if (argc > 4) load.source_port = uint16_t(std::strtoul(argv[4], nullptr, 10));
  load_sender::Sent sent = load_sender::send(load);
  if (!sent.error.empty()) {
    std::fprintf(stderr, "send-load: %s\n", sent.error.c_str());
    return 1;
  }
  std::printf("sent %llu in %.3f s\n", static_cast<unsigned long long>(sent.packets), sent.seconds);
  return 0;
}
