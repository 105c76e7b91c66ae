#include "link_types.h"

#include <pcap/dlt.h>

namespace record {
namespace {

struct Pair {
  int dlt;
  uint32_t link_type;
};

// The DLT_* values that are not their file number, as libpcap defines them
// on this system (DLT_RAW is 12 here, 14 on OpenBSD).
constexpr Pair renumbered[] = {
    {DLT_ATM_RFC1483, 100}, {DLT_RAW, link_type::raw}, {DLT_SLIP_BSDOS, 102},
    {DLT_PPP_BSDOS, 103},
#ifdef DLT_ATM_CLIP
    {DLT_ATM_CLIP, 106},
#endif
#ifdef DLT_PFSYNC
    {DLT_PFSYNC, 246},
#endif
};

}  // namespace

uint32_t link_type_of_dlt(int dlt) {
  for (const Pair &p : renumbered)
    if (p.dlt == dlt) return p.link_type;
  return uint32_t(dlt);
}

int dlt_of_link_type(uint32_t link_type) {
  for (const Pair &p : renumbered)
    if (p.link_type == link_type) return p.dlt;
  return int(link_type);
}

}  // namespace record
