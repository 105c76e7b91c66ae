// The plug-in loaded as users load it; message entry, layout scan and common
// header; the analyser's bounds contract.
#include <gtest/gtest.h>

#include "harness.h"
#include "registry.h"

using namespace testing_support;

namespace {

struct Decoded {
  model::Packet packet;
  bool ok = false;
  std::string protocol() const { return packet.columns.text[COLUMN_PROTOCOL]; }
  std::string info() const { return packet.columns.text[COLUMN_INFO]; }
};

void decode(Decoded &d, std::string_view payload_hex, bool tree = true) {
  d.ok = decode_payload(d.packet, hex(payload_hex), tree);
}

TEST(Foundation, HeaderOnlyMessageIsStandardWithItsName) {
  Decoded d;
  decode(d, "01 00 09 01 00 00 00 08");
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.protocol(), "V5UA");
  EXPECT_EQ(d.info(), "Data request ");
  EXPECT_EQ(dump_tree(d.packet.root),
            "V5.2-User Adaptation Layer [0+8]\n"
            "    Common Msg-Header (Data request) [0+8]\n"
            "        Version: Release 1 (1) [0+1]\n"
            "        Reserved: 0x00 [1+1]\n"
            "        Message class: V5 Boundary Primitives Transport Message (9) [2+1]\n"
            "        Message type: Data request ( 1 ) [3+1]\n"
            "        Message Type ID: Data request (2305) [3+1]\n"
            "        Message length: 8 [4+4]\n");
}

}  // namespace
