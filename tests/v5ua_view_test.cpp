// The one reader of V5UA message values: every reader names a message
// type's layer 3 protocol alike, and a recording of the values reads as the
// tree does.
#include <gtest/gtest.h>

#include <cstdio>

#include "columns.h"
#include "harness.h"
#include "message_rows.h"
#include "registry.h"
#include "stats.h"
#include "v5ua_view.h"

namespace {

using testing_support::Decoded;

// A Data request with a layer 3 message of the given type, address 0x00 0x01.
std::string layer3_payload(uint32_t message_type) {
  char type[4];
  std::snprintf(type, sizeof type, "%02x", message_type);
  return std::string("01 00 09 01 00 00 00 24  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f0"
                     "00 0e 00 0c 48 00 01 ") +
         type + " 03 01 85 81";
}

// The column, the store and -z v5ua,msgs once named these types' protocols
// by three different tables: each border of the groups, and past the last.
TEST(V5uaView, ColumnStoreAndStatisticsNameTheLayer3ProtocolAlike) {
  testing_support::load_analyser_and_plugin();
  const v5ua_view::Reader reader;
  const output::ColumnValues columns;
  const store::MessageFieldIds ids = store::MessageFieldIds::look_up(model::registry());
  struct Case {
    uint32_t type;
    const char *protocol;  // "" for none
    const char *column;
  } cases[] = {
      {0x00, "PSTN", "PSTN Establish port 1"},
      {0x0F, "PSTN", "PSTN 0x0f port 1"},
      {0x10, "Control", "Control Port Control port 1"},
      {0x12, "Control", "Control Common Control"},
      {0x17, "Control", "Control 0x17"},
      {0x18, "Protection", "Protection Switch-Over Request C-channel 1"},
      {0x20, "BCC", "BCC Allocation ref 1"},
      {0x2F, "BCC", "BCC 0x2f ref 1"},
      {0x31, "Link control", "Link Control Ack link 1"},
      {0x3F, "Link control", "Link control 0x3f link 1"},
      {0x40, "", "Layer3 0x40 address 1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.column);
    Decoded d;
    testing_support::decode(d, layer3_payload(c.type));
    int messages = 0;
    reader.for_each_message(v5ua_view::TreeValues(d.packet), [&](const v5ua_view::Message &m) {
      ++messages;
      EXPECT_EQ(m.l3_msg_type(), c.type);
      EXPECT_EQ(v5ua_view::layer3_protocol_name(m.l3_protocol()), c.protocol);
    });
    EXPECT_EQ(messages, 1);

    std::string column;
    columns.append_layer3(d.packet.root, column);
    EXPECT_EQ(column, c.column);

    std::vector<store::MessageRow> rows;
    std::vector<store::FieldOccurrence> occurrences;
    std::vector<int32_t> counts;
    store::message_rows(d.packet, ids, rows, occurrences, counts);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].l3_protocol.value_or(""), c.protocol);

    std::string error;
    std::unique_ptr<stats::Statistic> msgs = stats::make("v5ua,msgs", error);
    ASSERT_TRUE(msgs) << error;
    msgs->add({d.packet, 1, 0, 0, 60, 0});
    const stats::Table by_layer3 = msgs->tables()[1];
    ASSERT_EQ(by_layer3.rows.size(), 1u);
    EXPECT_EQ(by_layer3.at(by_layer3.rows[0], "protocol").text,
              *c.protocol ? c.protocol : "unknown");
  }
}

// A frame of three messages: PSTN over an integer interface, Q.931 over a
// text interface, one without layer 3.
constexpr const char *BUNDLE[] = {
    "01 00 09 01 00 00 00 24  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f0"
    "00 0e 00 0c 48 23 05 02 03 01 85 81",
    "01 00 09 01 00 00 00 38  00 03 00 0c 67 77 2d 61 2d 31 30 30  00 05 00 08 00 81 00 10"
    "00 0e 00 19 08 01 01 05 04 03 80 90 a3 18 03 a1 83 81 70 05 81 31 32 33 34 00 00 00",
    "01 00 03 01 00 00 00 08",
};

// payloads keeps the bytes the tree points into.
void decode_bundle(model::Packet &packet, std::vector<std::vector<uint8_t>> &payloads) {
  packet.begin(1, model::ItemTree::built);
  for (const char *payload : BUNDLE) {
    const std::vector<uint8_t> &bytes = payloads.emplace_back(testing_support::hex(payload));
    host_buffer *b = model::make_buffer(&packet, bytes.data(), int32_t(bytes.size()));
    model::call_dissector(model::registry().table("sctp.ppi").lookup(6), b, &packet.pinfo,
                          packet.root);
  }
}

std::vector<v5ua_view::Message> read_all(const v5ua_view::Reader &reader, const auto &source) {
  std::vector<v5ua_view::Message> out;
  reader.for_each_message(source, [&](const v5ua_view::Message &m) { out.push_back(m); });
  return out;
}

// What a source without a tree records (the wanted fields' values as the
// plug-in adds them, no items) must read as the tree does.
TEST(V5uaView, RecordedValuesReadAsTheTreeDoes) {
  testing_support::load_analyser_and_plugin();
  static const char *const extra[] = {"q931.called_number_digits"};
  const v5ua_view::Reader reader(v5ua_view::EVERY_FIELD, extra);
  model::Packet packet;
  std::vector<std::vector<uint8_t>> payloads;
  payloads.reserve(std::size(BUNDLE));
  decode_bundle(packet, payloads);
  std::vector<v5ua_view::FieldValue> recorded;
  const int32_t v5ua = reader.fields().v5ua;
  v5ua_view::TreeValues(packet).for_each_value(
      v5ua, [&] { recorded.push_back({v5ua}); },
      [&](v5ua_view::FieldValue v) {
        v.node = nullptr;
        recorded.push_back(v);
      });
  const std::vector<v5ua_view::Message> from_tree = read_all(reader, v5ua_view::TreeValues(packet));
  const std::vector<v5ua_view::Message> from_record =
      read_all(reader, v5ua_view::RecordedValues{recorded});
  ASSERT_EQ(from_tree.size(), 3u);
  EXPECT_TRUE(from_tree == from_record);

  const v5ua_view::Message &pstn = from_tree[0];
  EXPECT_EQ(pstn.index, 0);
  EXPECT_EQ(pstn.type_id(), 0x0901u);
  EXPECT_EQ(pstn.interface_id(), 0x65u);
  EXPECT_EQ(pstn.link(), 3u);
  EXPECT_EQ(pstn.channel(), 5u);
  EXPECT_EQ(pstn.efa(), 8176u);  // the class the plug-in gives the address
  EXPECT_EQ(pstn.efa_raw(), 0x1ff0u);
  EXPECT_EQ(pstn.l3_address(), (0x11u << 8) | 5);  // the upper octet's seven bits
  EXPECT_EQ(pstn.l3_protocol(), v5ua_view::Layer3Protocol::pstn);
  EXPECT_TRUE(pstn.is_data());

  const v5ua_view::Message &isdn = from_tree[1];
  EXPECT_EQ(isdn.interface_text(), "gw-a-100");
  EXPECT_EQ(isdn.interface_id(), std::nullopt);
  EXPECT_EQ(isdn.efa(), 8175u);
  EXPECT_EQ(isdn.efa_raw(), 0x10u);
  EXPECT_TRUE(isdn.q931);
  EXPECT_EQ(isdn.q931_msg_type(), 5u);
  EXPECT_EQ(isdn.call_ref(), 1u);
  EXPECT_EQ(isdn.call_ref_flag(), 0u);
  EXPECT_EQ(isdn.l3_protocol(), v5ua_view::Layer3Protocol::isdn);
  EXPECT_EQ(isdn.extra_text(0), "1234");

  const v5ua_view::Message &asp = from_tree[2];
  EXPECT_EQ(asp.type_id(), 0x0301u);
  EXPECT_FALSE(asp.is_data());
  EXPECT_EQ(asp.l3_protocol(), v5ua_view::Layer3Protocol::none);
}

}  // namespace
