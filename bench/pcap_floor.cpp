// The floor of any libpcap-based reader: read every frame of a capture and
// touch every byte of it, nothing more. Prints frames, bytes, a byte sum (so
// the reads cannot be optimised away) and the wall time.
//   pcap_floor FILE
#include <pcap/pcap.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pcap_floor FILE\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  char error[PCAP_ERRBUF_SIZE];
  pcap_t *capture = pcap_open_offline(argv[1], error);
  if (!capture) {
    std::fprintf(stderr, "pcap_floor: %s\n", error);
    return 1;
  }
  uint64_t frames = 0, bytes = 0, sum = 0;
  pcap_pkthdr *header = nullptr;
  const u_char *data = nullptr;
  int status;
  while ((status = pcap_next_ex(capture, &header, &data)) == 1) {
    ++frames;
    bytes += header->caplen;
    for (uint32_t i = 0; i < header->caplen; ++i) sum += data[i];
  }
  if (status == PCAP_ERROR) std::fprintf(stderr, "pcap_floor: %s\n", pcap_geterr(capture));
  pcap_close(capture);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("frames %llu bytes %llu sum %llu seconds %.6f\n",
              static_cast<unsigned long long>(frames), static_cast<unsigned long long>(bytes),
              static_cast<unsigned long long>(sum), seconds);
  return status == PCAP_ERROR ? 1 : 0;
}
