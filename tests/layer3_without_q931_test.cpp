// An analyser that has no "q931" decoder: the plug-in loaded on its own, so
// its hand-off finds no handle and must neither use one nor lose the count.
#include <gtest/gtest.h>

#include "buffer.h"
#include "harness.h"
#include "packet.h"
#include "plugin_loader.h"
#include "registry.h"

using namespace testing_support;

namespace {

TEST(Layer3WithoutQ931, ContentIsCountedButNotDecoded) {
  loader::LoadReport report;
  ASSERT_TRUE(loader::load_plugin_file(V5UA_TEST_PLUGIN_PATH, report));
  ASSERT_EQ(model::registry().find_dissector("q931"), nullptr);

  // Standard "Data request" whose protocol data holds a 5-octet Q.931 message.
  const auto payload = hex("01 00 09 01 00 00 00 24  00 01 00 08 00 00 00 65"
                           "00 05 00 08 00 03 1f f0  00 0e 00 09 08 01 01 05 00 00 00 00");
  model::Packet packet;
  packet.begin(1, model::ItemTree::built);
  host_dissector *v5ua = model::registry().table("sctp.ppi").lookup(6);
  ASSERT_NE(v5ua, nullptr);
  host_buffer *b = model::make_buffer(&packet, payload.data(), int32_t(payload.size()));
  EXPECT_TRUE(model::call_dissector(v5ua, b, &packet.pinfo, packet.root));

  EXPECT_EQ(text_of(find_text(packet.root, "Protocol Data")), "Protocol Data (5 bytes)");
  const host_node *protocol = packet.root->first_child;
  ASSERT_NE(protocol, nullptr);
  EXPECT_EQ(text_of(protocol->last_child), "Protocol Data (5 bytes)")
      << "nothing is added behind the parameter\n" << dump_tree(packet.root);
}

}  // namespace
