// V5.2 layer 3 messages inside V5UA payloads: the header and element walk in
// both layouts, every element group, and the hand-off of other content to the
// analyser's Q.931 decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "tree.h"

using namespace testing_support;

namespace {

using bytes = std::vector<uint8_t>;

// Builds V5UA data requests octet by octet in the standard and draft layouts, decodes them with
// the loaded analyser and plug-in, and compares the resulting item tree with expected text. The
// builders fill in the length fields, and the case tables pair each payload with the items it
// should give. A tree is flattened into one string of names, offsets, lengths and values, so a
// single comparison covers a whole element walk. The later tests cover looked-up texts, decoding
// without a tree, and content that goes to the Q.931 decoder instead. The fixture loads the
// analyser before the first test and holds the packet that successive decodes reuse.
void append(bytes &to, const bytes &more) { to.insert(to.end(), more.begin(), more.end()); }

// High octet first, as the protocol's length and tag fields need. The casts keep the low 16 bits,
// so a value above 65535 would wrap silently.
void append_u16(bytes &to, uint32_t v) {
  to.push_back(uint8_t(v >> 8));
  to.push_back(uint8_t(v));
}

// Writes the size of the whole message, its 8-octet header included, into octets 4 to 7. Call it
// after the last append, since octets added later would not be counted. The message must already
// hold at least 8 octets, because the writes are unchecked.
void set_message_length(bytes &message) {
  const auto n = uint32_t(message.size());
  // The shifts run 24, 16, 8, 0, so the most significant octet lands first: a 36-octet message
  // gets 00 00 00 24.
  for (int i = 0; i < 4; ++i) message[4 + std::size_t(i)] = uint8_t(n >> (24 - 8 * i));
}

// Where the protocol data parameter starts in standard_data_request().
constexpr int32_t STANDARD_PARAMETER_AT = 24;
// Where the layer 3 content starts in draft_data_request().
constexpr int32_t DRAFT_CONTENT_AT = 20;

// A standard-layout "Data request" (interface identifier, DLCI, then the
// protocol data parameter with `value`), padded to 4. The length field counts
// tag, length and value unless one is given.
bytes standard_data_request(std::string_view value_hex, int length_field = -1) {
  // An 8-octet header and two 8-octet parameters make 24 octets, which is what
  // STANDARD_PARAMETER_AT relies on. Changing this prefix means changing that constant too. Octets
  // 4 to 7 stay zero until the length is set at the end.
  bytes m = hex("01 00 09 01 00 00 00 00  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f0");
  const bytes value = hex(value_hex);
  append_u16(m, 14);
  // Taken from the value before padding, so the decoder can tell content from fill: a 7-octet
  // value gives 11 although one zero octet follows it. Any negative argument selects this computed
  // length; zero or more is written as given, even if it contradicts the value.
  append_u16(m, length_field < 0 ? uint32_t(value.size() + 4) : uint32_t(length_field));
  append(m, value);
  while (m.size() % 4) m.push_back(0);
  // Comes after the padding, so the message length includes the fill octets that the parameter's
  // length leaves out. With a 7-octet value that is 24 + 4 + 7 = 35, padded to 36.
  set_message_length(m);
  return m;
}

// A draft-layout "Data request": one tag-1 parameter (interface identifier,
// DLCI with its one bit set, EFA) whose span, the header's length, ends with
// the layer 3 content.
bytes draft_data_request(std::string_view content_hex) {
  // Eight header octets plus twelve of parameter put the content at 20, matching DRAFT_CONTENT_AT.
  // The parameter's own length field stays 4 whatever content follows.
  bytes m = hex("01 00 09 01 00 00 00 00  00 01 00 04 00 00 00 65  00 01 1f f0");
  append(m, hex(content_hex));
  // Here the header's length leaves out the header's own 8 octets, unlike in set_message_length(),
  // so the two must not be swapped. Content of 4 octets makes a 24-octet message with a span of
  // 16. No padding is added, because the span would take it in as content.
  const auto span = uint32_t(m.size() - 8);
  for (int i = 0; i < 4; ++i) m[4 + std::size_t(i)] = uint8_t(span >> (24 - 8 * i));
  return m;
}

// The parent that layer 3 and Q.931 items are expected to hang from. It assumes the protocol's
// item is the first child of the root, and gives null when there is no tree.
const host_node *protocol_item(const model::Packet &p) {
  return p.root ? p.root->first_child : nullptr;
}

// The children of `parent` as "name@offset+length=value", offsets taken from
// `base`, the layer 3 fields without their "v5ua.l3_" prefix.
std::string summarize_children(const host_node *parent, int32_t base) {
  // Stays empty for a null parent or one without children, so a missing item shows up as a text
  // mismatch and not as a crash.
  std::string out;
  for (const host_node *n = parent ? parent->first_child : nullptr; n; n = n->next) {
    std::string name = field_name_of(n);
    // rfind() with position 0 matches just at the start, making this a prefix test; 8 is the
    // length of "v5ua.l3_". A field from elsewhere keeps its full name and so stands out in a
    // mismatch.
    if (name.rfind("v5ua.l3_", 0) == 0) name.erase(0, 8);
    if (!out.empty()) out += ", ";
    // Subtracting the base keeps expectations independent of what precedes the layer 3 view: an
    // item at payload offset 32 with base 24 prints as @8.
    out += name + "@" + std::to_string(n->offset - base) + "+" + std::to_string(n->length);
    switch (n->value_type) {
      case model::ValueType::uinteger:
      case model::ValueType::boolean:
        out += '=';
        out += std::to_string(n->value);
        break;
      case model::ValueType::string:
        out += "=\"";
        // Appended by its stored length, so the text needs no terminating zero and may hold one.
        out.append(reinterpret_cast<const char *>(n->bytes), std::size_t(n->bytes_length));
        out += '"';
        break;
      // Items of other types show their position and length without a value, so a wrong value in
      // one of them would go unnoticed here.
      default:
        break;
    }
  }
  return out;
}

// One payload with the tree it should produce. The strings are compared exactly, so the order of
// items, the separators and the double spaces inside texts all matter.
struct Layer3Case {
  const char *what;
  bytes payload;
  // For the standard layout this is the parameter's tag, so its 4 octets of tag and length put the
  // header at 4 and the first element at 8. For the draft layout it is the content itself, giving
  // 0 and 4.
  int32_t base;                // where the layer 3 view starts in the payload
  const char *header_text;     // the "Layer3 header" item
  const char *header_fields;   // its children, or nullptr to skip
  // A null pointer ends the checks for the case after making sure that no message item follows the
  // header, so the three fields below it are then not looked at.
  const char *message_text;    // the "Layer3 message" item, or nullptr when there is none
  int32_t message_offset;      // its offset and length from base
  int32_t message_length;
  const char *elements;        // its children
  // The expected failure of decode_payload(). A length beyond the end does not decide it alone:
  // the steady signal with length 4 and one octet left is malformed, while the cause with length 5
  // and two octets left is not, as both its items could still be read.
  bool malformed;
};

// Shared by the tree test and the no-tree test, so a row added here is checked in both. In a row's
// hex, the first four octets are the layer 3 header and the elements follow; 48 fb 02 02 has
// address octet 0xfb, shown without its low bit as 125.
std::vector<Layer3Case> layer3_cases() {
  // Short aliases for the rows below. The same signal in both layouts shows the effect: its first
  // element is at 8 from S and at 4 from D.
  const int32_t S = STANDARD_PARAMETER_AT;
  const int32_t D = DRAFT_CONTENT_AT;
  // Some rows expect items that overlap. In 02 01 ff 81 82 the element at 8 has length 1, yet its
  // items also cover the octets at 11 and 12. The walk still resumes at 8 + 2 + 1 = 11, so those
  // two octets appear again as elements of their own. Several items can also share one octet: 0xe5
  // gives suppression indicator 3 from bits 0x60 and pulse duration 5 from bits 0x1f.
  return {
      // The two layouts' offsets.
      {"standard, header only", standard_data_request("48 00 01 00"), S,
       "Layer3 header  Msg Type: Establish",
       "protocol_disc@4+1=72, adress@5+1=0, low_adress@6+1=1, msg_type@7+1=0", nullptr, 0, 0, "",
       false},
      {"draft, header only", draft_data_request("48 00 01 00"), D,
       "Layer3 header  Msg Type: Establish",
       "protocol_disc@0+1=72, adress@1+1=0, low_adress@2+1=1, msg_type@3+1=0", nullptr, 0, 0, "",
       false},
      {"standard, address bits", standard_data_request("48 fb 02 02"), S,
       "Layer3 header  Msg Type: Signal",
       "protocol_disc@4+1=72, adress@5+1=125, low_adress@6+1=2, msg_type@7+1=2", nullptr, 0, 0,
       "", false},
      {"standard, signal with steady signal and line information",
       standard_data_request("48 00 01 02 03 01 85 81"), S, "Layer3 header  Msg Type: Signal",
       nullptr, "Layer3 message  Steady Signal: On hook (loop open)", 8, 4,
       "information_element@8+1=3, steady_signal@10+1=133, information_element@11+1=129, "
       "line_info@11+1=1",
       false},
      {"draft, the same signal", draft_data_request("48 00 01 02 03 01 85 81"), D,
       "Layer3 header  Msg Type: Signal",
       "protocol_disc@0+1=72, adress@1+1=0, low_adress@2+1=1, msg_type@3+1=2",
       "Layer3 message  Steady Signal: On hook (loop open)", 4, 4,
       "information_element@4+1=3, steady_signal@6+1=133, information_element@7+1=129, "
       "line_info@7+1=1",
       false},
      // The value ends before the padding; the padding octet is no element.
      {"standard, padding is not walked", standard_data_request("48 00 01 10 20 01 11"), S,
       "Layer3 header  Msg Type: Port Control", nullptr, "Layer3 message", 8, 3,
       "information_element@8+1=32, control_function_element@10+1=17", false},

      // Message types and the walk.
      {"type 0x0B has no name but is a PSTN message", standard_data_request("48 00 01 0b 93"),
       S, "Layer3 header  Msg Type: Unknown layer3 msg type", nullptr, "Layer3 message", 8, 1,
       "information_element@8+1=147, state@8+1=3", false},
      {"type 0x45 has no element group", standard_data_request("48 00 01 45 03 01 85"), S,
       "Layer3 header  Msg Type: Unknown layer3 msg type", nullptr, "Layer3 message", 8, 3,
       "information_element@8+1=3, information_element@9+1=1, information_element@10+1=133",
       false},
      {"undecoded identifier: its length octet is read as the next identifier",
       standard_data_request("48 00 01 02 05 90 81"), S, "Layer3 header  Msg Type: Signal",
       nullptr, "Layer3 message", 8, 3,
       "information_element@8+1=5, information_element@9+1=144, state@9+1=0, "
       "information_element@10+1=129, line_info@10+1=1",
       false},
      {"length octet past the end ends the walk after the element",
       standard_data_request("48 00 01 0d 13 05 0b 02"), S, "Layer3 header  Msg Type: Status",
       nullptr, "Layer3 message", 8, 4,
       "information_element@8+1=19, cause_type@10+1=11, msg_type@11+1=2", false},
      {"element of length L past the end is malformed",
       standard_data_request("48 00 01 02 03 04 85"), S, "Layer3 header  Msg Type: Signal",
       nullptr, "Layer3 message", 8, 3, "information_element@8+1=3", true},
      {"element shorter than its items shows the next element's octets",
       standard_data_request("48 00 01 02 02 01 ff 81 82"), S, "Layer3 header  Msg Type: Signal",
       nullptr, "Layer3 message", 8, 5,
       "information_element@8+1=2, pulse_type@10+1=255, suppression_indicator@11+1=0, "
       "pulse_duration@11+1=1, ack_request_indicator@12+1=0, number_of_pulses@12+1=2, "
       "information_element@11+1=129, line_info@11+1=1, information_element@12+1=130, "
       "line_info@12+1=2",
       false},

      // PSTN elements.
      {"signal code test at 26/27 and 106/107",
       standard_data_request("48 00 01 0e 10 02 1a 05 10 02 1b 05 10 02 6a 05 10 02 6b 05"), S,
       "Layer3 header  Msg Type: Protocol Parameter", nullptr, "Layer3 message", 8, 16,
       "information_element@8+1=16, steady_signal@10+1=26, duration_type@11+1=5, "
       "information_element@12+1=16, duration_type@15+1=5, "
       "information_element@16+1=16, duration_type@19+1=5, "
       "information_element@20+1=16, pulse_type@22+1=107, duration_type@23+1=5",
       false},
      {"signal code test ignores the top bit; disable autonomous acknowledge",
       standard_data_request("48 00 01 0e 10 02 f9 45 10 02 84 05 10 02 40 05 12 01 9a"), S,
       "Layer3 header  Msg Type: Protocol Parameter", nullptr, "Layer3 message", 8, 15,
       "information_element@8+1=16, pulse_type@10+1=249, duration_type@11+1=5, "
       "information_element@12+1=16, steady_signal@14+1=132, duration_type@15+1=5, "
       "information_element@16+1=16, duration_type@19+1=5, "
       "information_element@20+1=18, steady_signal@22+1=154",
       false},
      {"enable autonomous acknowledge as the last element",
       standard_data_request("48 00 01 0e 11 02 85 84"), S,
       "Layer3 header  Msg Type: Protocol Parameter", nullptr, "Layer3 message", 8, 4,
       "information_element@8+1=17, steady_signal@10+1=133, steady_signal@11+1=132", false},
      {"enable autonomous acknowledge reads on into the next octets",
       standard_data_request("48 00 01 0e 11 02 85 84 e5 a3"), S,
       "Layer3 header  Msg Type: Protocol Parameter", nullptr, "Layer3 message", 8, 6,
       "information_element@8+1=17, steady_signal@10+1=133, steady_signal@11+1=132, "
       "suppression_indicator@12+1=3, pulse_duration@12+1=5, ack_request_indicator@13+1=1, "
       "number_of_pulses@13+1=3, information_element@12+1=229, information_element@13+1=163, "
       "auto_signalling_sequence@13+1=3",
       false},
      {"enable autonomous acknowledge with one octet behind it",
       standard_data_request("48 00 01 0e 11 02 85 84 e5"), S,
       "Layer3 header  Msg Type: Protocol Parameter", nullptr, "Layer3 message", 8, 5,
       "information_element@8+1=17, steady_signal@10+1=133, steady_signal@11+1=132, "
       "suppression_indicator@12+1=3, pulse_duration@12+1=5, information_element@12+1=229",
       false},
      {"two steady signals, one unknown",
       standard_data_request("48 00 01 02 03 01 84 03 01 7f"), S,
       "Layer3 header  Msg Type: Signal", nullptr,
       "Layer3 message  Steady Signal: Off hook (loop closed)  Steady Signal: Unknown Signal", 8,
       6,
       "information_element@8+1=3, steady_signal@10+1=132, information_element@11+1=3, "
       "steady_signal@13+1=127",
       false},
      {"digit signal and cause with diagnostic",
       standard_data_request("48 00 01 0d 04 01 45 13 02 0b 02 13 01 04"), S,
       "Layer3 header  Msg Type: Status", nullptr, "Layer3 message", 8, 10,
       "information_element@8+1=4, digit_ack@10+1=1, digit_info@10+1=5, "
       "information_element@11+1=19, cause_type@13+1=11, msg_type@14+1=2, "
       "information_element@15+1=19, cause_type@17+1=4",
       false},
      {"sequence number, cadenced ringing, resource unavailable",
       standard_data_request("48 00 01 00 00 01 85 01 01 83 14 03 61 62 63"), S,
       "Layer3 header  Msg Type: Establish", nullptr, "Layer3 message", 8, 11,
       "information_element@8+1=0, pstn_sequence_number@10+1=5, information_element@11+1=1, "
       "cad_ringing@13+1=3, information_element@14+1=20, res_unavailable@16+3=\"abc\"",
       false},
      {"PSTN single-octet elements by high nibble",
       standard_data_request("48 00 01 02 80 93 a1 b2 c3 d1 e2 f3"), S,
       "Layer3 header  Msg Type: Signal", nullptr, "Layer3 message", 8, 8,
       "information_element@8+1=128, line_info@8+1=0, information_element@9+1=147, "
       "state@9+1=3, information_element@10+1=161, auto_signalling_sequence@10+1=1, "
       "information_element@11+1=178, sequence_response@11+1=2, information_element@12+1=195, "
       "pulse_notification@12+1=195, information_element@13+1=209, "
       "information_element@14+1=226, information_element@15+1=243",
       false},

      // Control and protection.
      {"control elements; PSTN identifiers are not decoded here",
       standard_data_request("48 00 01 10 20 01 11 21 01 10 22 01 07 23 04 00 01 02 03 e1 f2 93 "
                             "03 01"),
       S, "Layer3 header  Msg Type: Port Control", nullptr, "Layer3 message", 8, 20,
       "information_element@8+1=32, control_function_element@10+1=17, "
       "information_element@11+1=33, control_function@13+1=16, information_element@14+1=34, "
       "variant@16+1=7, information_element@17+1=35, interface_id@19+4=66051, "
       "information_element@23+1=225, performance_grading@23+1=1, "
       "information_element@24+1=242, cp_rejection_cause@24+1=2, "
       "information_element@25+1=147, information_element@26+1=3, information_element@27+1=1",
       false},
      {"protection elements; rejection cause and protocol error are skipped whole",
       standard_data_request("48 00 01 18 51 02 01 10 53 02 01 00 50 01 05 52 01 03"), S,
       "Layer3 header  Msg Type: Switch-Over Request", nullptr, "Layer3 message", 8, 14,
       "information_element@8+1=81, link_id@10+1=1, v5_time_slot@11+1=16, "
       "information_element@12+1=83, information_element@16+1=80, sequence_number@18+1=5, "
       "information_element@19+1=82",
       false},

      // BCC.
      {"BCC elements",
       standard_data_request("48 00 01 20 40 02 05 10 40 02 04 11 41 01 05 42 02 01 25 43 01 02 "
                             "44 01 06 45 01 0b 46 01 03 85"),
       S, "Layer3 header  Msg Type: Allocation", nullptr, "Layer3 message", 8, 28,
       "information_element@8+1=64, pstn_user_port_id@10+1=2, pstn_user_port_id_lower@11+1=16, "
       "information_element@12+1=64, isdn_user_port_id@14+1=1, user_port_id_lower@15+1=8, "
       "information_element@16+1=65, isdn_user_port_ts_num@18+1=5, "
       "information_element@19+1=66, link_id@21+1=1, override@22+1=1, v5_time_slot@22+1=5, "
       "information_element@23+1=67, link_id@25+1=2, information_element@26+1=68, "
       "reject_cause_type@28+1=6, information_element@29+1=69, bcc_protocol_cause@31+1=11, "
       "information_element@32+1=70, connection_incomplete_reason@34+1=3, "
       "information_element@35+1=133",
       false},

      // Link control.
      {"link control function; other identifiers move by one",
       standard_data_request("48 00 01 30 30 01 05 20 01 05"), S,
       "Layer3 header  Msg Type: Link Control", nullptr, "Layer3 message", 8, 6,
       "information_element@8+1=48, link_control_function@10+1=5, information_element@11+1=32, "
       "information_element@12+1=1, information_element@13+1=5",
       false},
  };
}

class Layer3Messages : public ::testing::Test {
 protected:
  // GoogleTest runs this once before the first test of the suite, not before each test, so tests
  // must not rely on a freshly loaded analyser.
  static void SetUpTestSuite() { load_analyser_and_plugin(); }
  // New for each test but reused by every decode within one. The tests therefore look items up
  // again after a decode and copy column texts they want to keep.
  model::Packet packet;
};

TEST_F(Layer3Messages, HeaderAndElementsOfEveryGroup) {
  for (const Layer3Case &c : layer3_cases()) {
    SCOPED_TRACE(c.what);
    // The result is compared without ending the case, because a malformed payload must still show
    // the header and the elements read before the failure.
    const bool ok = decode_payload(packet, c.payload);
    EXPECT_EQ(ok, !c.malformed);
    const host_node *header = find_text(packet.root, "Layer3 header");
    // A failed ASSERT returns from the whole test, so the remaining cases are not run; the trace
    // names the case that stopped it.
    ASSERT_NE(header, nullptr) << dump_tree(packet.root);
    EXPECT_EQ(text_of(header), c.header_text);
    EXPECT_EQ(header->offset - c.base, c.base == STANDARD_PARAMETER_AT ? 4 : 0);
    EXPECT_EQ(header->length, 4);
    EXPECT_EQ(header->parent, protocol_item(packet)) << "layer 3 items go to the message subtree";
    if (c.header_fields) {
      EXPECT_EQ(summarize_children(header, c.base), c.header_fields);
    }

    // The message item is expected as the header's next sibling, not as its child, which also
    // fixes the order of the two.
    const host_node *message = header->next;
    if (!c.message_text) {
      EXPECT_TRUE(message == nullptr || field_name_of(message) == "malformed");
      continue;
    }
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(text_of(message), c.message_text);
    EXPECT_EQ(message->offset - c.base, c.message_offset);
    // Runs from the first element to the end of the value, padding left out: 3 for the row whose
    // 7-octet value is padded to 8.
    EXPECT_EQ(message->length, c.message_length);
    EXPECT_EQ(summarize_children(message, c.base), c.elements);
  }
}

TEST_F(Layer3Messages, LookedUpTextsOfDigitAckAndDiagnostic) {
  // Digit octet 05 has bit 0x40 clear, so the acknowledgement value is 0 and the digit is 5. Two
  // cause elements follow, one with a diagnostic that is a named message type (02) and one with a
  // diagnostic that is not (77).
  decode_payload(packet, standard_data_request("48 00 01 0d 04 01 05 13 02 0b 02 13 02 0b 77"));
  auto ack = find_field(packet.root, "v5ua.l3_digit_ack");
  ASSERT_NE(ack, nullptr);
  EXPECT_EQ(ack->value, 0u);
  EXPECT_EQ(text_of(ack), "Digit ack request indication: No ending acknowledgement requested");

  // The diagnostic uses the same field as the header's message type, so a search for one finds the
  // other as well. The indexes below depend on results coming in tree order.
  auto diagnostics = find_all_fields(packet.root, "v5ua.l3_msg_type");
  ASSERT_EQ(diagnostics.size(), 3u);  // the header's message type, then two diagnostics
  EXPECT_EQ(text_of(diagnostics[1]), "Diagnostic: Signal");
  EXPECT_EQ(text_of(diagnostics[2]), "Diagnostic: unknown");
  EXPECT_EQ(diagnostics[2]->value, 0x77u);

  // Octet 45 is the same digit with bit 0x40 set, which switches the text to the other entry.
  decode_payload(packet, standard_data_request("48 00 01 0d 04 01 45"));
  EXPECT_EQ(text_of(find_field(packet.root, "v5ua.l3_digit_ack")),
            "Digit ack request indication: Ending acknowledgement requested when digit "
            "transmission is finished");
}

TEST_F(Layer3Messages, ValueTablesNameTheElements) {
  decode_payload(packet, standard_data_request("48 00 01 30 30 01 05"));
  // The leading dot marks the top bit as outside the field: the function is the low seven bits,
  // 000 0101, or 5.
  EXPECT_EQ(text_of(find_field(packet.root, "v5ua.l3_link_control_function")),
            ".000 0101 = Link control function: FE303/304 (link block) (0x05)");
  EXPECT_EQ(text_of(find_field(packet.root, "v5ua.l3_information_element")),
            "Layer3 information element: Link control funktion (0x30)");
}

// Reads that decide what follows happen with or without a tree, so the
// summary path ends where the tree path does when a read runs out.
TEST_F(Layer3Messages, WithoutTreeTheColumnsAndReadsAreTheSame) {
  // The results of the two decodes are not compared with each other, because they may differ: the
  // row with an element length past the end fails with a tree and succeeds without one.
  for (const Layer3Case &c : layer3_cases()) {
    SCOPED_TRACE(c.what);
    decode_payload(packet, c.payload, model::ItemTree::built);
    // Copied, not referenced, since the next decode writes into the same packet.
    const std::string info = packet.columns.text[COLUMN_INFO];
    const std::string protocol = packet.columns.text[COLUMN_PROTOCOL];
    decode_payload(packet, c.payload, model::ItemTree::none);
    EXPECT_EQ(packet.columns.text[COLUMN_INFO], info);
    EXPECT_EQ(packet.columns.text[COLUMN_PROTOCOL], protocol);
  }
  // A steady signal element that ends at its length octet: the text lookup
  // reads the missing octet even when no item is made.
  EXPECT_FALSE(decode_payload(packet, standard_data_request("48 00 01 02 03 01"),
                              model::ItemTree::none));
  // The element claims 4 octets with one left. The octet that the text lookup needs, 85, is there,
  // so no read runs out, whereas the same payload is malformed when a tree is built.
  EXPECT_TRUE(decode_payload(packet, standard_data_request("48 00 01 02 03 04 85"),
                             model::ItemTree::none))
      << "items past the end are not checked without a tree";
}

// ---- Hand-off to the analyser's Q.931 decoder -------------------------------

struct HandOffCase {
  const char *what;
  bytes payload;
  const char *parameter_name;  // tag 14 is not in the draft layout's table
  const char *parameter_text;
  // Counted from the start of the payload, unlike the offsets in Layer3Case, and already past the
  // parameter's 4 octets of tag and length.
  int32_t content_offset;  // in the payload
  // May be 0: an empty content is still expected to produce a q931 item.
  int32_t content_length;
};

// Draft layout (a tag-2 parameter first), class 3 so no length override.
bytes draft_with_protocol_data(std::string_view parameter_hex) {
  // Sixteen octets come before the parameter under test, so its content starts at 16 + 4 = 20, the
  // offset used in the draft rows.
  bytes m = hex("01 00 03 01 00 00 00 00  00 02 00 04 56 35 55 41");
  append(m, hex(parameter_hex));
  set_message_length(m);
  return m;
}

std::vector<HandOffCase> hand_off_cases() {
  // 24 + 4 = 28, the first octet after the parameter's tag and length.
  const int32_t value_at = STANDARD_PARAMETER_AT + 4;
  // Fourteen octets; the row that uses them adds 70 02 to reach 16. The first octet is 08 and not
  // the 48 of the layer 3 cases, which is what sends standard-layout content to Q.931.
  const char *setup = "08 01 01 05 04 03 80 90 a3 18 03 a1 83 81";
  // The content length is the length field less 4: 8 gives 4 octets and 4 gives none. A field of 2
  // would give -2 and is expected to count as 0. The one-octet row has a field of 5 and three
  // octets of padding, which must not reach the Q.931 decoder.
  return {
      {"standard, 16-octet Q.931 message", standard_data_request(std::string(setup) + " 70 02"),
       "Protocol Data", "Protocol Data (16 bytes)", value_at, 16},
      {"standard, one octet", standard_data_request("08"), "Protocol Data",
       "Protocol Data (1 byte)", value_at, 1},
      {"draft, a V5.2 discriminator still goes to Q.931",
       draft_with_protocol_data("00 0e 00 08 48 00 01 00"), "Unknown parameter",
       "Unknown parameter (4 bytes)", 20, 4},
      {"draft, length field 4: empty content", draft_with_protocol_data("00 0e 00 04"),
       "Unknown parameter", "Unknown parameter (0 bytes)", 20, 0},
      {"draft, length field below 4 gives no content and no wrap",
       draft_with_protocol_data("00 0e 00 02"), "Unknown parameter",
       "Unknown parameter (0 bytes)", 20, 0},
  };
}

TEST_F(Layer3Messages, OtherContentGoesToQ931WithItsByteCount) {
  for (const HandOffCase &c : hand_off_cases()) {
    SCOPED_TRACE(c.what);
    // Success is required for the empty contents too, so handing over zero octets must not count
    // as a malformed packet.
    EXPECT_TRUE(decode_payload(packet, c.payload)) << dump_tree(packet.root);
    const host_node *parameter = find_text(packet.root, c.parameter_name);
    ASSERT_NE(parameter, nullptr);
    EXPECT_EQ(text_of(parameter), c.parameter_text);
    // Guards against content being decoded twice, and matters most for the draft row that begins
    // with 48 and looks like a layer 3 message.
    EXPECT_EQ(find_text(packet.root, "Layer3 header"), nullptr);

    const host_node *q931 = find_field(packet.root, "q931");
    ASSERT_NE(q931, nullptr);
    // The decoded message sits beside the parameter under the protocol's item, not inside the
    // parameter.
    EXPECT_EQ(q931->parent, protocol_item(packet));
    EXPECT_EQ(q931->offset, c.content_offset);
    EXPECT_EQ(q931->length, c.content_length);
  }
}

// In the standard layout the discriminator sits at offset 4: without a value
// there is nothing to look at, let alone to hand off.
TEST_F(Layer3Messages, StandardProtocolDataWithoutValueIsMalformed) {
  // An empty value gives a length field of 4 and a 28-octet message, so the payload ends exactly
  // where the discriminator would be read.
  EXPECT_FALSE(decode_payload(packet, standard_data_request("")));
  // The bare name without a byte count shows that decoding stopped before the count was added to
  // the text.
  EXPECT_EQ(text_of(find_text(packet.root, "Protocol Data")), "Protocol Data");
  EXPECT_EQ(find_field(packet.root, "q931"), nullptr);
  EXPECT_NE(find_field(packet.root, "malformed"), nullptr);
}

}  // namespace
