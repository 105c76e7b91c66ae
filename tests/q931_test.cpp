// The analyser's own Q.931 decoder, called as the V5UA plug-in calls it:
// through the registered "q931" handle on a buffer holding one message, with
// the V5UA text already in the info column.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "registry.h"
#include "service_table.h"

using namespace testing_support;

namespace {

// Feeds hand-written hex messages to the registered "q931" decoder and compares the resulting item
// tree, info column and return value with expected text. decode() fills a Q931Decode, whose
// accessors then walk the tree, so it has to run before they are used. Tables of cases drive the
// parametrised suites for the call flow, single elements and broken messages, while plain tests
// cover the header, the info column and codeset shifts. The last tests enter through the host's
// service table and through a complete V5UA payload, to check offsets and nesting in the caller's
// tree.
struct Q931Decode {
  // Owns the octets handed to make_buffer() and is declared before the packet, so it is destroyed
  // after it. Keep that order, and keep the vector unchanged while the tree is still being read.
  std::vector<uint8_t> bytes;
  model::Packet packet;
  // Result of call_dissector(). It starts as false, so a test that forgets to call decode() fails
  // on EXPECT_TRUE(d.ok).
  bool ok = false;

  std::string info() const { return packet.columns.text[COLUMN_INFO]; }
  // Takes the first child of the root, which fits because decode() runs a single decoder on a
  // freshly begun packet. In the tests that nest the message in a caller's tree the item has to be
  // searched for with find_field() instead.
  const host_node *protocol_item() const {
    return packet.root ? packet.root->first_child : nullptr;
  }
  const host_node *root() const { return packet.root; }
  // The element items: the children of the protocol item behind the header.
  std::vector<std::string> element_texts() const {
    // An element is recognised by its own first child being the q931.ie_id field. Header items sit
    // at the same level but do not start with that field, so they drop out without a list of names
    // to skip.
    std::vector<std::string> texts;
    const host_node *item = protocol_item();
    // With no protocol item the walk starts at null, and the result is an empty list rather than a
    // crash.
    for (const host_node *c = item ? item->first_child : nullptr; c; c = c->next)
      if (c->first_child && field_name_of(c->first_child) == "q931.ie_id")
        texts.push_back(text_of(c));
    return texts;
  }
  const host_node *last_child_of_protocol_item() const {
    return protocol_item() ? protocol_item()->last_child : nullptr;
  }
  // Looks at the last child alone, so a mark with further items behind it counts as not marked.
  // That makes the position of the mark part of what the tests check.
  bool marked_malformed() const {
    const host_node *last = last_child_of_protocol_item();
    return field_name_of(last) == "malformed";
  }
};

// Runs one message through the decoder. The order matters: loading comes first so that the
// registry knows "q931", and the caller's text goes into the info column before the call, because
// the decoder appends to what it finds there. The two defaults give a built tree and a column that
// already ends in a blank.
void decode(Q931Decode &d, std::string_view message_hex,
            model::ItemTree tree = model::ItemTree::built,
            std::string_view info_before = "Data request ") {
  load_analyser_and_plugin();
  d.bytes = hex(message_hex);
  d.packet.begin(1, tree);
  d.packet.columns.text[COLUMN_INFO] = info_before;
  host_buffer *b = model::make_buffer(&d.packet, d.bytes.data(), int32_t(d.bytes.size()));
  d.ok = model::call_dissector(model::registry().find_dissector("q931"), b, &d.packet.pinfo,
                               d.packet.root);
}

// Gives a readable placeholder when the field is absent, so that a table row can also demand
// absence: the row for a calling number without octet 3a expects "<no q931.presentation>". Where a
// field occurs several times the first one is compared, as with the channels 1 and 2 of the
// two-channel case.
std::string text_of_field(const Q931Decode &d, std::string_view filter_name) {
  const host_node *n = find_field(d.root(), filter_name);
  return n ? text_of(n) : "<no " + std::string(filter_name) + ">";
}

// ---- Registration -----------------------------------------------------------

TEST(Q931Registration, DecoderAndTheFieldsOtherWorkReliesOn) {
  // Has to come before the lookups below, which read what loading has registered.
  load_analyser_and_plugin();
  const model::Registry &reg = model::registry();
  host_dissector *handle = reg.find_dissector("q931");
  ASSERT_NE(handle, nullptr);
  int32_t protocol = reg.find_field("q931");
  // A negative id means that the name is not registered. The test must stop here, since the id is
  // used as an index into the registry on the next line.
  ASSERT_GE(protocol, 0);
  EXPECT_TRUE(reg.field(protocol).is_protocol);
  EXPECT_EQ(handle->protocol, protocol);
  // Filter names are looked up as strings, so renaming one in the decoder shows up here as a
  // failure that names the missing field.
  for (const char *name :
       {"q931.disc", "q931.call_ref_len", "q931.call_ref_flag", "q931.call_ref",
        "q931.message_type", "q931.ie_id", "q931.ie_length", "q931.codeset", "q931.cause_value",
        "q931.cause_location", "q931.channel_number", "q931.bearer_itc",
        "q931.called_number_digits", "q931.calling_number_digits", "q931.connected_number_digits",
        "q931.display_text", "q931.keypad_text"}) {
    SCOPED_TRACE(name);
    int32_t id = reg.find_field(name);
    ASSERT_GE(id, 0);
    // Ties the field to the q931 protocol itself; a field of the same name registered under
    // another protocol would fail.
    EXPECT_EQ(reg.field(id).protocol, protocol);
  }
  // The flag kind and the two value tables are checked apart from the names, because a field can
  // be registered under the right name and still lack the table that turns its number into text.
  EXPECT_EQ(reg.field(reg.find_field("q931.call_ref_flag")).kind, FIELD_FLAG);
  EXPECT_NE(reg.field(reg.find_field("q931.message_type")).values, nullptr);
  EXPECT_NE(reg.field(reg.find_field("q931.cause_value")).values, nullptr);
}

// ---- The common call flow ------------------------------------------------------

struct FlowCase {
  // Serves three purposes: the name of the generated test, the text expected behind "Data request
  // " in the info column, and the name inside the message type item. It must therefore be spelled
  // exactly as the decoder writes it.
  const char *name;
  const char *hex;
  uint32_t message_type;
  // The top bit of the call reference octet: 01 gives false and 81 gives true, while the reference
  // value is 1 in both.
  bool flag;
  // Texts in message order. The comparison is between whole vectors, so an extra, missing or
  // swapped element fails the case.
  std::vector<std::string> elements;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of a byte dump. It has to stay in the same namespace as FlowCase.
void PrintTo(const FlowCase &c, std::ostream *os) { *os << c.name; }

class CallFlow : public ::testing::TestWithParam<FlowCase> {};

// Checks the header, the summary and the element list of one ordinary message. The call reference
// length and value are fixed in the expectations, so a new FlowCase has to start with 08 01
// followed by 01 or 81.
TEST_P(CallFlow, HeaderSummaryAndElements) {
  const FlowCase &c = GetParam();
  Q931Decode d;
  decode(d, c.hex);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.info(), std::string("Data request ") + c.name);
  ASSERT_NE(d.protocol_item(), nullptr);
  EXPECT_EQ(field_name_of(d.protocol_item()), "q931");
  // The protocol item has to cover the whole message, not just the header.
  EXPECT_EQ(d.protocol_item()->length, int32_t(d.bytes.size()));
  EXPECT_EQ(text_of_field(d, "q931.disc"), "Protocol discriminator: Q.931 (0x08)");
  EXPECT_EQ(text_of_field(d, "q931.call_ref_len"), ".... 0001 = Call reference value length: 1");
  EXPECT_EQ(find_field(d.root(), "q931.call_ref_flag")->value, c.flag ? 1u : 0u);
  // The value is 1 for the octet 81 as well, which shows that the flag bit is masked off before
  // the value is stored.
  EXPECT_EQ(find_field(d.root(), "q931.call_ref")->value, 1u);
  // The longest text, "Message type: CONNECT ACKNOWLEDGE (0x0f)", takes 40 characters and fits. A
  // name long enough to be cut by snprintf would make the comparison below fail.
  char message_type[64];
  std::snprintf(message_type, sizeof message_type, "Message type: %s (0x%02x)", c.name,
                c.message_type);
  EXPECT_EQ(text_of_field(d, "q931.message_type"), message_type);
  EXPECT_EQ(d.element_texts(), c.elements);
  EXPECT_EQ(find_field(d.root(), "malformed"), nullptr);
}

// In SETUP, a1 is an element of a single octet, and the others carry a length: 18 01 89 is a
// channel identification with one content octet. 6c 06 21 80 35 36 37 38 has two octets of number
// attributes before the digits '5678', whereas 70 05 81 31 32 33 34 has one before '1234'. In
// CONNECT the date octets 18 03 0f 0c 1e are plain binary: 24, 3, 15, 12 and 30, shown as 24-03-15
// 12:30. CONNECT ACKNOWLEDGE and RELEASE COMPLETE end after the header and expect an empty list.
INSTANTIATE_TEST_SUITE_P(
    Q931, CallFlow,
    ::testing::Values(
        FlowCase{
            "SETUP",
            "08 01 01 05 a1 04 03 80 90 a3 18 01 89 6c 06 21 80 35 36 37 38"
            " 70 05 81 31 32 33 34",
            0x05,
            false,
            {"Sending complete", "Bearer capability: Speech", "Channel identification: B1 channel",
             "Calling party number: '5678'", "Called party number: '1234'"}},
        FlowCase{"CALL PROCEEDING",
                 "08 01 81 02 18 01 89",
                 0x02,
                 true,
                 {"Channel identification: B1 channel"}},
        FlowCase{"ALERTING",
                 "08 01 81 01 1e 02 82 88",
                 0x01,
                 true,
                 {"Progress indicator: In-band information or an appropriate pattern is now "
                  "available (8)"}},
        FlowCase{"CONNECT",
                 "08 01 81 07 29 05 18 03 0f 0c 1e 4c 06 01 83 31 32 33 34",
                 0x07,
                 true,
                 {"Date/time: 24-03-15 12:30", "Connected number: '1234'"}},
        FlowCase{"CONNECT ACKNOWLEDGE", "08 01 01 0f", 0x0f, false, {}},
        FlowCase{"DISCONNECT",
                 "08 01 81 45 08 02 82 90 1e 02 82 88",
                 0x45,
                 true,
                 {"Cause: Normal call clearing (16)",
                  "Progress indicator: In-band information or an appropriate pattern is now "
                  "available (8)"}},
        FlowCase{"RELEASE",
                 "08 01 01 4d 08 02 80 90",
                 0x4d,
                 false,
                 {"Cause: Normal call clearing (16)"}},
        FlowCase{"RELEASE COMPLETE", "08 01 81 5a", 0x5a, true, {}}),
    [](const auto &test_info) {
      // GoogleTest accepts letters, digits and underscores in the name of a parametrised test, so
      // "CALL PROCEEDING" becomes CALL_PROCEEDING. The names must also stay distinct after the
      // replacement.
      std::string name = test_info.param.name;
      for (char &ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

// ---- Elements decoded in full ------------------------------------------------

struct ElementCase {
  const char *what;
  const char *hex;                                           // a whole message
  // Just the fields listed are compared; others in the tree go unnoticed. A field that must be
  // missing is listed with the placeholder text of text_of_field().
  std::vector<std::pair<const char *, const char *>> items;  // filter name, item text
};

void PrintTo(const ElementCase &c, std::ostream *os) { *os << c.what; }

class Elements : public ::testing::TestWithParam<ElementCase> {};

// Compares complete item texts, including the bit pattern in front, so a wrong mask or shift fails
// even when the decoded name happens to be right.
TEST_P(Elements, FieldsReadFromTheOctetLayout) {
  const ElementCase &c = GetParam();
  Q931Decode d;
  decode(d, c.hex);
  EXPECT_TRUE(d.ok) << dump_texts(d.root());
  for (const auto &[filter, text] : c.items) {
    SCOPED_TRACE(filter);
    EXPECT_EQ(text_of_field(d, filter), text);
  }
}

// The top bit of an octet tells whether its group goes on. In the V.110 case 21 is layer 1,
// protocol 1, with that bit clear, so 48, 40, 3b and c0 follow as octets 5a to 5d; c0 has it set,
// and c2 is then read as layer 2. Octet 3b is 0 01 11 011: stop bits 1, data bits 3, parity 3.
// Likewise 21 a3 in a calling number brings presentation and screening, but 91 ends the group at
// once and the digits "99" follow directly.
INSTANTIATE_TEST_SUITE_P(
    Q931, Elements,
    ::testing::Values(
        ElementCase{"bearer capability, speech A-law",
                    "08 01 01 05 04 03 80 90 a3",
                    {{"q931.ie_id", "Information element: Bearer capability (0x04)"},
                     {"q931.ie_length", "Length: 3"},
                     {"q931.coding_standard",
                      ".00. .... = Coding standard: ITU-T standardized "
                      "coding (0)"},
                     {"q931.bearer_itc",
                      "...0 0000 = Information transfer capability: Speech "
                      "(0x00)"},
                     {"q931.transfer_mode", ".00. .... = Transfer mode: Circuit mode (0)"},
                     {"q931.transfer_rate",
                      "...1 0000 = Information transfer rate: 64 kbit/s "
                      "(0x10)"},
                     {"q931.layer_ident", ".01. .... = Layer identification: Layer 1 (1)"},
                     {"q931.layer1_protocol",
                      "...0 0011 = User information layer 1 protocol: "
                      "G.711 A-law (0x03)"}}},
        ElementCase{"bearer capability, V.110 with octets 5a to 5d and layer 2",
                    "08 01 01 05 04 08 88 90 21 48 40 3b c0 c2",
                    {{"q931.bearer_itc",
                      "...0 1000 = Information transfer capability: "
                      "Unrestricted digital information (0x08)"},
                     {"q931.layer1_protocol",
                      "...0 0001 = User information layer 1 protocol: "
                      "V.110/I.460/X.30 rate adaption (0x01)"},
                     {"q931.sync_async",
                      ".1.. .... = Synchronous/asynchronous: Asynchronous "
                      "data (1)"},
                     {"q931.negotiation",
                      "..0. .... = Negotiation: In-band negotiation not "
                      "possible (0)"},
                     {"q931.user_rate", "...0 1000 = User rate: 9.6 kbit/s (0x08)"},
                     {"q931.intermediate_rate", ".10. .... = Intermediate rate: 16 kbit/s (2)"},
                     {"q931.nic_tx",
                      "...0 .... = Network independent clock on transmission: "
                      "False"},
                     {"q931.stop_bits", ".01. .... = Number of stop bits: 1 bit (1)"},
                     {"q931.data_bits", "...1 1... = Number of data bits: 8 bits (3)"},
                     {"q931.parity", ".... .011 = Parity: None (3)"},
                     {"q931.duplex", ".1.. .... = Mode: Full duplex (1)"},
                     {"q931.modem_type", "..00 0000 = Modem type: 0x00"},
                     {"q931.layer2_protocol",
                      "...0 0010 = User information layer 2 protocol: "
                      "Q.921/I.441 (0x02)"}}},
        ElementCase{"bearer capability, multirate with octet 4.1",
                    "08 01 01 05 04 03 88 18 86",
                    {{"q931.transfer_rate",
                      "...1 1000 = Information transfer rate: Multirate "
                      "(64 kbit/s base rate) (0x18)"},
                     {"q931.rate_multiplier", ".000 0110 = Rate multiplier: 6"}}},
        ElementCase{"cause with recommendation and diagnostics",
                    "08 01 81 5a 08 04 02 80 a2 18",
                    {{"q931.cause_location",
                      ".... 0010 = Location: Public network serving the "
                      "local user (0x02)"},
                     {"q931.cause_recommendation", ".000 0000 = Recommendation: Q.931 (0x00)"},
                     {"q931.cause_class", ".010 .... = Cause class: Resource unavailable (2)"},
                     {"q931.cause_value",
                      ".010 0010 = Cause value: No circuit/channel available "
                      "(34)"},
                     {"q931.cause_diagnostics", "Diagnostics: 18"}}},
        ElementCase{"cause beyond an interworking point",
                    "08 01 81 5a 08 02 8a 9f",
                    {{"q931.cause_location",
                      ".... 1010 = Location: Network beyond interworking "
                      "point (0x0a)"},
                     {"q931.cause_value", ".001 1111 = Cause value: Normal, unspecified (31)"}}},
        ElementCase{"channel identification, basic interface, exclusive B2",
                    "08 01 01 05 18 01 8a",
                    {{"q931.interface_type", "..0. .... = Interface type: Basic interface (0)"},
                     {"q931.preferred_exclusive",
                      ".... 1... = Preferred/exclusive: Exclusive; "
                      "only the indicated channel is acceptable (1)"},
                     {"q931.d_channel", ".... .0.. = D-channel indicator: False"},
                     {"q931.channel_selection_basic",
                      ".... ..10 = Information channel "
                      "selection: B2 channel (2)"}}},
        ElementCase{"channel identification, primary rate, explicit interface, channel 10",
                    "08 01 01 05 18 04 e9 81 83 8a",
                    {{"q931.interface_id_present",
                      ".1.. .... = Interface identifier present: "
                      "Interface explicitly identified in the "
                      "following octets (1)"},
                     {"q931.interface_id", ".000 0001 = Interface identifier: 1"},
                     {"q931.number_or_map",
                      "...0 .... = Number/map: Channel indicated by the "
                      "number in the following octet (0)"},
                     {"q931.channel_type", ".... 0011 = Channel type: B-channel units (0x03)"},
                     {"q931.channel_number", ".000 1010 = Channel number: 10"}}},
        ElementCase{"channel identification, primary rate, two channels",
                    "08 01 01 05 18 04 a9 83 01 82",
                    {{"q931.channel_selection_primary",
                      ".... ..01 = Information channel "
                      "selection: As indicated in the "
                      "following octets (1)"},
                     {"q931.channel_number", ".000 0001 = Channel number: 1"}}},
        ElementCase{"call state in a STATUS",
                    "08 01 81 7d 08 02 80 9e 14 01 4a",
                    {{"q931.call_state_coding",
                      "01.. .... = Coding standard: ISO/IEC standard "
                      "(1)"},
                     {"q931.call_state", "..00 1010 = Call state: Active (10)"},
                     {"q931.cause_value",
                      ".001 1110 = Cause value: Response to STATUS ENQUIRY "
                      "(30)"}}},
        ElementCase{"progress indicator",
                    "08 01 81 03 1e 02 82 82",
                    {{"q931.progress_location",
                      ".... 0010 = Location: Public network serving "
                      "the local user (0x02)"},
                     {"q931.progress_description",
                      ".000 0010 = Progress description: "
                      "Destination address is non-ISDN (2)"}}},
        ElementCase{"display and keypad facility",
                    "08 01 01 7b 28 05 48 61 6c 6c 6f 2c 02 2a 31",
                    {{"q931.display_text", "Display information: Hallo"},
                     {"q931.keypad_text", "Keypad facility: *1"}}},
        ElementCase{"called party number",
                    "08 01 01 05 70 05 81 31 32 33 34",
                    {{"q931.numbering_type", ".000 .... = Type of number: Unknown (0)"},
                     {"q931.numbering_plan",
                      ".... 0001 = Numbering plan identification: "
                      "ISDN/telephony numbering plan (E.164) (1)"},
                     {"q931.called_number_digits", "Called party number digits: 1234"}}},
        ElementCase{"calling party number with presentation restricted",
                    "08 01 01 05 6c 06 21 a3 35 36 37 38",
                    {{"q931.numbering_type", ".010 .... = Type of number: National number (2)"},
                     {"q931.presentation",
                      ".01. .... = Presentation indicator: Presentation "
                      "restricted (1)"},
                     {"q931.screening", ".... ..11 = Screening indicator: Network provided (3)"},
                     {"q931.calling_number_digits", "Calling party number digits: 5678"}}},
        ElementCase{"calling party number without octet 3a",
                    "08 01 01 05 6c 03 91 39 39",
                    {{"q931.numbering_type",
                      ".001 .... = Type of number: International number "
                      "(1)"},
                     {"q931.presentation", "<no q931.presentation>"},
                     {"q931.calling_number_digits", "Calling party number digits: 99"}}},
        ElementCase{"connected number",
                    "08 01 81 07 4c 06 01 83 31 32 33 34",
                    {{"q931.screening", ".... ..11 = Screening indicator: Network provided (3)"},
                     {"q931.connected_number_digits", "Connected number digits: 1234"}}},
        ElementCase{"restart indicator with the global call reference",
                    "08 01 00 46 79 01 87",
                    {{"q931.call_ref", "Call reference value: 0x00000000"},
                     {"q931.restart_class", ".... .111 = Restart class: All interfaces (7)"}}},
        ElementCase{"date/time with seconds",
                    "08 01 81 07 29 06 18 0c 1f 17 3b 3a",
                    {{"q931.date_year", "Year: 24"},
                     {"q931.date_month", "Month: 12"},
                     {"q931.date_day", "Day: 31"},
                     {"q931.date_hour", "Hour: 23"},
                     {"q931.date_minute", "Minute: 59"},
                     {"q931.date_second", "Second: 58"}}},
        ElementCase{"congestion level and repeat indicator",
                    "08 01 01 79 bf d2 04 03 80 90 a3 04 03 90 90 a3",
                    {{"q931.congestion_level",
                      ".... 1111 = Congestion level: Receiver not ready "
                      "(0x0f)"},
                     {"q931.repeat_indicator",
                      ".... 0010 = Repeat indication: Prioritized list "
                      "for selecting one possibility (0x02)"}}}),
    [](const auto &test_info) { return "case" + std::to_string(test_info.index); });

// ---- Header ---------------------------------------------------------------------

TEST(Q931Header, CallReferenceLengths) {
  // Covers reference lengths of two, none and one octet. With 80 05 the top bit is the flag and
  // the value is 5; 7f ff has the flag clear and gives 0x7fff. With length 0 the message type 75
  // follows the length octet directly and no value item is expected. The last row shows that an
  // unknown message type is named by its number and is not an error.
  struct Case {
    const char *hex;
    const char *call_ref;
    bool flag;
    const char *info;
  } cases[] = {
      {"08 02 80 05 05", "Call reference value: 0x00000005", true, "Data request SETUP"},
      {"08 02 7f ff 4d", "Call reference value: 0x00007fff", false, "Data request RELEASE"},
      {"08 00 75", "<no q931.call_ref>", false, "Data request STATUS ENQUIRY"},
      {"08 01 01 7f", "Call reference value: 0x00000001", false,
       "Data request Unknown message type 0x7f"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hex);
    Q931Decode d;
    decode(d, c.hex);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(text_of_field(d, "q931.call_ref"), c.call_ref);
    const host_node *flag = find_field(d.root(), "q931.call_ref_flag");
    // A message without a call reference may have no flag item, so the value is compared when
    // there is one.
    if (flag) {
      EXPECT_EQ(flag->value, c.flag ? 1u : 0u);
    }
    EXPECT_EQ(d.info(), c.info);
  }
  Q931Decode dummy;
  // Decoded again by itself to check the label that stands in place of the value when the length
  // is 0.
  decode(dummy, "08 00 75");
  EXPECT_NE(find_text(dummy.root(), "Dummy call reference"), nullptr);
  Q931Decode longer;  // more than fits the field: shown octet by octet, flag bit cleared
  decode(longer, "08 05 81 02 03 04 05 05");
  EXPECT_TRUE(longer.ok);
  EXPECT_NE(find_text(longer.root(),
                      "Call reference value: 01 02 03 04 05 (longer than four "
                      "octets)"),
            nullptr);
  // The message type is found behind all five reference octets, so the position has to advance by
  // the announced length even when the value does not fit the field.
  EXPECT_EQ(longer.info(), "Data request SETUP");
}

// The first octet is 00 instead of 08, so the rest is not interpreted: the five octets behind it
// appear as one raw item, there is no message type, and the info column keeps the caller's text.
// This counts as a successful decode, not as a malformed message.
TEST(Q931Header, ContentThatIsNotCallControlIsShownRaw) {
  Q931Decode d;
  decode(d, "00 0e 00 08 41 42");
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(text_of_field(d, "q931.disc"), "Protocol discriminator: Unknown (0x00)");
  EXPECT_EQ(text_of_field(d, "q931.message_body"), "Message content: 0e00084142");
  EXPECT_EQ(find_field(d.root(), "q931.message_type"), nullptr);
  EXPECT_EQ(d.info(), "Data request ");
}

// Message type 00 stops the element walk. Read as elements, 05 04 03 would announce four octets
// with one left and mark the message malformed; instead the three octets are shown raw and the
// decode succeeds.
TEST(Q931Header, EscapeKeepsTheNationalContentRaw) {
  Q931Decode d;
  decode(d, "08 01 01 00 05 04 03");
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.info(), "Data request ESCAPE");
  EXPECT_EQ(text_of_field(d, "q931.message_body"), "Message content: 050403");
  EXPECT_TRUE(d.element_texts().empty());
}

// ---- Info column ----------------------------------------------------------------

TEST(Q931InfoColumn, AppendedBehindTheCallersTextOneBlankApart) {
  // The rows cover a text that already ends in a blank, one that does not, and an empty one: a
  // blank is added in the second case alone. In the last row the column is not writable, and the
  // text must stay as it was.
  struct Case {
    const char *before;
    bool writable;
    const char *after;
  } cases[] = {
      {"Data request ", true, "Data request SETUP"},
      {"Data indication", true, "Data indication SETUP"},
      {"", true, "SETUP"},
      {"Data request ", false, "Data request "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.before);
    Q931Decode d;
    // Set before decode(), because the decoder runs inside that call. This works as long as
    // Packet::begin() leaves the setting alone.
    d.packet.columns.writable[COLUMN_INFO] = c.writable;
    decode(d, "08 01 01 05 a1", model::ItemTree::built, c.before);
    EXPECT_EQ(d.info(), c.after);
  }
}

// The summary and the return value must not depend on the tree: with ItemTree::none the decoder
// still has to reach the message type and walk the cause element, yet create no items.
TEST(Q931InfoColumn, SummaryWithoutATree) {
  Q931Decode d;
  decode(d, "08 01 81 45 08 02 82 90", model::ItemTree::none);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.info(), "Data request DISCONNECT");
  EXPECT_EQ(d.packet.items, 0);
}

// ---- Codesets -----------------------------------------------------------------------

TEST(Q931Shift, LockingAndNonLockingCodesets) {
  // Non-locking to 5 for one element, codeset 0 again, locking to 6, then a
  // non-locking to 5 inside codeset 6.
  Q931Decode d;
  // In a shift octet bit 3 means non-locking and the low three bits are the codeset: 9d is 1001 1
  // 101, non-locking to 5, and 96 is 1001 0 110, locking to 6. So 30 01 ff belongs to codeset 5
  // and 70 03 81 31 32 is back in codeset 0. After 96, 28 01 41 is in codeset 6; the second 9d
  // lends codeset 5 to 31 00, and 32 00 falls back to 6, not to 0.
  decode(d, "08 01 01 05 9d 30 01 ff 70 03 81 31 32 96 28 01 41 9d 31 00 32 00");
  EXPECT_TRUE(d.ok) << dump_texts(d.root());
  EXPECT_EQ(
      d.element_texts(),
      (std::vector<std::string>{"Shift: non-locking to codeset 5", "Codeset 5 information element",
                                "Called party number: '12'", "Shift: locking to codeset 6",
                                "Codeset 6 information element", "Shift: non-locking to codeset 5",
                                "Codeset 5 information element", "Codeset 6 information element"}));
  auto shifts = find_all_fields(d.root(), "q931.shift_type");
  // Stops the test before the vector is indexed if a shift is missing.
  ASSERT_EQ(shifts.size(), 3u);
  EXPECT_EQ(text_of(shifts[0]), ".... 1... = Shift: Non-locking shift (1)");
  EXPECT_EQ(text_of(shifts[1]), ".... 0... = Shift: Locking shift (0)");
  EXPECT_EQ(text_of(find_field(d.root(), "q931.shift_codeset")),
            ".... .101 = New codeset: National information elements (5)");

  // q931.codeset on exactly the elements a shift applies to, in order.
  std::vector<uint32_t> codesets;
  for (const host_node *c : find_all_fields(d.root(), "q931.codeset")) codesets.push_back(c->value);
  // The middle 6 comes from the second 9d itself: that shift stands inside locked codeset 6 and
  // carries its codeset like any other element there. The first 9d and the 96 stand in codeset 0
  // and add nothing to the list.
  EXPECT_EQ(codesets, (std::vector<uint32_t>{5, 6, 6, 5, 6}));
  const host_node *called = find_text(d.root(), "Called party number");
  ASSERT_NE(called, nullptr);
  // The called party number in codeset 0 must carry no codeset item, even though a non-locking
  // shift was used just before it.
  for (const host_node *c = called->first_child; c; c = c->next)
    EXPECT_NE(field_name_of(c), "q931.codeset");
  // The 0x28 of codeset 6 is not the Display of codeset 0.
  EXPECT_EQ(find_field(d.root(), "q931.display_text"), nullptr);
  EXPECT_EQ(text_of_field(d, "q931.codeset"), "Codeset: National information elements (5)");
}

// Fixes the order of the children within an element, which element_texts() also builds on. Because
// 96 locks codeset 6, the later 70 is not decoded as a called party number and gets a codeset item
// in third place.
TEST(Q931Shift, EachElementStartsWithItsIdentifierThenItsLength) {
  Q931Decode d;
  decode(d, "08 01 01 05 a1 96 30 02 01 02 70 03 81 31 32");
  ASSERT_TRUE(d.ok);
  std::vector<std::vector<std::string>> first_children;
  for (const host_node *e = d.protocol_item()->first_child; e; e = e->next) {
    // Skips the header items, which do not start with an identifier.
    if (field_name_of(e->first_child) != "q931.ie_id") continue;
    std::vector<std::string> names;
    // Three names are enough to see the identifier, the length and the codeset; fields behind them
    // are left out of the comparison.
    for (const host_node *c = e->first_child; c && names.size() < 3; c = c->next)
      names.push_back(field_name_of(c));
    first_children.push_back(names);
  }
  EXPECT_EQ(first_children, (std::vector<std::vector<std::string>>{
                                {"q931.ie_id"},
                                {"q931.ie_id", "q931.shift_type", "q931.shift_codeset"},
                                {"q931.ie_id", "q931.ie_length", "q931.codeset"},
                                {"q931.ie_id", "q931.ie_length", "q931.codeset"}}));
  const host_node *sending_complete = d.protocol_item()->first_child;
  while (sending_complete && text_of(sending_complete) != "Sending complete")
    sending_complete = sending_complete->next;
  ASSERT_NE(sending_complete, nullptr);
  // For an element of a single octet the identifier item holds the full octet, top bit included.
  EXPECT_EQ(sending_complete->first_child->value, 0xA1u);
}

// ---- Truncated and over-long elements --------------------------------------------

struct BrokenCase {
  const char *what;
  const char *hex;
  // Expected info text. Where the message breaks off before its type it is just the caller's "Data
  // request ".
  const char *info;
  // Elements that are expected in spite of the damage, with the bracketed remark that the broken
  // one carries in its own text.
  std::vector<std::string> elements;
  const char *mark;  // text of an item that says what is wrong
};

void PrintTo(const BrokenCase &c, std::ostream *os) { *os << c.what; }

class BrokenMessages : public ::testing::TestWithParam<BrokenCase> {};

// A broken message has to return false, keep whatever was decoded, and end with exactly one mark
// as the last child of the protocol item. The protocol item is required even for an empty message.
TEST_P(BrokenMessages, MarkedMalformedWithAClearItem) {
  const BrokenCase &c = GetParam();
  Q931Decode d;
  decode(d, c.hex);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.info(), c.info);
  ASSERT_NE(d.protocol_item(), nullptr);
  EXPECT_TRUE(d.marked_malformed()) << dump_texts(d.root());
  EXPECT_EQ(text_of(d.last_child_of_protocol_item()), "[Malformed Packet: Q.931]");
  EXPECT_EQ(find_all_fields(d.root(), "malformed").size(), 1u);
  EXPECT_EQ(d.element_texts(), c.elements);
  // An empty mark means that there is no separate item to look for. Otherwise part of the text is
  // enough, as in "[Element too short".
  if (*c.mark) {
    EXPECT_NE(find_text(d.root(), c.mark), nullptr) << dump_texts(d.root());
  }
}

// Two kinds of damage are kept apart. If the length cannot be trusted, as with 70 09 and two
// octets left, no next element can be found and the walk ends. If the length is valid but too
// small for the fields, as with 08 01 80, which lacks the cause value, the walk goes on at the
// next element: 1e 02 82 88 is still decoded, and the mark is placed behind it.
INSTANTIATE_TEST_SUITE_P(
    Q931, BrokenMessages,
    ::testing::Values(
        BrokenCase{"length past the end",
                   "08 01 01 05 a1 70 09 81 31",
                   "Data request SETUP",
                   {"Sending complete", "Called party number [length past the end of the message]"},
                   "Length: 9 (only 2 octets follow)"},
        BrokenCase{"length octet missing",
                   "08 01 01 05 04",
                   "Data request SETUP",
                   {"Bearer capability [length octet missing]"},
                   ""},
        BrokenCase{"cause shorter than its value; the walk goes on",
                   "08 01 81 45 08 01 80 1e 02 82 88",
                   "Data request DISCONNECT",
                   {"Cause [too short]",
                    "Progress indicator: In-band information or an appropriate pattern is now "
                    "available (8)"},
                   "[Element too short for its fields: length 1]"},
        BrokenCase{"primary rate channel without its channel octets",
                   "08 01 01 05 18 01 a9",
                   "Data request SETUP",
                   {"Channel identification [too short]"},
                   "[Element too short"},
        BrokenCase{"empty bearer capability",
                   "08 01 01 05 04 00",
                   "Data request SETUP",
                   {"Bearer capability [too short]"},
                   "[Element too short for its fields: length 0]"},
        BrokenCase{"date without its day",
                   "08 01 81 07 29 02 18 03",
                   "Data request CONNECT",
                   {"Date/time [too short]"},
                   ""},
        BrokenCase{"call reference cut short", "08 02 01", "Data request ", {}, ""},
        BrokenCase{"message type missing", "08 01 01", "Data request ", {}, ""},
        BrokenCase{"nothing at all", "", "Data request ", {}, ""}),
    [](const auto &test_info) { return "case" + std::to_string(test_info.index); });

// The call state needs one octet but 14 02 announces two. The second is shown as raw content, the
// decode still succeeds, and 79 01 87 is read correctly because the walk steps on by the announced
// length, not by the octets used.
TEST(Q931Elements, OctetsBehindTheFieldsAreShownNotHidden) {
  Q931Decode d;
  decode(d, "08 01 81 7d 14 02 0a 00 79 01 87");
  EXPECT_TRUE(d.ok);
  EXPECT_NE(find_text(d.root(), "Content: 00 (octets behind the element's fields)"), nullptr)
      << dump_texts(d.root());
  EXPECT_EQ(d.element_texts(),
            (std::vector<std::string>{"Call state: Active", "Restart indicator: All interfaces"}));
}

// Facility and User-user are known by name but not broken down, and 55 is not known at all. Their
// lengths still guide the walk, so none of them makes the message malformed.
TEST(Q931Elements, ElementsWithoutADecoderShowTheirContentRaw) {
  Q931Decode d;
  decode(d, "08 01 01 62 1c 03 91 a1 00 7e 00 55 01 09");
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.info(), "Data request FACILITY");
  EXPECT_EQ(d.element_texts(),
            (std::vector<std::string>{"Facility", "User-user", "Unknown information element"}));
  auto contents = find_all_fields(d.root(), "q931.ie_content");
  ASSERT_EQ(contents.size(), 2u);  // the empty user-user element shows none
  EXPECT_EQ(text_of(contents[0]), "Content: 91a100");
  EXPECT_EQ(text_of(contents[1]), "Content: 09");
}

// ---- Called as the plug-in calls it --------------------------------------------

// The plug-in reaches the decoder through the invoke slot with its message
// subtree: a malformed Q.931 message is marked under the q931 item and the
// caller goes on adding items behind it.
TEST(Q931Invoke, MalformedMessageDoesNotEndTheCallersDecoding) {
  load_analyser_and_plugin();
  const host_service_table &table = services::service_table();
  // The slots hold untyped entries, so the type in the cast must match the signature of the
  // function stored there; the compiler cannot check it.
  auto lookup = reinterpret_cast<lookup_dissector_fn>(table.slot[SLOT_LOOKUP_DISSECTOR]);
  auto invoke = reinterpret_cast<invoke_dissector_fn>(table.slot[SLOT_INVOKE_DISSECTOR]);
  host_dissector *handle = lookup("q931");
  ASSERT_NE(handle, nullptr);

  // A parameter header 00 0e 00 0b, whose length 11 counts its own 4 octets and the 7 of the
  // message, then the message and one octet of padding. Inside the message 70 09 announces nine
  // octets while just 81 is left.
  std::vector<uint8_t> bytes = hex("00 0e 00 0b 08 01 01 05 70 09 81 00");
  model::Packet packet;
  packet.begin(1, model::ItemTree::built);
  packet.columns.text[COLUMN_INFO] = "Data request ";
  host_buffer *whole = model::make_buffer(&packet, bytes.data(), int32_t(bytes.size()));
  host_node *parameter = model::tree_add_label(packet.root, whole, 0, -1, "Protocol Data");
  host_node *subtree = model::item_open_subtree(parameter, 0);
  // Starts behind the 4-octet header and ends before the padding at offset 11, so the decoder
  // cannot read the padding as content.
  host_buffer *message = model::buffer_slice(whole, 4, 7, 7);
  // The invoke slot returns the 7 octets of the message even though it is malformed; the failure
  // shows in the tree and not in the return value.
  EXPECT_EQ(invoke(handle, message, &packet.pinfo, subtree), 7);
  model::tree_add_label(subtree, whole, 11, 1, "after the hand-off");

  EXPECT_EQ(packet.columns.text[COLUMN_INFO], "Data request SETUP");
  const host_node *q931 = find_field(packet.root, "q931");
  ASSERT_NE(q931, nullptr);
  // The decoder must hang its item below the subtree it was given, not below the packet root.
  EXPECT_EQ(q931->parent, subtree);
  EXPECT_EQ(q931->offset, 4);  // positions count in the payload
  EXPECT_EQ(q931->length, 7);
  EXPECT_EQ(field_name_of(q931->last_child), "malformed");
  EXPECT_EQ(text_of(subtree->last_child), "after the hand-off");
  // The length octet is at offset 5 of the message, and 4 + 5 = 9 in the payload.
  EXPECT_EQ(find_field(packet.root, "q931.ie_length")->offset, 9);
}

// A whole V5UA "Data request" whose protocol data holds a Q.931 message.
TEST(Q931Invoke, ThroughTheV5uaDecoder) {
  struct Case {
    const char *q931_hex;
    // The two messages differ in the length octet of the called party number: 05 matches the five
    // octets that follow, 09 goes past the end.
    bool q931_malformed;
  } cases[] = {
      {"08 01 01 05 04 03 80 90 a3 18 03 a1 83 81 70 05 81 31 32 33 34", false},
      {"08 01 01 05 04 03 80 90 a3 18 03 a1 83 81 70 09 81 31 32 33 34", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.q931_hex);
    // The payload has an 8-octet header, two parameters of 8 octets and a 4-octet parameter
    // header, so the Q.931 message starts at 28. The parameter length 0x19 is 4 + 21, and three
    // octets of padding bring the total to 52, the 0x34 in the header. A new case must also be 21
    // octets long, or these lengths no longer agree.
    std::string payload = std::string(
                              "01 00 09 01 00 00 00 34  00 01 00 08 00 00 00 66"
                              "  00 05 00 08 00 81 00 10  00 0e 00 19 ") +
                          c.q931_hex + " 00 00 00";
    model::Packet packet;
    EXPECT_TRUE(decode_payload(packet, hex(payload)));  // the V5UA decoding is not ended
    EXPECT_EQ(packet.columns.text[COLUMN_INFO], "Data request SETUP");
    const host_node *q931 = find_field(packet.root, "q931");
    ASSERT_NE(q931, nullptr);
    EXPECT_EQ(field_name_of(q931->parent), "v5ua");
    EXPECT_EQ(q931->offset, 28);
    // 21 octets, so the three octets of padding stay outside the item.
    EXPECT_EQ(q931->length, 21);
    // The channel identification precedes the damaged element, so it has to be decoded in both
    // cases.
    EXPECT_EQ(text_of(find_field(packet.root, "q931.channel_number")),
              ".000 0001 = Channel number: 1");
    EXPECT_EQ(field_name_of(q931->last_child) == "malformed", c.q931_malformed);
    // One mark at most in the whole tree: the V5UA decoding must not add a second one of its own
    // for the same damage.
    EXPECT_EQ(find_all_fields(packet.root, "malformed").size(), c.q931_malformed ? 1u : 0u);
  }
}

}  // namespace
