/*
 * Asks libpcap for its interfaces and test-compiles filter expressions.
 */
#include "interfaces.h"

#include <pcap/pcap.h>

namespace input {

std::vector<Interface> capture_interfaces(std::string &error) {
  std::vector<Interface> found;
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  pcap_if_t *all = nullptr;
  if (pcap_findalldevs(&all, errbuf) != 0) {
    error = errbuf;
    return found;
  }
  for (const pcap_if_t *i = all; i; i = i->next)
    found.push_back({i->name, i->description ? i->description : "", (i->flags & PCAP_IF_LOOPBACK) != 0,
                     (i->flags & PCAP_IF_UP) != 0});
  // The names and descriptions were copied into strings, so the list can go.
  pcap_freealldevs(all);
  return found;
}

bool is_capture_filter(const std::string &expression) {
  // Compiling needs a handle for link type and snapshot length; a dead one supplies both without
  // opening an interface.
  pcap_t *dead = pcap_open_dead(DLT_EN10MB, 262144);
  if (!dead) return false;
  bpf_program program{};
  const bool ok = pcap_compile(dead, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) == 0;
  if (ok) pcap_freecode(&program);
  pcap_close(dead);
  return ok;
}

}  // namespace input
