// Value tables of the V5UA message layer, as data.
#include "values.h"

namespace v5ua {

// A const object at namespace scope has internal linkage in C++ unless an extern declaration comes
// first, so including values.h is what lets other files link to these tables.
const value_string version_values[] = {
    {1, "Release 1"},
    {0, nullptr},
};

// The closing row repeats the number 0, which is also a real class here, so a scan has to stop on
// the null text and not on the number.
const value_string msg_class_values[] = {
    {0, "Management Messages"},
    {1, "Management Messages"},
    {3, "ASP state maintenance message"},
    {4, "ASP traffic maintenance message"},
    {9, "V5 Boundary Primitives Transport Message"},
    {0, nullptr},
};

// The key is the class times 256 plus the type: class 9, type 10 gives 0x90a, "Release
// indication". The walk in parameters.cpp tests class and type separately, so renumbering a row
// here does not change which draft content is decoded.
const value_string msg_class_type_values[] = {
    {0x000, "Error"},
    {0x001, "Notify"},
    {0x002, "TEI status request"},
    {0x003, "TEI status confirmation"},
    {0x004, "TEI status indication"},
    {0x101, "TEI status request"},
    {0x102, "TEI status confimation"},
    {0x103, "TEI status indication"},
    {0x301, "ASP up"},
    {0x302, "ASP down"},
    {0x303, "Heartbeat"},
    {0x304, "ASP up ack"},
    {0x305, "ASP down ack"},
    {0x306, "Heartbeat ack"},
    {0x401, "ASP active"},
    {0x402, "ASP inactive"},
    {0x403, "ASP active ack"},
    {0x404, "ASP inactive ack"},
    {0x901, "Data request"},
    {0x902, "Data indication"},
    {0x903, "Unit data request"},
    {0x904, "Unit data indication"},
    {0x905, "Establish request"},
    {0x906, "Establish confirmation"},
    {0x907, "Establish indication"},
    {0x908, "Release request"},
    {0x909, "Release confirmation"},
    {0x90a, "Release indication"},
    {0x90b, "Link status start reporting"},
    {0x90c, "Link status stop reporting"},
    {0x90d, "Link status indication"},
    {0x90e, "Sa-Bit set request"},
    {0x90f, "Sa-Bit set confirm"},
    {0x910, "Sa-Bit status request"},
    {0x911, "Sa-Bit status indication"},
    {0x912, "Error indication"},
    {0, nullptr},
};

// Tag 6 has no row here and none in dispatch_by_tag, so decode_parameter passes "Unknown
// parameter" as its fallback label and hands the view to decode_unknown_parameter.
const value_string parameter_tag_values[] = {
    {1, "V5UA Interface Identifier (int)"},
    {3, "Text Interface Identifier"},
    {4, "Info"},
    {5, "DLCI"},
    {7, "Diagnostic information"},
    {8, "Integer range interface identifier"},
    {9, "Hearbeat data"},
    {10, "ASP DOWN Reason"},
    {11, "Traffic mode type"},
    {12, "Error code"},
    {13, "Status type/identification"},
    {14, "Protocol Data"},
    {15, "Reason"},
    {16, "TEI status"},
    {17, "Link status"},
    {18, "SA-Bit status"},
    {19, "Error reason"},
    {0, nullptr},
};

// Used when format_variant is FORMAT_DRAFT. Tag 3 changes meaning between the layouts, and its
// dispatch row switches decoder to match. Names and decoders are looked up separately, so a new
// tag needs a row in both places.
const value_string parameter_tag_draft_values[] = {
    {1, "V5UA Interface Identifier (int)"},
    {2, "ASP Adaption Layer ID"},
    {3, "SCN Protocol Identifier"},
    {4, "Info"},
    {17, "Link status"},
    {18, "SA-Bit status"},
    {19, "Error reason"},
    {0, nullptr},
};

const value_string efa_values[] = {
    {8175, "ISDN Protocol"},
    {8176, "PSTN Protocol"},
    {8177, "CC Protocol"},
    {8178, "BCC Protocol"},
    {8179, "PROT Protocol"},
    {8180, "Link Contol Protocol"},
    {8191, "VALUE RESERVED"},
    {0, nullptr},
};

const value_string link_status_values[] = {
    {0, "Link is in operation"},
    {1, "Link is not in operation"},
    {0, nullptr},
};

// Two kinds of number share this list: 0 and 1 are the state of a bit, while 7 names the bit
// itself. That works only as long as the two ranges do not overlap.
const value_string sa_bit_values[] = {
    {0, "set to ZERO"},
    {1, "set to ONE"},
    {7, "Sa7 Bit"},
    {0, nullptr},
};

const value_string error_code_values[] = {
    {1, "Invalid version"},
    {2, "Invalid interface identifier"},
    {3, "Unsuported message class"},
    {4, "Unsupported message type"},
    {5, "Unsupported traffic handling mode"},
    {6, "Unexpected message"},
    {7, "Protocol error"},
    {8, "Unsupported interface identifier type"},
    {9, "Invalid stream identifier"},
    {10, "Unassigned TEI"},
    {11, "Unrecognized SAPI"},
    {12, "Invalid TEI/SAPI combination"},
    {0, nullptr},
};

// Counts from 0, and its numbers do not correspond to error_code_values: 1 is an invalid interface
// ID here but an invalid version there, so the two lists cannot be swapped or merged.
const value_string draft_error_code_values[] = {
    {0, "Invalid TEI"},
    {1, "Invalid interface ID"},
    {2, "An unexpected message was received"},
    {3, "The IUA layers are of different version"},
    {4, "Invalid SCTP stream idetifier"},
    {5, "Invalid SCN version"},
    {6, "Invalid Adapiotion Layer Identifier"},
    {0, nullptr},
};

const value_string status_type_values[] = {
    {1, "Application server state change"},
    {2, "Other"},
    {0, nullptr},
};

// The key holds the type in its upper 16 bits and the identification in the lower 16: type 2 with
// identification 1 gives 0x00020001. The upper half follows status_type_values.
const value_string status_type_id_values[] = {
    {0x00010001, "Application server down"},
    {0x00010002, "Application server inactive"},
    {0x00010003, "Application server active"},
    {0x00010004, "Application server pending"},
    {0x00020001, "Insufficient ASP resources active in AS"},
    {0x00020002, "Alternate ASP active"},
    {0, nullptr},
};

const value_string tei_status_values[] = {
    {0, "TEI is considered assigned by Q.921"},
    {1, "TEI is considered unassigned by Q.921"},
    {0, nullptr},
};

const value_string tei_draft_status_values[] = {
    {0, "TEI is in service"},
    {1, "TEI is out of service"},
    {0, nullptr},
};

const value_string asp_reason_values[] = {
    {1, "Management inhibit"},
    {0, nullptr},
};

const value_string traffic_mode_type_values[] = {
    {1, "Over-ride"},
    {2, "Load-share"},
    {0, nullptr},
};

// decode_release_reason runs for tag 15 and also for tag 1 in draft class 9 messages of type 8 or
// 10, so both share one numbering. Here 0 is a real reason, not a missing one.
const value_string release_reason_values[] = {
    {0, "Management layer generated release"},
    {1, "Physical layer alarm generated release"},
    {2, "Specific to a request"},
    {3, "Other reason"},
    {0, nullptr},
};

const value_string error_reason_values[] = {
    {1, "C-Channel is in overload state"},
    {0, nullptr},
};
}  // namespace v5ua
