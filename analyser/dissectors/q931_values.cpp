/*
 * Turns the numeric codes carried in Q.931 call-control messages into readable text. The tables
 * are constant rows of a number and a string, and value_text walks one from the top until a row
 * matches or a row without text ends it. Keys are field values already masked and shifted down,
 * not whole octets, except where a table lists message types or element identifiers. Several
 * tables belong together, because one decoded field decides which table explains the next. Nothing
 * here changes at run time, so lookups need no set-up and can come in whatever order the caller
 * likes.
 */
#include "q931_values.h"

namespace dissectors::q931 {

// The closing row is recognised by its null text and not by its zero, which is why other tables
// can hold a real entry for 0. A discriminator other than 0x08 has no row and yields null from
// value_text.
const value_string protocol_discriminator_values[] = {
    {0x08, "Q.931"},
    {0, nullptr},
};

// Q.931 table 4-2 order, then the supplementary-service messages of Q.932.
const value_string message_type_values[] = {
    {0x00, "ESCAPE"},
    // Call establishment
    {0x01, "ALERTING"},
    {0x02, "CALL PROCEEDING"},
    {0x07, "CONNECT"},
    {0x0F, "CONNECT ACKNOWLEDGE"},
    {0x03, "PROGRESS"},
    {0x05, "SETUP"},
    {0x0D, "SETUP ACKNOWLEDGE"},
    // Call information phase
    {0x26, "RESUME"},
    {0x2E, "RESUME ACKNOWLEDGE"},
    {0x22, "RESUME REJECT"},
    {0x25, "SUSPEND"},
    {0x2D, "SUSPEND ACKNOWLEDGE"},
    {0x21, "SUSPEND REJECT"},
    {0x20, "USER INFORMATION"},
    // Call clearing
    {0x45, "DISCONNECT"},
    {0x4D, "RELEASE"},
    {0x5A, "RELEASE COMPLETE"},
    {0x46, "RESTART"},
    {0x4E, "RESTART ACKNOWLEDGE"},
    // Miscellaneous
    {0x60, "SEGMENT"},
    {0x79, "CONGESTION CONTROL"},
    {0x7B, "INFORMATION"},
    {0x6E, "NOTIFY"},
    {0x7D, "STATUS"},
    {0x75, "STATUS ENQUIRY"},
    // Supplementary services
    {0x62, "FACILITY"},
    {0x64, "REGISTER"},
    {0x24, "HOLD"},
    {0x28, "HOLD ACKNOWLEDGE"},
    {0x30, "HOLD REJECT"},
    {0x31, "RETRIEVE"},
    {0x33, "RETRIEVE ACKNOWLEDGE"},
    {0x37, "RETRIEVE REJECT"},
    {0, nullptr},
};

// Covers all eight values of a three-bit field, so a masked codeset always finds a text. The
// element names elsewhere in these tables belong to codeset 0; the same identifier under another
// codeset means something else.
const value_string codeset_values[] = {
    {0, "Q.931 information elements"},
    {1, "Reserved"},
    {2, "Reserved"},
    {3, "Reserved"},
    {4, "ISO/IEC information elements"},
    {5, "National information elements"},
    {6, "Local network information elements"},
    {7, "User-specific information elements"},
    {0, nullptr},
};

// A locking shift holds until a later shift replaces it, while a non-locking one covers just the
// next element. A decoder therefore has to remember the earlier codeset across a non-locking
// shift.
const value_string shift_type_values[] = {
    {0, "Locking shift"},
    {1, "Non-locking shift"},
    {0, nullptr},
};

// The level sits in the low nibble of the single-octet element listed as 0xB0. Octet 0xBF splits
// into identifier 0xB0 and level 0xF, giving "Receiver not ready"; levels 1 to 14 have no row.
const value_string congestion_level_values[] = {
    {0x0, "Receiver ready"},
    {0xF, "Receiver not ready"},
    {0, nullptr},
};

// Keyed by the low nibble of the element listed as 0xD0, so octet 0xD2 gives 0xD0 for the name and
// 2 for this table.
const value_string repeat_indicator_values[] = {
    {0x2, "Prioritized list for selecting one possibility"},
    {0, nullptr},
};

// Type 1 elements by their identifier in bits 7-5 (the low nibble zero),
// type 2 elements by the whole octet.
const value_string single_octet_element_values[] = {
    {0x90, "Shift"},
    {0xA0, "More data"},
    {0xA1, "Sending complete"},
    {0xB0, "Congestion level"},
    {0xD0, "Repeat indicator"},
    {0, nullptr},
};

// Q.931 table 4-3 order, then the elements of Q.932 and Q.951.
const value_string information_element_values[] = {
    {0x00, "Segmented message"},
    {0x04, "Bearer capability"},
    {0x08, "Cause"},
    {0x10, "Call identity"},
    {0x14, "Call state"},
    {0x18, "Channel identification"},
    {0x1E, "Progress indicator"},
    {0x20, "Network-specific facilities"},
    {0x27, "Notification indicator"},
    {0x28, "Display"},
    {0x29, "Date/time"},
    {0x2C, "Keypad facility"},
    {0x34, "Signal"},
    {0x40, "Information rate"},
    {0x42, "End-to-end transit delay"},
    {0x43, "Transit delay selection and indication"},
    {0x44, "Packet layer binary parameters"},
    {0x45, "Packet layer window size"},
    {0x46, "Packet size"},
    {0x47, "Closed user group"},
    {0x4A, "Reverse charge indication"},
    {0x6C, "Calling party number"},
    {0x6D, "Calling party subaddress"},
    {0x70, "Called party number"},
    {0x71, "Called party subaddress"},
    {0x74, "Redirecting number"},
    {0x78, "Transit network selection"},
    {0x79, "Restart indicator"},
    {0x7C, "Low layer compatibility"},
    {0x7D, "High layer compatibility"},
    {0x7E, "User-user"},
    {0x7F, "Escape for extension"},
    // Supplementary services
    {0x0D, "Extended facility"},
    {0x1C, "Facility"},
    {0x38, "Feature activation"},
    {0x39, "Feature indication"},
    {0x3A, "Service profile identification"},
    {0x3B, "Endpoint identifier"},
    {0x4C, "Connected number"},
    {0x4D, "Connected subaddress"},
    {0x76, "Redirection number"},
    {0, nullptr},
};

// All four values of the two-bit field are present. The result matters beyond its text: the
// capability, rate and cause names in the tables below describe the ITU-T coding, value 0.
const value_string coding_standard_values[] = {
    {0, "ITU-T standardized coding"},
    {1, "ISO/IEC standard"},
    {2, "National standard"},
    {3, "Standard defined for the network"},
    {0, nullptr},
};

// Keyed by a four-bit field with gaps: 6, 8, 9 and 0xB to 0xF have no row, so a caller must cope
// with null even after masking.
const value_string location_values[] = {
    {0x0, "User"},
    {0x1, "Private network serving the local user"},
    {0x2, "Public network serving the local user"},
    {0x3, "Transit network"},
    {0x4, "Public network serving the remote user"},
    {0x5, "Private network serving the remote user"},
    {0x7, "International network"},
    {0xA, "Network beyond interworking point"},
    {0, nullptr},
};

// Names the document that defines the cause coding. Zero is a real entry here.
const value_string cause_recommendation_values[] = {
    {0x00, "Q.931"},
    {0x03, "X.21"},
    {0x04, "X.25"},
    {0x05, "Public land mobile networks (Q.1031/Q.1051)"},
    {0, nullptr},
};

// The class is the cause value without its low four bits: cause 47 gives 47 >> 4 = 2, "Resource
// unavailable", and cause 102 gives 6, "Protocol error". Classes 0 and 1 share a text because the
// normal causes run from 1 to 31 and so cross the boundary at 16. A class can still be named when
// the exact cause has no row in cause_values.
const value_string cause_class_values[] = {
    {0, "Normal event"},
    {1, "Normal event"},
    {2, "Resource unavailable"},
    {3, "Service or option not available"},
    {4, "Service or option not implemented"},
    {5, "Invalid message (e.g. parameter out of range)"},
    {6, "Protocol error (e.g. unknown message)"},
    {7, "Interworking"},
    {0, nullptr},
};

// Q.850 cause values, by class.
const value_string cause_values[] = {
    {1, "Unallocated (unassigned) number"},
    {2, "No route to specified transit network"},
    {3, "No route to destination"},
    {4, "Send special information tone"},
    {5, "Misdialled trunk prefix"},
    {6, "Channel unacceptable"},
    {7, "Call awarded and being delivered in an established channel"},
    {8, "Preemption"},
    {9, "Preemption - circuit reserved for reuse"},
    {16, "Normal call clearing"},
    {17, "User busy"},
    {18, "No user responding"},
    {19, "No answer from user (user alerted)"},
    {20, "Subscriber absent"},
    {21, "Call rejected"},
    {22, "Number changed"},
    {23, "Redirection to new destination"},
    {25, "Exchange routing error"},
    {26, "Non-selected user clearing"},
    {27, "Destination out of order"},
    {28, "Invalid number format (address incomplete)"},
    {29, "Facility rejected"},
    {30, "Response to STATUS ENQUIRY"},
    {31, "Normal, unspecified"},
    {34, "No circuit/channel available"},
    {38, "Network out of order"},
    {39, "Permanent frame mode connection out of service"},
    {40, "Permanent frame mode connection operational"},
    {41, "Temporary failure"},
    {42, "Switching equipment congestion"},
    {43, "Access information discarded"},
    {44, "Requested circuit/channel not available"},
    {46, "Precedence call blocked"},
    {47, "Resource unavailable, unspecified"},
    {49, "Quality of service not available"},
    {50, "Requested facility not subscribed"},
    {53, "Outgoing calls barred within CUG"},
    {55, "Incoming calls barred within CUG"},
    {57, "Bearer capability not authorized"},
    {58, "Bearer capability not presently available"},
    {62, "Inconsistency in designated outgoing access information and subscriber class"},
    {63, "Service or option not available, unspecified"},
    {65, "Bearer capability not implemented"},
    {66, "Channel type not implemented"},
    {69, "Requested facility not implemented"},
    {70, "Only restricted digital information bearer capability is available"},
    {79, "Service or option not implemented, unspecified"},
    {81, "Invalid call reference value"},
    {82, "Identified channel does not exist"},
    {83, "A suspended call exists, but this call identity does not"},
    {84, "Call identity in use"},
    {85, "No call suspended"},
    {86, "Call having the requested call identity has been cleared"},
    {87, "User not member of CUG"},
    {88, "Incompatible destination"},
    {90, "Non-existent CUG"},
    {91, "Invalid transit network selection"},
    {95, "Invalid message, unspecified"},
    {96, "Mandatory information element is missing"},
    {97, "Message type non-existent or not implemented"},
    {98, "Message not compatible with call state or message type non-existent or not implemented"},
    {99, "Information element/parameter non-existent or not implemented"},
    {100, "Invalid information element contents"},
    {101, "Message not compatible with call state"},
    {102, "Recovery on timer expiry"},
    {103, "Parameter non-existent or not implemented - passed on"},
    {110, "Message with unrecognized parameter discarded"},
    {111, "Protocol error, unspecified"},
    {127, "Interworking, unspecified"},
    {0, nullptr},
};

// Five-bit codes, taken after the coding standard has been removed from the upper bits of the same
// octet. Octet 0x90 is thus extension bit 1, coding standard 0 and capability 0x10, "3.1 kHz
// audio".
const value_string transfer_capability_values[] = {
    {0x00, "Speech"},
    {0x08, "Unrestricted digital information"},
    {0x09, "Restricted digital information"},
    {0x10, "3.1 kHz audio"},
    {0x11, "Unrestricted digital information with tones/announcements"},
    {0x18, "Video"},
    {0, nullptr},
};

// Two-bit field in which 1 and 3 have no row.
const value_string transfer_mode_values[] = {
    {0, "Circuit mode"},
    {2, "Packet mode"},
    {0, nullptr},
};

// The codes are labels and not multipliers: 0x13 stands for 384 kbit/s, which is 6 x 64, and 0x15
// for 1536 kbit/s, which is 24 x 64. A bandwidth cannot be calculated from the code. For 0x18 the
// text gives just the base rate, since the multiplier travels in a separate octet.
const value_string transfer_rate_values[] = {
    {0x00, "Packet mode"},
    {0x10, "64 kbit/s"},
    {0x11, "2 x 64 kbit/s"},
    {0x13, "384 kbit/s"},
    {0x15, "1536 kbit/s"},
    {0x17, "1920 kbit/s"},
    {0x18, "Multirate (64 kbit/s base rate)"},
    {0, nullptr},
};

// The layer number tells which of the layer 1, 2 and 3 protocol tables applies to the rest of the
// octet. There is no layer 0, so that value gives null.
const value_string layer_ident_values[] = {
    {1, "Layer 1"},
    {2, "Layer 2"},
    {3, "Layer 3"},
    {0, nullptr},
};

// These codes mean something only after the octet has been identified as layer 1. Codes 0x02 and
// 0x03 both mean G.711 but differ in companding law, so they must not be merged when used to
// choose an audio decoder.
const value_string layer1_protocol_values[] = {
    {0x01, "V.110/I.460/X.30 rate adaption"},
    {0x02, "G.711 mu-law"},
    {0x03, "G.711 A-law"},
    {0x04, "G.721 32 kbit/s ADPCM and I.460"},
    {0x05, "H.221 and H.242"},
    {0x06, "H.223 and H.245"},
    {0x07, "Non-ITU-T standardized rate adaption"},
    {0x08, "V.120 rate adaption"},
    {0x09, "X.31 HDLC flag stuffing"},
    {0, nullptr},
};

// One-bit field, so both possible values have a text.
const value_string sync_async_values[] = {
    {0, "Synchronous data"},
    {1, "Asynchronous data"},
    {0, nullptr},
};

// One-bit field. When it is 1, the user rate shown beside it may be changed by the two ends
// in-band.
const value_string negotiation_values[] = {
    {0, "In-band negotiation not possible"},
    {1, "In-band negotiation possible"},
    {0, nullptr},
};

const value_string user_rate_values[] = {
    {0x00, "Rate indicated by E-bits or negotiated in-band"},
    {0x01, "0.6 kbit/s"},
    {0x02, "1.2 kbit/s"},
    {0x03, "2.4 kbit/s"},
    {0x04, "3.6 kbit/s"},
    {0x05, "4.8 kbit/s"},
    {0x06, "7.2 kbit/s"},
    {0x07, "8 kbit/s"},
    {0x08, "9.6 kbit/s"},
    {0x09, "14.4 kbit/s"},
    {0x0A, "16 kbit/s"},
    {0x0B, "19.2 kbit/s"},
    {0x0C, "32 kbit/s"},
    {0x0D, "38.4 kbit/s"},
    {0x0E, "48 kbit/s"},
    {0x0F, "56 kbit/s"},
    {0x10, "64 kbit/s"},
    {0x12, "57.6 kbit/s"},
    {0x13, "28.8 kbit/s"},
    {0x14, "24 kbit/s"},
    {0x15, "0.1345 kbit/s"},
    {0x16, "0.100 kbit/s"},
    {0x17, "0.075/1.2 kbit/s"},
    {0x18, "1.2/0.075 kbit/s"},
    {0x19, "0.050 kbit/s"},
    {0x1A, "0.075 kbit/s"},
    {0x1B, "0.110 kbit/s"},
    {0x1C, "0.150 kbit/s"},
    {0x1D, "0.200 kbit/s"},
    {0x1E, "0.300 kbit/s"},
    {0x1F, "12 kbit/s"},
    {0, nullptr},
};

// Complete for two bits. Above zero each step doubles the rate: code 1 is 8, code 2 is 16 and code
// 3 is 32 kbit/s.
const value_string intermediate_rate_values[] = {
    {0, "Not used"},
    {1, "8 kbit/s"},
    {2, "16 kbit/s"},
    {3, "32 kbit/s"},
    {0, nullptr},
};

// Complete for two bits. A non-zero code n means (n + 1) / 2 stop bits, so 2 gives 1.5; printing
// the code itself would mislead.
const value_string stop_bits_values[] = {
    {0, "Not used"},
    {1, "1 bit"},
    {2, "1.5 bits"},
    {3, "2 bits"},
    {0, nullptr},
};

// Complete for two bits, but the steps are uneven: codes 1, 2 and 3 mean 5, 7 and 8 bits, with no
// code for six.
const value_string data_bits_values[] = {
    {0, "Not used"},
    {1, "5 bits"},
    {2, "7 bits"},
    {3, "8 bits"},
    {0, nullptr},
};

// Zero means odd parity and not the absence of parity, which is code 3. Values 1, 6 and 7 of the
// three-bit field have no row.
const value_string parity_values[] = {
    {0, "Odd"},
    {2, "Even"},
    {3, "None"},
    {4, "Forced to 0"},
    {5, "Forced to 1"},
    {0, nullptr},
};

// One-bit field in which the zero value is the half-duplex case.
const value_string duplex_values[] = {
    {0, "Half duplex"},
    {1, "Full duplex"},
    {0, nullptr},
};

// Shares the codes 0x02 and 0x06 with the layer 3 table but gives them other names, so the layer
// number must be checked first: 0x02 is Q.921 here and Q.931 there.
const value_string layer2_protocol_values[] = {
    {0x02, "Q.921/I.441"},
    {0x06, "X.25 link layer"},
    {0, nullptr},
};

// For octets identified as layer 3; see the layer 2 table for the codes the two have in common.
const value_string layer3_protocol_values[] = {
    {0x02, "Q.931"},
    {0x06, "X.25 packet layer"},
    {0, nullptr},
};

// This bit decides the layout of the rest of the element: with 1, interface identifier octets come
// before any channel octets, and a decoder that ignores it would read the identifier as a channel.
const value_string interface_id_present_values[] = {
    {0, "Interface implicitly identified"},
    {1, "Interface explicitly identified in the following octets"},
    {0, nullptr},
};

// Selects between the two channel selection tables below, so it has to be decoded before the
// selection bits.
const value_string interface_type_values[] = {
    {0, "Basic interface"},
    {1, "Other interface (e.g. primary rate)"},
    {0, nullptr},
};

// Tells whether the other side may answer with a different channel.
const value_string preferred_exclusive_values[] = {
    {0, "Indicated channel is preferred"},
    {1, "Exclusive; only the indicated channel is acceptable"},
    {0, nullptr},
};

// Used when the interface type is 0. The value names the channel directly, so no channel octets
// are needed to identify it.
const value_string channel_selection_basic_values[] = {
    {0, "No channel"},
    {1, "B1 channel"},
    {2, "B2 channel"},
    {3, "Any channel"},
    {0, nullptr},
};

// Used when the interface type is 1. The same two bits now say where to look instead of naming a
// channel: value 1 is "B1 channel" in the basic table but here points to the octets that follow.
const value_string channel_selection_primary_values[] = {
    {0, "No channel"},
    {1, "As indicated in the following octets"},
    {2, "Reserved"},
    {3, "Any channel"},
    {0, nullptr},
};

// Decides how the octets after it are read: as channel numbers, or as a bit map with one bit per
// slot.
const value_string number_or_map_values[] = {
    {0, "Channel indicated by the number in the following octet"},
    {1, "Channel indicated by the slot map in the following octets"},
    {0, nullptr},
};

// The unit in which channels are counted. An H0 unit takes six 64 kbit/s channels, an H11 24 and
// an H12 30, so equal channel numbers under different types do not cover the same time slots.
const value_string channel_type_values[] = {
    {0x3, "B-channel units"},
    {0x6, "H0-channel units"},
    {0x8, "H11-channel units"},
    {0x9, "H12-channel units"},
    {0, nullptr},
};

// Keyed by decimal state number with gaps, 5 and 13 for instance. State 0, "Null", is a genuine
// state and differs from a null result, which means an unlisted number. States 61 and 62 belong to
// the restart procedure of the interface and not to a single call.
const value_string call_state_values[] = {
    {0, "Null"},
    {1, "Call initiated"},
    {2, "Overlap sending"},
    {3, "Outgoing call proceeding"},
    {4, "Call delivered"},
    {6, "Call present"},
    {7, "Call received"},
    {8, "Connect request"},
    {9, "Incoming call proceeding"},
    {10, "Active"},
    {11, "Disconnect request"},
    {12, "Disconnect indication"},
    {15, "Suspend request"},
    {17, "Resume request"},
    {19, "Release request"},
    {22, "Call abort"},
    {25, "Overlap receiving"},
    {61, "Restart request"},
    {62, "Restart"},
    {0, nullptr},
};

// Starts at 1 and has no rows for 6 and 7. Values 1 and 8 both mention in-band information, which
// matters when judging whether audio before the answer is meaningful.
const value_string progress_description_values[] = {
    {1, "Call is not end-to-end ISDN; further call progress information may be available in-band"},
    {2, "Destination address is non-ISDN"},
    {3, "Origination address is non-ISDN"},
    {4, "Call has returned to the ISDN"},
    {5, "Interworking has occurred and has resulted in a telecommunication service change"},
    {8, "In-band information or an appropriate pattern is now available"},
    {0, nullptr},
};

// Type and numbering plan share an octet: 0xA1 gives type (0xA1 >> 4) & 7 = 2, "National number",
// and plan 0xA1 & 0xF = 1, E.164. The three-bit type 5 has no row.
const value_string type_of_number_values[] = {
    {0, "Unknown"},
    {1, "International number"},
    {2, "National number"},
    {3, "Network specific number"},
    {4, "Subscriber number"},
    {6, "Abbreviated number"},
    {7, "Reserved for extension"},
    {0, nullptr},
};

// Keyed by the low nibble of the octet that also holds the type of number.
const value_string numbering_plan_values[] = {
    {0x0, "Unknown"},
    {0x1, "ISDN/telephony numbering plan (E.164)"},
    {0x3, "Data numbering plan (X.121)"},
    {0x4, "Telex numbering plan (F.69)"},
    {0x8, "National standard numbering plan"},
    {0x9, "Private numbering plan"},
    {0xF, "Reserved for extension"},
    {0, nullptr},
};

// Complete for two bits. Presentation and screening share an octet: 0xA3 gives presentation (0xA3
// >> 5) & 3 = 1, restricted, and screening 0xA3 & 3 = 3, network provided.
const value_string presentation_values[] = {
    {0, "Presentation allowed"},
    {1, "Presentation restricted"},
    {2, "Number not available due to interworking"},
    {3, "Reserved"},
    {0, nullptr},
};

// Complete for two bits. Values 0 to 2 all describe a number supplied by the user, and they differ
// in whether and how a check ended.
const value_string screening_values[] = {
    {0, "User-provided, not screened"},
    {1, "User-provided, verified and passed"},
    {2, "User-provided, verified and failed"},
    {3, "Network provided"},
    {0, nullptr},
};

// Three-bit field; 1 to 5 have no row. Class 0 needs the channels to be named elsewhere in the
// message, while 6 and 7 cover whole interfaces.
const value_string restart_class_values[] = {
    {0, "Indicated channels"},
    {6, "Single interface"},
    {7, "All interfaces"},
    {0, nullptr},
};

// A linear scan, adequate for tables this short. The returned pointer refers to the table's own
// string, so the caller neither frees nor changes it. Null means that no row matched, and the
// caller has to supply its own wording before formatting it.
const char *value_text(const value_string *table, uint32_t value) {
  // The text is tested before the value is compared, so looking up 0 in a table without a zero
  // entry ends cleanly at the closing row. A null table skips the loop and gives null as well.
  for (const value_string *row = table; row && row->text; ++row)
    if (row->value == value) return row->text;
  return nullptr;
}

}  // namespace dissectors::q931
