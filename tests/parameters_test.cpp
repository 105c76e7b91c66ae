// Every V5UA parameter in both message layouts: the walk with its lengths,
// padding and clipping, the draft tag-1 sequence, each decoder's fields and
// summaries, and hostile lengths that must end cleanly or as malformed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "harness.h"

using namespace testing_support;

namespace {


// The dump of everything the message subtree holds behind the common header:
// the parameter items (and a malformed item, if any), with positions.
std::string parameters_dump(const Decoded &d) {
  // Works on a shallow copy of the protocol node whose first child is moved on by one, which drops
  // the common header from the dump and leaves the decoded tree untouched. The copy still points
  // at the children in the packet of d, so it must not outlive d. The result is empty when there
  // is no protocol item or it has no children.
  const host_node *protocol = d.protocol_item();
  if (!protocol || !protocol->first_child) return "";
  host_node behind_header = *protocol;
  behind_header.first_child = protocol->first_child->next;
  // dump_tree lists what lies beneath the node it gets, not the node itself, so the parameter
  // items come out unindented and their fields by four spaces.
  return dump_tree(&behind_header);
}

// A decode that broke off has the malformed item as the last child of the protocol item. The
// answer is also false when there is no protocol item, so it tells something about the outcome
// only if a tree was built.
bool ends_malformed(const Decoded &d) {
  const host_node *protocol = d.protocol_item();
  return protocol && protocol->last_child && field_name_of(protocol->last_child) == "malformed";
}

// ---- Whole payloads and the items they must give ------------------------

struct PayloadCase {
  const char *what;
  const char *payload;
  // Also shows which layout the decoder settled on: "V5UA" for the standard one, "V5UA (draft)"
  // for the other.
  const char *protocol_column;
  // One item per line with [offset+length], the offset counted from the first payload byte. The
  // common header takes eight bytes, so the first parameter stands at 8.
  const char *parameters;  // parameters_dump() of the decoded payload
};

// Runs a table of cases, each with a fresh Decoded. The checks are EXPECTs, so a case that fails
// does not keep the later ones from running, and the trace names the case. The count is passed
// separately because the array arrives as a pointer.
void check_payloads(const PayloadCase *cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const PayloadCase &c = cases[i];
    SCOPED_TRACE(c.what);
    Decoded d;
    decode(d, c.payload);
    EXPECT_EQ(d.protocol(), c.protocol_column);
    EXPECT_EQ(parameters_dump(d), c.parameters);
    // The return value and the tree must agree: a malformed item at the end exactly when decode
    // reported failure. This relies on decode building a tree when no third argument is given.
    EXPECT_EQ(d.ok, !ends_malformed(d));
  }
}

// In the standard layout the length field includes the four bytes of tag and length: 7 means three
// value bytes, and the item is rounded up to 8 with one byte of padding. In the draft layout it
// counts the value alone: 5 gives 4 + 5 = 9, rounded up to the 12 in [8+12]. Draft tag 17 is an
// exception and keeps its 8 as it is. Rounding never reaches past the payload: draft message
// length 14 would become 16, but 14 bytes are left, hence [8+14].
const PayloadCase walk_cases[] = {
    {"standard lengths: two 8-byte parameters back to back",
     "01 00 09 0d 00 00 00 18  00 11 00 08 00 00 00 00  00 12 00 08 00 07 00 00", "V5UA",
     "Link status (Link is in operation) [8+8]\n"
     "    Parameter Tag: Link status (0x0011) [8+2]\n"
     "    Parameter length: 8 [10+2]\n"
     "    Link Status: 0x00000000 [12+4]\n"
     "SA-Bit status (Sa7 Bit set to ZERO) [16+8]\n"
     "    Parameter Tag: SA-Bit status (0x0012) [16+2]\n"
     "    Parameter length: 8 [18+2]\n"
     "    BIT ID: Sa7 Bit (0x0007) [20+2]\n"
     "    Bit Value: set to ZERO (0x0000) [22+2]\n"},
    {"length 7 with another parameter behind: padding kept",
     "01 00 00 01 00 00 00 18  00 04 00 07 61 62 63 00  00 11 00 08 00 00 00 02", "V5UA",
     "Info (abc) [8+8]\n"
     "    Parameter Tag: Info (0x0004) [8+2]\n"
     "    Parameter length: 7 [10+2]\n"
     "    Info String: abc [12+3]\n"
     "    Parameter padding: 00 [15+1]\n"
     "Link status (Unknown Link status) [16+8]\n"
     "    Parameter Tag: Link status (0x0011) [16+2]\n"
     "    Parameter length: 8 [18+2]\n"
     "    Link Status: 0x00000002 [20+4]\n"},
    {"last parameter of length 7 with 7 bytes left: padding clipped",
     "01 00 00 01 00 00 00 0f  00 04 00 07 61 62 63", "V5UA",
     "Info (abc) [8+7]\n"
     "    Parameter Tag: Info (0x0004) [8+2]\n"
     "    Parameter length: 7 [10+2]\n"
     "    Info String: abc [12+3]\n"},
    {"unlisted tag 6 with length 4, then 5: value and padding items by count",
     "01 00 03 01 00 00 00 14  00 06 00 04  00 06 00 05 ff 00 00 00", "V5UA",
     "Unknown parameter with tag 6 and 0 bytes value [8+4]\n"
     "    Parameter Tag: Unknown (0x0006) [8+2]\n"
     "    Parameter length: 4 [10+2]\n"
     "Unknown parameter with tag 6 and 1 byte value [12+8]\n"
     "    Parameter Tag: Unknown (0x0006) [12+2]\n"
     "    Parameter length: 5 [14+2]\n"
     "    Parameter value: ff [16+1]\n"
     "    Parameter padding: 000000 [17+3]\n"},
    // The standard layout has no tag 2 of its own; its text then takes the
    // length field as its count and runs past the parameter.
    {"tag 2 in the standard layout: unnamed, decoded as adaptation layer identifier",
     "01 00 03 01 00 00 00 18  00 03 00 08 70 71 72 73  00 02 00 07 61 62 63 00", "V5UA",
     "Text Interface Identifier (0xpqrs) [8+8]\n"
     "    Parameter Tag: Text Interface Identifier (0x0003) [8+2]\n"
     "    Parameter length: 8 [10+2]\n"
     "    Text interface identifier: pqrs [12+4]\n"
     "Unknown parameter [16+8]\n"
     "    Parameter Tag: Unknown (0x0002) [16+2]\n"
     "    Parameter length: 7 [18+2]\n"
     "[Malformed Packet: V5UA] [0+0]\n"},
    {"draft tag 2 length 5: value only counted, 3 bytes of padding",
     "01 00 03 01 00 00 00 14  00 02 00 05 61 62 63 64 65 00 00 00", "V5UA (draft)",
     "ASP Adaption Layer ID (abcde) [8+12]\n"
     "    Parameter Tag: ASP Adaption Layer ID (0x0002) [8+2]\n"
     "    Parameter length: 5 [10+2]\n"
     "    Adaptation Layer ID: abcde [12+5]\n"
     "    Parameter padding: 000000 [17+3]\n"},
    {"draft tags 0, 3 and 17 in class 3: 0 and 3 get 4 more, 17 keeps its length",
     "01 00 03 01 00 00 00 28  00 02 00 04 56 35 55 41  00 00 00 04 de ad be ef"
     "  00 03 00 03 78 79 7a 00  00 11 00 08 00 00 00 00",
     "V5UA (draft)",
     "ASP Adaption Layer ID (V5UA) [8+8]\n"
     "    Parameter Tag: ASP Adaption Layer ID (0x0002) [8+2]\n"
     "    Parameter length: 4 [10+2]\n"
     "    Adaptation Layer ID: V5UA [12+4]\n"
     "Unknown parameter with tag 0 and 0 bytes value [16+8]\n"
     "    Parameter Tag: Unknown (0x0000) [16+2]\n"
     "    Parameter length: 4 [18+2]\n"
     "SCN Protocol Identifier (xyz) [24+8]\n"
     "    Parameter Tag: SCN Protocol Identifier (0x0003) [24+2]\n"
     "    Parameter length: 3 [26+2]\n"
     "    SCN Protocol Identifier: xyz [28+3]\n"
     "    Parameter padding: 00 [31+1]\n"
     "Link status (Link is in operation) [32+8]\n"
     "    Parameter Tag: Link status (0x0011) [32+2]\n"
     "    Parameter length: 8 [34+2]\n"
     "    Link Status: 0x00000000 [36+4]\n"},
    {"draft tag the draft table lacks: unnamed but decoded",
     "01 00 03 01 00 00 00 18  00 02 00 04 56 35 55 41  00 0c 00 08 00 00 00 07",
     "V5UA (draft)",
     "ASP Adaption Layer ID (V5UA) [8+8]\n"
     "    Parameter Tag: ASP Adaption Layer ID (0x0002) [8+2]\n"
     "    Parameter length: 4 [10+2]\n"
     "    Adaptation Layer ID: V5UA [12+4]\n"
     "Unknown parameter (Protocol error) [16+8]\n"
     "    Parameter Tag: Unknown (0x000c) [16+2]\n"
     "    Parameter length: 8 [18+2]\n"
     "    Error code: Protocol error (0x00000007) [20+4]\n"},
    {"draft class 9 type 11: no message-length override, parameters one by one",
     "01 00 09 0b 00 00 00 1c  00 01 00 04 00 00 00 65 00 03 1f f0  00 11 00 08 00 00 00 01",
     "V5UA (draft)",
     "V5UA Interface Identifier (int)  Link: 3  Chnl: 5  (EFA: PSTN Protocol ) [8+12]\n"
     "    Parameter Tag: V5UA Interface Identifier (int) (0x0001) [8+2]\n"
     "    Parameter length: 4 [10+2]\n"
     "    0000 0000 0000 0000 0000 0000 011. .... = Link Identifier: 3 [12+4]\n"
     "    ...0 0101 = Channel Identifier: 5 [15+1]\n"
     "    .... ...0 = Zero bit: False [16+1]\n"
     "    .... ..0. = Spare bit: False [16+1]\n"
     "    0000 00.. = SAPI: 0x00 [16+1]\n"
     "    .... ...1 = One bit: True [17+1]\n"
     "    0000 001. = TEI: 0x01 [17+1]\n"
     "    Envelope function address: PSTN Protocol (8176) [18+2]\n"
     "Link status (Link is not in operation) [20+8]\n"
     "    Parameter Tag: Link status (0x0011) [20+2]\n"
     "    Parameter length: 8 [22+2]\n"
     "    Link Status: 0x00000001 [24+4]\n"},
    // The walk spans the message length; the parameter itself keeps its
    // length field, so the padding item starts there.
    {"draft class 9 type 1 with a first tag 17: padding covers the rest of the view",
     "01 00 09 01 00 00 00 0c  00 11 00 08 00 00 00 00 00 02 00 00", "V5UA (draft)",
     "Link status (Link is in operation) [8+12]\n"
     "    Parameter Tag: Link status (0x0011) [8+2]\n"
     "    Parameter length: 8 [10+2]\n"
     "    Link Status: 0x00000000 [12+4]\n"
     "    Parameter padding: 00020000 [16+4]\n"},
    {"draft message length not a multiple of 4, exactly that many bytes: clipped",
     "01 00 09 09 00 00 00 0e  00 01 00 04 00 00 00 65 00 03 1f f0 aa bb", "V5UA (draft)",
     "V5UA Interface Identifier (int)  Link: 3  Chnl: 5  (EFA: PSTN Protocol ) [8+14]\n"
     "    Parameter Tag: V5UA Interface Identifier (int) (0x0001) [8+2]\n"
     "    Parameter length: 4 [10+2]\n"
     "    0000 0000 0000 0000 0000 0000 011. .... = Link Identifier: 3 [12+4]\n"
     "    ...0 0101 = Channel Identifier: 5 [15+1]\n"
     "    .... ...0 = Zero bit: False [16+1]\n"
     "    .... ..0. = Spare bit: False [16+1]\n"
     "    0000 00.. = SAPI: 0x00 [16+1]\n"
     "    .... ...1 = One bit: True [17+1]\n"
     "    0000 001. = TEI: 0x01 [17+1]\n"
     "    Envelope function address: PSTN Protocol (8176) [18+2]\n"},
};

// The table mixes both layouts on purpose, as the same tag can differ between them in name, length
// and padding. Tag 3, for example, is a text interface identifier in one and an SCN protocol
// identifier in the other.
TEST(ParameterWalk, LengthsPaddingAndDispatchInBothLayouts) {
  check_payloads(walk_cases, std::size(walk_cases));
}

// Layer 3 content belongs to the layer 3 decoder: here only the protocol data
// parameter's own item is checked, which it must not change.
TEST(ParameterWalk, ProtocolDataParameterKeepsItsItem) {
  // The parameter follows the header, the identifier and the DLCI, at 8 + 8 + 8 = 24. Its length
  // field of 11 is rounded up to 12, and the single padding byte lies at 24 + 11 = 35.
  Decoded d;
  decode(d, "01 00 09 01 00 00 00 24  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f0"
            "  00 0e 00 0b 48 00 01 10 20 01 11 00");
  const host_node *protocol_data = find_text(d.packet.root, "Protocol Data");
  ASSERT_NE(protocol_data, nullptr);
  EXPECT_EQ(protocol_data->offset, 24);
  EXPECT_EQ(protocol_data->length, 12);
  // The seven content bytes have no item of their own below the parameter, so the list goes from
  // the length straight to the padding.
  EXPECT_EQ(dump_tree(protocol_data),
            "Parameter Tag: Protocol Data (0x000e) [24+2]\n"
            "Parameter length: 11 [26+2]\n"
            "Parameter padding: 00 [35+1]\n");
}

// ---- The draft tag-1 sequence by message class and type -----------------

// Interface identifier link 3 channel 5, DLCI SAPI 0 TEI 1, EFA 8176.
#define DRAFT_TAG1 "00 01 00 04 00 00 00 65 00 03 1f f0"
// Expected items for DRAFT_TAG1 as the first parameter, which is why the offsets 8 to 18 are
// fixed. Both arguments must be string literals, since they are joined to their neighbours by the
// preprocessor and compiler: summary lands directly behind the closing bracket of the EFA, length
// becomes the item length. The numbers come from the bytes: 0x65 is 011 00101, link 3 and channel
// 5; the second DLCI octet 0x03 is 0000001 and 1, TEI 1 with the one bit set; 0x1ff0 is 8176.
#define DRAFT_TAG1_ITEMS(summary, length)                                               \
  "V5UA Interface Identifier (int)  Link: 3  Chnl: 5  (EFA: PSTN Protocol )" summary   \
  " [8+" length "]\n"                                                                   \
  "    Parameter Tag: V5UA Interface Identifier (int) (0x0001) [8+2]\n"                 \
  "    Parameter length: 4 [10+2]\n"                                                    \
  "    0000 0000 0000 0000 0000 0000 011. .... = Link Identifier: 3 [12+4]\n"           \
  "    ...0 0101 = Channel Identifier: 5 [15+1]\n"                                      \
  "    .... ...0 = Zero bit: False [16+1]\n"                                            \
  "    .... ..0. = Spare bit: False [16+1]\n"                                           \
  "    0000 00.. = SAPI: 0x00 [16+1]\n"                                                 \
  "    .... ...1 = One bit: True [17+1]\n"                                              \
  "    0000 001. = TEI: 0x01 [17+1]\n"                                                  \
  "    Envelope function address: PSTN Protocol (8176) [18+2]\n"

// Here the draft message length counts the bytes behind the common header.
const PayloadCase draft_sequence_cases[] = {
    {"error ending right behind the error code: the code alone, table row 0",
     "01 00 00 00 00 00 00 10  " DRAFT_TAG1 " 00 00 00 00", "V5UA (draft)",
     DRAFT_TAG1_ITEMS("", "16") "    Error code (draft): Invalid TEI (0x00000000) [20+4]\n"},
    {"error with an info string up to the message length",
     "01 00 00 00 00 00 00 14  " DRAFT_TAG1 " 00 00 00 06 41 42 43 44", "V5UA (draft)",
     DRAFT_TAG1_ITEMS("", "20")
     "    Error code (draft): Invalid Adapiotion Layer Identifier (0x00000006) [20+4]\n"
     "    Info String: ABCD [24+4]\n"},
    {"TEI status request ending behind the DLCI: nothing more",
     "01 00 01 01 00 00 00 0c  " DRAFT_TAG1, "V5UA (draft)", DRAFT_TAG1_ITEMS("", "12")},
    {"TEI status indication: status 0 is listed",
     "01 00 01 03 00 00 00 10  " DRAFT_TAG1 " 00 00 00 00", "V5UA (draft)",
     DRAFT_TAG1_ITEMS(" (TEI is in service)", "16")
     "    TEI status: TEI is in service (0x00000000) [20+4]\n"},
    {"TEI status confirmation with an unlisted status",
     "01 00 01 02 00 00 00 10  " DRAFT_TAG1 " 00 00 00 05", "V5UA (draft)",
     DRAFT_TAG1_ITEMS(" (Unknown TEI Status)", "16")
     "    TEI status: Unknown (0x00000005) [20+4]\n"},
    {"release request: reason behind the DLCI, no lookup, no summary",
     "01 00 09 08 00 00 00 10  " DRAFT_TAG1 " 00 00 00 04", "V5UA (draft)",
     DRAFT_TAG1_ITEMS("", "16") "    Release Reason: Unknown (0x00000004) [20+4]\n"},
    {"release indication", "01 00 09 0a 00 00 00 10  " DRAFT_TAG1 " 00 00 00 01",
     "V5UA (draft)",
     DRAFT_TAG1_ITEMS("", "16")
     "    Release Reason: Physical layer alarm generated release (0x00000001) [20+4]\n"},
    {"release confirmation: the sequence ends behind the DLCI",
     "01 00 09 09 00 00 00 10  " DRAFT_TAG1 " 00 00 00 01", "V5UA (draft)",
     DRAFT_TAG1_ITEMS("", "16")},
    {"data request whose content is not V5.2 layer 3: not decoded",
     "01 00 09 01 00 00 00 10  " DRAFT_TAG1 " 08 01 01 05", "V5UA (draft)",
     DRAFT_TAG1_ITEMS("", "16")},
    // A content size of 0 must not read the octet that is not there.
    {"data indication without content", "01 00 09 02 00 00 00 0c  " DRAFT_TAG1, "V5UA (draft)",
     DRAFT_TAG1_ITEMS("", "12")},
    {"class 0 other than the error: nothing behind the DLCI",
     "01 00 00 01 00 00 00 10  " DRAFT_TAG1 " 00 00 00 01", "V5UA (draft)",
     DRAFT_TAG1_ITEMS("", "16")},
};

// Each payload begins with the same twelve bytes, so what differs is how class and type treat the
// bytes from offset 20 on. Message length 16 leaves four of them: an error code for class 0 type
// 0, a TEI status for class 1 types 2 and 3, a release reason for class 9 types 8 and 10. Release
// confirmation and the other class 0 message carry four such bytes as well and must show no item
// for them. A type sent down the wrong branch appears as an extra or absent [20+4] line.
TEST(DraftTag1Sequence, ByMessageClassAndType) {
  check_payloads(draft_sequence_cases, std::size(draft_sequence_cases));
}

// The counterpart of the data request in the table above: here the content starts with 0x48 rather
// than 0x08 and is taken as layer 3. Whatever that decoding adds, the identifier item must stay as
// it was.
TEST(DraftTag1Sequence, DataRequestKeepsTheIdentifierItemForLayer3Content) {
  Decoded d;
  decode(d, "01 00 09 01 00 00 00 14  " DRAFT_TAG1 " 48 00 01 02 03 01 85 81");
  EXPECT_EQ(d.protocol(), "V5UA (draft)");
  const host_node *identifier = find_text(d.packet.root, "V5UA Interface Identifier (int)");
  ASSERT_NE(identifier, nullptr);
  EXPECT_EQ(identifier->offset, 8);
  // The message length is 0x14 = 20: twelve bytes up to the envelope function address and eight of
  // content. The item spans both.
  EXPECT_EQ(identifier->length, 20);
  const host_node *last_field = identifier->last_child;
  ASSERT_NE(last_field, nullptr);
  // The envelope function address is still the last field, so nothing from the content was hung
  // below the identifier.
  EXPECT_EQ(field_name_of(last_field), "v5ua.efa");
}

// A draft message, a standard one, a draft one: the snapshot steers only the
// draft messages, and each draft message takes its own.
TEST(DraftTag1Sequence, SnapshotIsReadOnlyInTheDraftLayout) {
  // The messages are decoded in this order because each would give away state left by the one
  // before it. The first is a draft message of class 9 type 8, which makes the decoder look for a
  // release reason behind the DLCI.
  Decoded draft_data;
  decode(draft_data, "01 00 09 08 00 00 00 10  " DRAFT_TAG1 " 00 00 00 02");
  EXPECT_NE(find_field(draft_data.packet.root, "v5ua.release_reason"), nullptr);

  // Same class and type, standard layout: no override of the lengths, no DLCI
  // behind the identifier, the info string counts its header.
  Decoded standard;
  decode(standard,
         "01 00 09 08 00 00 00 1c  00 04 00 06 61 62 00 00  00 01 00 08 00 00 00 65"
         "  00 0f 00 08 00 00 00 02");
  // The header length says 28, but the payload is 32 bytes long and the reason at [24+8] is still
  // expected, so the standard walk does not stop at the header's figure.
  EXPECT_EQ(standard.protocol(), "V5UA");
  // With the draft rules of the first message still in force, the info length 6 would mean six
  // bytes of text instead of two, and DLCI items would appear below the identifier.
  EXPECT_EQ(parameters_dump(standard),
            "Info (ab) [8+8]\n"
            "    Parameter Tag: Info (0x0004) [8+2]\n"
            "    Parameter length: 6 [10+2]\n"
            "    Info String: ab [12+2]\n"
            "    Parameter padding: 0000 [14+2]\n"
            "V5UA Interface Identifier (int)  Link: 3  Chnl: 5  [16+8]\n"
            "    Parameter Tag: V5UA Interface Identifier (int) (0x0001) [16+2]\n"
            "    Parameter length: 8 [18+2]\n"
            "    0000 0000 0000 0000 0000 0000 011. .... = Link Identifier: 3 [20+4]\n"
            "    ...0 0101 = Channel Identifier: 5 [23+1]\n"
            "Reason (Specific to a request) [24+8]\n"
            "    Parameter Tag: Reason (0x000f) [24+2]\n"
            "    Parameter length: 8 [26+2]\n"
            "    Release Reason: Specific to a request (0x00000002) [28+4]\n");

  // Class 3 after a class 9 draft message: no override from the old snapshot.
  Decoded draft_asp;
  // Info length 2 counts the value alone here, so 4 + 2 = 6 is rounded up to 8, with two bytes of
  // padding. If the class 9 rule still applied, the first parameter would stretch over the message
  // length of 24 and swallow the info string.
  decode(draft_asp, "01 00 03 01 00 00 00 18  00 02 00 04 56 35 55 41  00 04 00 02 78 79 00 00");
  EXPECT_EQ(draft_asp.protocol(), "V5UA (draft)");
  EXPECT_EQ(parameters_dump(draft_asp),
            "ASP Adaption Layer ID (V5UA) [8+8]\n"
            "    Parameter Tag: ASP Adaption Layer ID (0x0002) [8+2]\n"
            "    Parameter length: 4 [10+2]\n"
            "    Adaptation Layer ID: V5UA [12+4]\n"
            "Info (xy) [16+8]\n"
            "    Parameter Tag: Info (0x0004) [16+2]\n"
            "    Parameter length: 2 [18+2]\n"
            "    Info String: xy [20+2]\n"
            "    Parameter padding: 0000 [22+2]\n");
}

// ---- Interface and link parameters ---------------------------------------

const PayloadCase interface_cases[] = {
    {"DLCI 0x0001 carries no envelope function address",
     "01 00 09 05 00 00 00 18  00 01 00 08 00 00 00 65  00 05 00 08 00 01 1f f0", "V5UA",
     "V5UA Interface Identifier (int)  Link: 3  Chnl: 5  [8+8]\n"
     "    Parameter Tag: V5UA Interface Identifier (int) (0x0001) [8+2]\n"
     "    Parameter length: 8 [10+2]\n"
     "    0000 0000 0000 0000 0000 0000 011. .... = Link Identifier: 3 [12+4]\n"
     "    ...0 0101 = Channel Identifier: 5 [15+1]\n"
     "DLCI (EFA: 0 ) [16+8]\n"
     "    Parameter Tag: DLCI (0x0005) [16+2]\n"
     "    Parameter length: 8 [18+2]\n"
     "    .... ...0 = Zero bit: False [20+1]\n"
     "    .... ..0. = Spare bit: False [20+1]\n"
     "    0000 00.. = SAPI: 0x00 [20+1]\n"
     "    .... ...1 = One bit: True [21+1]\n"
     "    0000 000. = TEI: 0x00 [21+1]\n"
     "    Envelope function address: 0 [22+2]\n"},
    {"integer range with two pairs",
     "01 00 09 05 00 00 00 1c  00 08 00 14 00 00 00 64 00 00 00 65 00 00 00 66 00 00 00 67",
     "V5UA",
     "Integer range interface identifier (2 ranges) [8+20]\n"
     "    Parameter Tag: Integer range interface identifier (0x0008) [8+2]\n"
     "    Parameter length: 20 [10+2]\n"
     "    Interface range Start: 0x00000064 [12+4]\n"
     "    Interface range End: 0x00000065 [16+4]\n"
     "    Interface range Start: 0x00000066 [20+4]\n"
     "    Interface range End: 0x00000067 [24+4]\n"},
    {"integer range with one pair", "01 00 09 05 00 00 00 14  00 08 00 0c 00 00 00 64 00 00 00 65",
     "V5UA",
     "Integer range interface identifier (1 range) [8+12]\n"
     "    Parameter Tag: Integer range interface identifier (0x0008) [8+2]\n"
     "    Parameter length: 12 [10+2]\n"
     "    Interface range Start: 0x00000064 [12+4]\n"
     "    Interface range End: 0x00000065 [16+4]\n"},
    {"integer range of length 11: no pair", "01 00 09 05 00 00 00 14  00 08 00 0b 00 00 00 64 00 00 00 00",
     "V5UA",
     "Integer range interface identifier (0 ranges) [8+12]\n"
     "    Parameter Tag: Integer range interface identifier (0x0008) [8+2]\n"
     "    Parameter length: 11 [10+2]\n"
     "    Parameter padding: 00 [19+1]\n"},
    {"integer range of length 4", "01 00 09 05 00 00 00 0c  00 08 00 04", "V5UA",
     "Integer range interface identifier (0 ranges) [8+4]\n"
     "    Parameter Tag: Integer range interface identifier (0x0008) [8+2]\n"
     "    Parameter length: 4 [10+2]\n"},
};

// The number of ranges is the value length divided by eight, rounded down: length 20 gives 16 / 8
// = 2, length 12 gives 1, and length 11 leaves seven bytes and gives 0. A rest too short for a
// pair gets no item. The wording changes with the number: "1 range", otherwise "ranges". In the
// DLCI case the address bytes are 1f f0, yet item and summary show 0, since the DLCI word is
// 0x0001.
TEST(InterfaceParameters, IdentifiersDlciAndRanges) {
  check_payloads(interface_cases, std::size(interface_cases));
}

// One address and its three results, which do not all use the same number: the stored value is the
// class the address falls into, while the item text keeps the address as sent.
struct EfaCase {
  const char *address;  // the two octets behind DLCI 0x0003
  // For 0x0064 the item stores 8175 but prints 100; for 0x1ff5 it stores 8191 but prints 8181. An
  // address above the listed range, such as 8192, is stored unchanged.
  uint32_t value;
  const char *item;
  // Worded separately from the item: for 8192 the item says "unknown EFA" and the summary "unknown
  // EFA-value".
  const char *summary;
};

// Addresses below 8175 count as ISDN, 8181 to 8190 as reserved.
const EfaCase efa_cases[] = {
    {"00 64", 8175, "Envelope function address: ISDN Protocol (100)", "DLCI (EFA: ISDN Protocol )"},
    {"1f ef", 8175, "Envelope function address: ISDN Protocol (8175)", "DLCI (EFA: ISDN Protocol )"},
    {"1f f0", 8176, "Envelope function address: PSTN Protocol (8176)", "DLCI (EFA: PSTN Protocol )"},
    {"1f f4", 8180, "Envelope function address: Link Contol Protocol (8180)",
     "DLCI (EFA: Link Contol Protocol )"},
    {"1f f5", 8191, "Envelope function address: VALUE RESERVED (8181)",
     "DLCI (EFA: VALUE RESERVED )"},
    {"1f fe", 8191, "Envelope function address: VALUE RESERVED (8190)",
     "DLCI (EFA: VALUE RESERVED )"},
    {"1f ff", 8191, "Envelope function address: VALUE RESERVED (8191)",
     "DLCI (EFA: VALUE RESERVED )"},
    {"20 00", 8192, "Envelope function address: unknown EFA (8192)",
     "DLCI (EFA: unknown EFA-value )"},
};

TEST(InterfaceParameters, EnvelopeFunctionAddressClassesAndFallbacks) {
  for (const EfaCase &c : efa_cases) {
    SCOPED_TRACE(c.address);
    Decoded d;
    // The two address octets complete the DLCI parameter. The word before them must be 0x0003,
    // because with 0x0001 the address is shown as 0 and the cases would all look alike.
    decode(d, std::string("01 00 09 05 00 00 00 18  00 01 00 08 00 00 00 65  00 05 00 08 00 03 ") +
                  c.address);
    const host_node *efa = find_field(d.packet.root, "v5ua.efa");
    // ASSERT leaves the whole test at the first missing item, since the lines below dereference
    // the pointer. The remaining addresses are then not tried.
    ASSERT_NE(efa, nullptr);
    EXPECT_EQ(efa->value, c.value);
    EXPECT_EQ(text_of(efa), c.item);
    EXPECT_NE(find_text(d.packet.root, c.summary), nullptr);
  }
}

// ---- Looked-up values: summaries and field texts -------------------------

struct LookupCase {
  const char *parameter;  // one parameter, behind an empty info string
  const char *item;       // the parameter item's full text
  // Filter name of the field, looked up below the parameter item only.
  const char *field;
  const char *field_text;
};

// Most lookups appear with a listed value and with an unlisted one, since the two texts fall back
// differently: error code 13 gives "Unknown error code" in the parameter's summary but plain
// "Unknown" with the number in the field. The SA bit identifier 1 is summarised as "set to ONE", a
// name that otherwise belongs to the bit value, while 5 gives "unknown". For byte strings the
// count is the length less four: length 5 is one byte, and length 4 still has a field, printed as
// <empty>.
const LookupCase lookup_cases[] = {
    {"00 11 00 08 00 00 00 01", "Link status (Link is not in operation)", "v5ua.link_status",
     "Link Status: 0x00000001"},
    {"00 12 00 08 00 07 00 01", "SA-Bit status (Sa7 Bit set to ONE)", "v5ua.sa_bit_id",
     "BIT ID: Sa7 Bit (0x0007)"},
    {"00 12 00 08 00 05 00 00", "SA-Bit status (unknown set to ZERO)", "v5ua.sa_bit_id",
     "BIT ID: Unknown (0x0005)"},
    {"00 12 00 08 00 07 00 02", "SA-Bit status (Sa7 Bit unknown Bit)", "v5ua.sa_bit_value",
     "Bit Value: Unknown (0x0002)"},
    {"00 12 00 08 00 01 00 00", "SA-Bit status (set to ONE set to ZERO)", "v5ua.sa_bit_value",
     "Bit Value: set to ZERO (0x0000)"},
    {"00 0c 00 08 00 00 00 0d", "Error code (Unknown error code)", "v5ua.error_code",
     "Error code: Unknown (0x0000000d)"},
    {"00 0c 00 08 00 00 00 0c", "Error code (Invalid TEI/SAPI combination)", "v5ua.error_code",
     "Error code: Invalid TEI/SAPI combination (0x0000000c)"},
    {"00 10 00 08 00 00 00 00", "TEI status (TEI is considered assigned by Q.921)",
     "v5ua.tei_status", "TEI status: TEI is considered assigned by Q.921 (0x00000000)"},
    {"00 10 00 08 00 00 00 02", "TEI status (Unknown TEI status)", "v5ua.tei_status",
     "TEI status: Unknown (0x00000002)"},
    {"00 0a 00 08 00 00 00 01", "ASP DOWN Reason (Management inhibit)", "v5ua.asp_reason",
     "Reason: Management inhibit (0x00000001)"},
    {"00 0a 00 08 00 00 00 02", "ASP DOWN Reason (Unknown ASP down reason)", "v5ua.asp_reason",
     "Reason: Unknown (0x00000002)"},
    {"00 0b 00 08 00 00 00 01", "Traffic mode type (Over-ride)", "v5ua.traffic_mode_type",
     "Traffic mode type: Over-ride (0x00000001)"},
    {"00 0b 00 08 00 00 00 03", "Traffic mode type (Unknown traffic mode type)",
     "v5ua.traffic_mode_type", "Traffic mode type: Unknown (0x00000003)"},
    {"00 13 00 08 00 00 00 01", "Error reason (C-Channel is in overload state)",
     "v5ua.error_reason", "Error Reason: C-Channel is in overload state (0x00000001)"},
    {"00 13 00 08 00 00 00 02", "Error reason (unknown)", "v5ua.error_reason",
     "Error Reason: Unknown (0x00000002)"},
    {"00 0f 00 08 00 00 00 00", "Reason (Management layer generated release)",
     "v5ua.release_reason", "Release Reason: Management layer generated release (0x00000000)"},
    {"00 0f 00 08 00 00 00 04", "Reason (Unknown release reason)", "v5ua.release_reason",
     "Release Reason: Unknown (0x00000004)"},
    // Identifications mean something only under their status type.
    {"00 0d 00 08 00 01 00 03", "Status type/identification (Application server active)",
     "v5ua.status_identification", "Status identification: 3 (Application server active)"},
    {"00 0d 00 08 00 02 00 01", "Status type/identification (Insufficient ASP resources active in AS)",
     "v5ua.status_identification",
     "Status identification: 1 (Insufficient ASP resources active in AS)"},
    {"00 0d 00 08 00 02 00 03", "Status type/identification (Unknown status information)",
     "v5ua.status_identification", "Status identification: 3 (unknown)"},
    {"00 0d 00 08 00 03 00 01", "Status type/identification (Unknown status information)",
     "v5ua.status_identification", "Status identification: 1 (unknown)"},
    {"00 0d 00 08 00 03 00 01", "Status type/identification (Unknown status information)",
     "v5ua.status_type", "Status type: Unknown (3)"},
    {"00 07 00 05 aa 00 00 00", "Diagnostic information (1 byte)", "v5ua.diagnostic_info",
     "Diagnostic Information: aa"},
    {"00 07 00 04", "Diagnostic information (0 bytes)", "v5ua.diagnostic_info",
     "Diagnostic Information: <empty>"},
    {"00 07 00 06 aa bb 00 00", "Diagnostic information (2 bytes)", "v5ua.diagnostic_info",
     "Diagnostic Information: aabb"},
    {"00 09 00 05 aa 00 00 00", "Hearbeat data (1 byte)", "v5ua.heartbeat_data",
     "Heartbeat data: aa"},
    {"00 09 00 04", "Hearbeat data (0 bytes)", "v5ua.heartbeat_data", "Heartbeat data: <empty>"},
    {"00 03 00 06 70 71 00 00", "Text Interface Identifier (0xpq)",
     "v5ua.text_interface_identifier", "Text interface identifier: pq"},
    {"00 04 00 05 61 00 00 00", "Info (a)", "v5ua.info_string", "Info String: a"},
    // The item covers all bytes; the summary stops at the zero byte.
    {"00 04 00 08 61 00 62 63", "Info (a)", "v5ua.info_string", "Info String: a"},
};

TEST(ParameterValues, SummariesAndFieldTextsWithFallbacks) {
  for (const LookupCase &c : lookup_cases) {
    SCOPED_TRACE(c.parameter);
    Decoded d;
    // The empty info string in front keeps the layout scan on the standard layout.
    decode(d, std::string("01 00 09 0d 00 00 00 00  00 04 00 04  ") + c.parameter);
    // The header gives a message length of 0. In the standard layout that must not make the
    // message malformed or hide its parameters.
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.protocol(), "V5UA");
    const host_node *protocol = d.protocol_item();
    ASSERT_NE(protocol, nullptr);
    ASSERT_NE(protocol->last_child, nullptr);
    // The parameter under test comes second and nothing follows it, so it is the last child. A
    // malformed item would take that place, and this check would then fail along with the one on
    // ok.
    EXPECT_EQ(text_of(protocol->last_child), c.item);
    // Searched from the parameter's own item, so a field of the same name elsewhere in the tree
    // cannot satisfy the check.
    const host_node *field = find_field(protocol->last_child, c.field);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(text_of(field), c.field_text);
  }
}

// An empty info string has neither a summary in brackets nor a field, unlike empty diagnostic or
// heartbeat data, which print <empty>. The same two contents are tried in both layouts.
TEST(ParameterValues, InfoStringLengthsInBothLayouts) {
  struct InfoCase {
    const char *payload;
    const char *item;
    // Field length in bytes, without the padding: one byte of text followed by three of padding
    // still gives 1.
    int32_t string_length;  // -1: no info string item
  };
  // The first two cases are standard, where lengths 4 and 5 mean zero and one byte of text. The
  // last two begin with an empty tag 2 parameter, which selects the draft layout, where lengths 0
  // and 1 mean the same.
  const InfoCase cases[] = {
      {"01 00 03 01 00 00 00 00  00 04 00 04", "Info", -1},
      {"01 00 03 01 00 00 00 00  00 04 00 05 61 00 00 00", "Info (a)", 1},
      {"01 00 03 01 00 00 00 00  00 02 00 00  00 04 00 00", "Info", -1},
      {"01 00 03 01 00 00 00 00  00 02 00 00  00 04 00 01 61 00 00 00", "Info (a)", 1},
  };
  for (const InfoCase &c : cases) {
    SCOPED_TRACE(c.payload);
    Decoded d;
    decode(d, c.payload);
    EXPECT_TRUE(d.ok);
    // In the draft cases the tag 2 parameter comes first, so the info string is reached as the
    // last child rather than by a fixed position.
    const host_node *info = d.protocol_item()->last_child;
    EXPECT_EQ(text_of(info), c.item);
    const host_node *string = find_field(info, "v5ua.info_string");
    // The marker -1 has to be handled first: no field is expected then, and the branch below would
    // dereference a null pointer.
    if (c.string_length < 0) {
      EXPECT_EQ(string, nullptr);
    } else {
      ASSERT_NE(string, nullptr);
      EXPECT_EQ(string->length, c.string_length);
    }
  }
}

// ---- Hostile lengths -----------------------------------------------------

struct HostileCase {
  // A length can be harmful in two ways, and the two flags keep them apart: the decoder reads
  // bytes that are not there, which fails in either mode, or it only asks for an item over such
  // bytes, which fails only when items are built.
  const char *what;
  const char *payload;
  bool malformed_with_tree;
  // Can be false where the other flag is true. An unknown parameter of length 65535 is such a
  // case: its value is needed for an item but not for any text, so without a tree the decode
  // succeeds. An info string of the same length needs its text and fails both ways.
  bool malformed_without_tree;
};

// The draft message lengths sit around the limits of a signed 32-bit number. 0x7ffffff0 is already
// a multiple of 4 and stays a huge positive length. 0x7fffffff is rounded up to 0x80000000, which
// is negative when signed. 0xffffffff is -1 and is rounded up to 0. In the last case the payload
// stops right behind a tag, so reading the length field is what fails.
const HostileCase hostile_cases[] = {
    {"length 0: empty view, the walk ends at its tag",
     "01 00 03 01 00 00 00 10  00 03 00 00 00 11 00 08", true, true},
    {"length 1: link status past its 4-byte view",
     "01 00 09 0d 00 00 00 10  00 04 00 04  00 11 00 01 00 00 00 00", true, true},
    // Without a tree the wrapped count is only printed, and the walk goes on.
    {"length 3: the byte count wraps", "01 00 03 01 00 00 00 10  00 07 00 03 00 06 00 04", true,
     false},
    {"length 65535: info string past the payload", "01 00 03 01 00 00 00 10  00 04 ff ff 61 62 63 64",
     true, true},
    {"length 65535: unknown parameter", "01 00 03 01 00 00 00 10  00 06 ff ff 61 62 63 64", true,
     false},
    // The walk's 32-bit length is 65536, the parameter's 16-bit one 0: the
    // padding item then covers what there is.
    {"draft info string of length 65532", "01 00 03 01 00 00 00 00  00 02 00 00  00 04 ff fc 61 62",
     false, false},
    {"draft message length far beyond the payload",
     "01 00 09 01 7f ff ff f0  " DRAFT_TAG1 " 00 00 00 00", true, false},
    {"draft message length 2^31 - 1: the padded length wraps negative",
     "01 00 09 01 7f ff ff ff  " DRAFT_TAG1 " 00 00 00 00", true, true},
    {"draft message length 2^31", "01 00 09 01 80 00 00 00  " DRAFT_TAG1, true, true},
    {"draft message length 2^32 - 1 (-1): padded length 0",
     "01 00 09 01 ff ff ff ff  " DRAFT_TAG1, true, true},
    {"draft message length 0", "01 00 09 01 00 00 00 00  " DRAFT_TAG1, true, true},
    {"draft tag 15 outside the draft messages reads behind its own view",
     "01 00 03 01 00 00 00 00  00 02 00 00  00 0f 00 08 00 00 00 01", true, false},
    {"tag word with no length word behind it", "01 00 03 01 00 00 00 00  00 06 00 04 00 11", true,
     true},
};

// Every payload is decoded with and without a tree, because a display that needs only the columns
// takes the second way and must survive the same input.
TEST(HostileLengths, EndCleanlyOrMalformedWithAndWithoutTree) {
  for (const HostileCase &c : hostile_cases) {
    SCOPED_TRACE(c.what);
    Decoded with_tree, without_tree;
    decode(with_tree, c.payload, model::ItemTree::built);
    decode(without_tree, c.payload, model::ItemTree::none);
    EXPECT_EQ(with_tree.ok, !c.malformed_with_tree);
    // Only the decode with a tree is asked for the malformed item; the other one has no items to
    // look through, so its return value has to do.
    EXPECT_EQ(ends_malformed(with_tree), c.malformed_with_tree);
    EXPECT_EQ(without_tree.ok, !c.malformed_without_tree);
    // The layout, and with it the protocol column, is a matter of the payload alone and must not
    // depend on whether items are built.
    EXPECT_EQ(without_tree.protocol(), with_tree.protocol());

    // An ordinary message follows each hostile one. It has its own Decoded, so a failure here
    // means that the aborted decode left something behind outside that object.
    Decoded next;
    decode(next, "01 00 09 0d 00 00 00 18  00 01 00 08 00 00 00 65  00 11 00 08 00 00 00 00");
    EXPECT_TRUE(next.ok);
    EXPECT_NE(find_text(next.packet.root, "Link status (Link is in operation)"), nullptr);
  }
}

// The length 65532 plus four is 65536, which is 0 in the parameter's 16 bits. The padding item
// therefore starts at the parameter's first byte, offset 12, and takes the six bytes that remain,
// tag and length included. No info string item appears, and the length line still prints the field
// as sent.
TEST(HostileLengths, DraftInfoStringOfLength65532CoversTheViewWithPadding) {
  Decoded d;
  decode(d, "01 00 03 01 00 00 00 00  00 02 00 00  00 04 ff fc 61 62");
  const host_node *info = d.protocol_item()->last_child;
  EXPECT_EQ(dump_tree(info),
            "Parameter Tag: Info (0x0004) [12+2]\n"
            "Parameter length: 65532 [14+2]\n"
            "Parameter padding: 0004fffc6162 [12+6]\n");
}

// Texts printed with %.*s take their bytes from the analyser, which hands out
// only bytes that exist: a wrapped count ends the message instead.
TEST(HostileLengths, WrappedTextLengthNeverPrintsPastTheBuffer) {
  // In both payloads the text length ends up as -1, which is 65535 in 16 bits. The first gets
  // there directly: 3 less the four header bytes. The second goes round twice: 65535 + 4 is 3 in
  // 16 bits, and taking off the header wraps again.
  const char *payloads[] = {
      "01 00 03 01 00 00 00 00  00 03 00 03 70 71 72 73",           // text identifier, 65535
      "01 00 03 01 00 00 00 00  00 02 ff ff 61 62 63 64 65 66 67 68",  // draft: 16-bit 3
  };
  for (const char *payload : payloads) {
    SCOPED_TRACE(payload);
    // Fetching the text must fail by itself, so the result is the same whether or not an item is
    // built for it.
    for (model::ItemTree tree : {model::ItemTree::built, model::ItemTree::none}) {
      Decoded d;
      decode(d, payload, tree);
      EXPECT_FALSE(d.ok);
    }
    Decoded d;
    decode(d, payload);
    ASSERT_NE(d.protocol_item(), nullptr);
    // The first child is the common header, so the one behind it is the first parameter, the one
    // with the wrapped length.
    const host_node *parameter = d.protocol_item()->first_child->next;
    ASSERT_NE(parameter, nullptr);
    // The summary is added to the item text in brackets. Its absence shows that the message ended
    // before any text was printed. This works because neither parameter name here contains a
    // bracket; the name of tag 1 does, so such a payload would need another check.
    EXPECT_EQ(std::string(text_of(parameter)).find('('), std::string::npos);
    EXPECT_TRUE(ends_malformed(d));
  }
}

}  // namespace
