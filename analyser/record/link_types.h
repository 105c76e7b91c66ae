// Link types as the pcap and pcapng file formats number them (LINKTYPE_*),
// which is what frame.link_type shows and -w writes. libpcap hands a file's
// link type over as its own DLT_* number, which differs for a few (raw IP:
// 101 in a file, DLT_RAW 12 on Linux).
#pragma once

#include <cstdint>

namespace record {

namespace link_type {
constexpr uint32_t null = 0, ethernet = 1, raw = 101, loop = 108, linux_sll = 113, ipv4 = 228,
                   ipv6 = 229, linux_sll2 = 276;
}

// The file formats' number for a libpcap DLT_* value, and back (the numbers
// that are the same both ways pass unchanged).
uint32_t link_type_of_dlt(int dlt);
int dlt_of_link_type(uint32_t link_type);

}  // namespace record
