// The plug-in loaded as users load it: registration, message entry with the
// layout scan, the common header; and the analyser's bounds contract.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "harness.h"
#include "registry.h"
#include "service_table.h"

using namespace testing_support;

namespace {


// Checks the plug-in from its exported symbols to the first lines it decodes. The registration
// tests read the registry, which the process shares and which has to be filled by
// load_analyser_and_plugin first. The message tests pass payloads written in hex through decode
// into a Decoded and then look at its columns and tree, often once with a tree and once without.
// To see the column calls themselves, one test gives the plug-in a service table whose column
// slots count in a global array before they forward, and puts the real table back afterwards.
std::vector<std::string> v5ua_filter_names() {
  load_analyser_and_plugin();
  const model::Registry &reg = model::registry();
  std::vector<std::string> names;
  // Ids run from 0 without gaps, so the names come out in the order of registration and a name
  // registered twice appears twice. The tests of positions below rely on both.
  for (std::size_t id = 0; id < reg.size(); ++id) {
    const auto &f = reg.field(int32_t(id));
    // Finding the prefix at position 0 is the test for starts with. The protocol's own entry,
    // v5ua, is left out, so the list holds fields only.
    if (!f.is_protocol && f.filter_name.rfind("v5ua.", 0) == 0) names.push_back(f.filter_name);
  }
  return names;
}

// ---- Registration -------------------------------------------------------

TEST(Registration, ExportsExactlyTheThreeEntryPoints) {
  std::string command = std::string("nm -D --defined-only ") + V5UA_TEST_PLUGIN_PATH + " 2>&1";
  FILE *nm = popen(command.c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> symbols;
  char line[512];
  while (std::fgets(line, sizeof line, nm)) {
    char address[64], kind[8], name[256];
    // The widths leave room for the closing null in each array: 63 of 64, 7 of 8 and 255 of 256.
    // Lines with fewer than three words are skipped.
    if (std::sscanf(line, "%63s %7s %255s", address, kind, name) == 3) symbols.insert(name);
  }
  int status = pclose(nm);
  if (status != 0 && symbols.empty()) GTEST_SKIP() << "nm is not available";
  // Comparing whole sets catches a missing entry point as well as a helper that became visible by
  // accident; the order in which nm lists them does not matter.
  EXPECT_EQ(symbols, (std::set<std::string>{"plugin_init", "plugin_reg_handoff", "version"}));
}

TEST(Registration, ProtocolAnd83FieldsInOrderWithDistinctIdsForSharedNames) {
  auto names = v5ua_filter_names();
  // Fatal, because fixed positions are read from the list next.
  ASSERT_EQ(names.size(), 83u);
  EXPECT_EQ(names.front(), "v5ua.link_identifier");
  // Two fields share this filter name and keep separate ids, at positions 11 and 12. The same goes
  // for the parameter tag at 20 and 21.
  EXPECT_EQ(names[11], "v5ua.efa");
  EXPECT_EQ(names[12], "v5ua.efa");
  EXPECT_EQ(names[20], "v5ua.parameter_tag");
  EXPECT_EQ(names[21], "v5ua.parameter_tag");
  EXPECT_EQ(names.back(), "v5ua.l3_duration_type");

  const model::Registry &reg = model::registry();
  int32_t proto = reg.find_field("v5ua");
  ASSERT_GE(proto, 0);
  EXPECT_TRUE(reg.field(proto).is_protocol);
  EXPECT_EQ(reg.field(proto).label, "V5.2-User Adaptation Layer");
  EXPECT_EQ(reg.field(proto).short_name, "V5UA");
  // The lookup by name gives the first of the two fields, and the spare variant is the next id.
  // Its mask clears the low three bits, so 0x1FF3 would read as 0x1FF0, and it has no value names.
  // The labels are expected letter for letter as the plug-in registers them.
  int32_t efa = reg.find_field("v5ua.efa");
  EXPECT_EQ(reg.field(efa).label, "Envelope Function Ardess");
  EXPECT_EQ(reg.field(efa + 1).label, "Envelope Function Ardess (spare)");
  EXPECT_EQ(reg.field(efa + 1).mask, 0xFFFFFFF8u);
  EXPECT_NE(reg.field(efa).values, nullptr);
  EXPECT_EQ(reg.field(efa + 1).values, nullptr);
}

TEST(Registration, SecondInitRegistersNothingAndSecondHandoffAttachesAgain) {
  load_analyser_and_plugin();
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so the calls below
  // reach the instance that was loaded above and not a fresh one with its own state.
  void *lib = dlopen(V5UA_TEST_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  auto init = reinterpret_cast<plugin_init_fn>(dlsym(lib, "plugin_init"));
  auto handoff = reinterpret_cast<plugin_reg_handoff_fn>(dlsym(lib, "plugin_reg_handoff"));
  ASSERT_TRUE(init && handoff);
  EXPECT_STREQ(static_cast<const char *>(dlsym(lib, "version")), "0.0.1");

  model::Registry &reg = model::registry();
  // Counts are read first and compared afterwards, since the registry is shared and other tests in
  // the same process may already have changed it.
  std::size_t fields_before = reg.size();
  int32_t subtrees_before = reg.subtree_count();
  std::size_t port_before = reg.table("sctp.port").attachments(10001);
  std::size_t ppi_before = reg.table("sctp.ppi").attachments(6);
  // Has to be fetched before the second handoff, because a lookup afterwards returns the newer
  // attachment.
  host_dissector *first = reg.table("sctp.ppi").lookup(6);

  init(&services::service_table());
  EXPECT_EQ(reg.size(), fields_before);
  EXPECT_EQ(reg.subtree_count(), subtrees_before);

  // Adds one more attachment to each table. They are not taken away again, so later tests in this
  // process see them.
  handoff();
  EXPECT_EQ(reg.table("sctp.port").attachments(10001), port_before + 1);
  EXPECT_EQ(reg.table("sctp.ppi").attachments(6), ppi_before + 1);
  EXPECT_NE(reg.table("sctp.ppi").lookup(6), first);  // a new handle, same decoder
  EXPECT_EQ(reg.table("sctp.ppi").lookup(6)->entry, first->entry);
  dlclose(lib);  // drops only the NOLOAD reference
}

// ---- Message entry and layout scan ---------------------------------------

struct ScanCase {
  const char *what;
  const char *payload;
  // Expected in the run with a tree and in the run without one.
  const char *protocol_column;
  // Whether the protocol item must end in the DLCI remark. Where this is false, the item has to be
  // without it.
  bool dlci_mark;
  bool decodes_whole = false;  // checked only where set: no malformed mark, with or without a tree
};

// With tag 1 first, the rows fit two positions counted from 0. The next tag is looked for at 8 +
// length: length 8 leads to byte 16. In the draft layout the byte at 13 + length decides the mark,
// even meaning marked: length 4 leads to byte 17, where 03 gives no mark and 02 gives one, and
// length 0 leads to byte 13. If the payload ends before that byte, no mark is expected.
const ScanCase scan_cases[] = {
    {"header only", "01 00 09 01 00 00 00 08", "V5UA", false},
    {"tag 3 first", "01 00 03 01 00 00 00 10 00 03 00 08 70 71 72 73", "V5UA", false},
    {"tag 2 first", "01 00 03 01 00 00 00 10 00 02 00 04 61 62 63 64", "V5UA (draft)", false},
    {"tag 4 first", "01 00 03 01 00 00 00 10 00 04 00 08 61 62 63 64", "V5UA", false},
    // Tags 10 to 13 end the scan before the value word 2 could decide.
    {"tag 10 first", "01 00 03 02 00 00 00 10 00 0a 00 08 00 00 00 02", "V5UA", false},
    {"tag 11 first", "01 00 04 01 00 00 00 10 00 0b 00 08 00 00 00 02", "V5UA", false},
    {"tag 12 first", "01 00 00 00 00 00 00 10 00 0c 00 08 00 00 00 02", "V5UA", false},
    {"tag 13 first", "01 00 00 01 00 00 00 10 00 0d 00 08 00 02 00 02", "V5UA", false},
    {"tag 1 length 8 then tag 5",
     "01 00 09 05 00 00 00 18 00 01 00 08 00 00 00 65 00 05 00 08 00 03 1f f0", "V5UA", false},
    {"draft tag 1, one bit set", "01 00 09 05 00 00 00 14 00 01 00 04 00 00 00 65 00 03 1f f0",
     "V5UA (draft)", false},
    {"draft tag 1, one bit clear", "01 00 09 05 00 00 00 14 00 01 00 04 00 00 00 65 00 02 1f f0",
     "V5UA (draft)", true},
    {"tag 1 length 0 reads itself as next tag, byte 13 decides",
     "01 00 09 05 00 00 00 10 00 01 00 00 00 01 00 00", "V5UA (draft)", false},
    {"tag 1 length 0, byte 13 even", "01 00 09 05 00 00 00 10 00 01 00 00 00 00 00 00",
     "V5UA (draft)", true},
    {"unlisted tag, value word 2", "01 00 03 01 00 00 00 10 00 09 00 08 00 02 00 00",
     "V5UA (draft)", false},
    {"unlisted tag, value word 3", "01 00 03 01 00 00 00 10 00 09 00 08 00 03 00 02", "V5UA",
     false},
    // A tag-1 parameter that ends the payload: nothing behind it to read.
    {"link status start reporting", "01 00 09 0b 00 00 00 10 00 01 00 08 00 00 00 65", "V5UA",
     false},
    {"next tag word missing its second byte",
     "01 00 09 0b 00 00 00 11 00 01 00 08 00 00 00 65 00", "V5UA", false},
    {"mark byte beyond the end", "01 00 09 05 00 00 00 11 00 01 00 04 00 00 00 65 00",
     "V5UA (draft)", false},
    {"odd byte behind the header", "01 00 03 01 00 00 00 09 00", "V5UA", false},
    // Integer identifier followed by link status, SA-bit status, error reason.
    {"link status indication",
     "01 00 09 0d 00 00 00 18 00 01 00 08 00 00 00 65 00 11 00 08 00 00 00 00", "V5UA", false},
    {"sa-bit status indication",
     "01 00 09 11 00 00 00 18 00 01 00 08 00 00 00 65 00 12 00 08 00 07 00 01", "V5UA", false},
    {"error indication",
     "01 00 09 12 00 00 00 18 00 01 00 08 00 00 00 65 00 13 00 08 00 00 00 01", "V5UA", false},
    {"link status with a length other than 8",
     "01 00 09 0d 00 00 00 1c 00 01 00 08 00 00 00 65 00 11 00 0c 00 00 00 00 00 00 00 00",
     "V5UA (draft)", true},
    {"link status length word missing", "01 00 09 0d 00 00 00 12 00 01 00 08 00 00 00 65 00 11",
     "V5UA (draft)", false},
    {"draft identifier, DLCI octet 0x11 behind it",
     "01 00 09 0d 00 00 00 14 00 01 00 04 00 00 00 65 00 11 00 08", "V5UA (draft)", false},
    // Integer identifier lists followed by another list, an info string or a range.
    {"asp inactive, identifier then info string",
     "01 00 04 02 00 00 00 1c 00 01 00 08 00 00 00 10 00 04 00 0a 68 65 6c 6c 6f 00 00 00", "V5UA",
     false, true},
    {"asp active, two-identifier list then integer range",
     "01 00 04 01 00 00 00 20 00 01 00 0c 00 00 00 01 00 00 00 02 00 08 00 0c 00 00 00 03 00 00 00 "
     "05",
     "V5UA", false, true},
    {"link status start reporting, two identifier parameters",
     "01 00 09 0b 00 00 00 18 00 01 00 08 00 00 00 65 00 01 00 08 00 00 00 66", "V5UA", false,
     true},
    {"identifier then tag 4 with a length word of 2",
     "01 00 09 05 00 00 00 18 00 01 00 08 00 00 00 65 00 04 00 02 00 01 00 00", "V5UA (draft)",
     false},
    {"identifier then tag 4 with no length word", "01 00 09 05 00 00 00 12 00 01 00 08 00 00 00 65 00 04",
     "V5UA (draft)", false},
    {"identifier of length 10 then info string",
     "01 00 09 05 00 00 00 1a 00 01 00 0a 00 00 00 65 00 00 00 04 00 08 61 62 63 64", "V5UA (draft)",
     true},
    {"identifier then tag 6",
     "01 00 09 05 00 00 00 18 00 01 00 08 00 00 00 65 00 06 00 08 00 00 00 01", "V5UA (draft)",
     true},
};

TEST(MessageEntry, LayoutScanWithAndWithoutTree) {
  for (const ScanCase &c : scan_cases) {
    SCOPED_TRACE(c.what);
    // Two separate objects, so nothing the first run leaves behind can help the second.
    Decoded with_tree, without_tree;
    decode(with_tree, c.payload, model::ItemTree::built);
    decode(without_tree, c.payload, model::ItemTree::none);
    EXPECT_EQ(with_tree.protocol(), c.protocol_column);
    EXPECT_EQ(without_tree.protocol(), c.protocol_column);
    // The layout has to be found without a tree as well; otherwise the summary would change with
    // the way the frame is shown.
    EXPECT_EQ(without_tree.info(), with_tree.info());
    EXPECT_EQ(without_tree.packet.root, nullptr);
    // A missing protocol item becomes an empty string, so it fails the comparison below instead of
    // being dereferenced.
    std::string item = (with_tree.protocol_item() ? text_of(with_tree.protocol_item()) : std::string());
    EXPECT_EQ(item, std::string("V5.2-User Adaptation Layer") +
                        (c.dlci_mark ? "   !! DLCI INCORRECT !!" : ""));
    // The other rows include payloads cut short on purpose, so a clean decode is asked for only
    // where the row says so.
    if (c.decodes_whole) {
      EXPECT_TRUE(with_tree.ok);
      EXPECT_TRUE(without_tree.ok);
      EXPECT_EQ(find_field(with_tree.packet.root, "malformed"), nullptr);
    }
  }
}

TEST(MessageEntry, StandardMessageEndingInAnIdentifierDecodesWhole) {
  Decoded d;
  // The parameter starts at byte 8 and has length 8, so the next tag would be at byte 16, which is
  // also the size of the payload. The scan must stop there and not read on.
  decode(d, "01 00 09 0b 00 00 00 10 00 01 00 08 00 00 00 65");
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(find_field(d.packet.root, "malformed"), nullptr);
  EXPECT_EQ(d.info(), "Link status start reporting ");
}

// The analyser's own column calls ignore a column that is not writable, so
// only the calls themselves show whether the plug-in asked first: a copy of
// the service table whose column slots count writes per column, then forward.
int column_writes[COLUMN_COUNT];

// Looks in the analyser's real table and never in the counting copy, so a forwarded call cannot
// come back to the counter. Fn must be the type the slot was made for, as the call goes through a
// cast pointer.
template <typename Fn>
Fn real_slot(int number) {
  return reinterpret_cast<Fn>(services::service_table().slot[number]);
}
// A column outside the array is not counted, but the callers still forward it, so the analyser
// treats it as it would without the counting.
void count_write(int column) {
  if (column >= 0 && column < COLUMN_COUNT) ++column_writes[column];
}
// The wrappers have the signature of the slot they replace, count first and then forward the same
// arguments, so the decode result stays the same as with the real table.
void counting_clear(column_set *cols, int column) {
  count_write(column);
  real_slot<column_clear_fn>(SLOT_COLUMN_CLEAR)(cols, column);
}
void counting_put_text(column_set *cols, int column, const char *text) {
  count_write(column);
  real_slot<column_put_text_fn>(SLOT_COLUMN_PUT_TEXT)(cols, column, text);
}
void counting_append(column_set *cols, int column, const char *text) {
  count_write(column);
  real_slot<column_append_fn>(SLOT_COLUMN_APPEND)(cols, column, text);
}
void counting_put_constant(column_set *cols, int column, const char *text) {
  count_write(column);
  real_slot<column_put_constant_fn>(SLOT_COLUMN_PUT_CONSTANT)(cols, column, text);
}

// Hands the plug-in the counting table for its lifetime (a second
// plugin_init only copies the table), then the real one again.
class CountingColumns {
 public:
  // The library is loaded first, since the NOLOAD open finds nothing otherwise. The table is
  // copied whole and then four slots are replaced, so the remaining services go straight to the
  // analyser.
  CountingColumns() {
    load_analyser_and_plugin();
    lib_ = dlopen(V5UA_TEST_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
    init_ = lib_ ? reinterpret_cast<plugin_init_fn>(dlsym(lib_, "plugin_init")) : nullptr;
    table_ = services::service_table();
    table_.slot[SLOT_COLUMN_CLEAR] = reinterpret_cast<host_service>(&counting_clear);
    table_.slot[SLOT_COLUMN_PUT_TEXT] = reinterpret_cast<host_service>(&counting_put_text);
    table_.slot[SLOT_COLUMN_APPEND] = reinterpret_cast<host_service>(&counting_append);
    table_.slot[SLOT_COLUMN_PUT_CONSTANT] = reinterpret_cast<host_service>(&counting_put_constant);
    // Cleared before the plug-in gets the table, so the counts cover this object's lifetime only.
    for (int &n : column_writes) n = 0;
    if (init_) init_(&table_);
  }
  // The real table goes back while the library is still held. Without this step the plug-in would
  // go on calling the counting functions in the tests that follow.
  ~CountingColumns() {
    if (init_) init_(&services::service_table());
    if (lib_) dlclose(lib_);
  }
  // False if the library or its plugin_init was not found. The counts would then stay at zero and
  // prove nothing, so tests assert this first.
  bool active() const { return init_ != nullptr; }

 private:
  void *lib_ = nullptr;
  plugin_init_fn init_ = nullptr;
  host_service_table table_;
};

TEST(MessageEntry, ColumnsThatAreNotWritableAreLeftAlone) {
  for (model::ItemTree tree : {model::ItemTree::built, model::ItemTree::none}) {
    SCOPED_TRACE(tree == model::ItemTree::built ? "with a tree" : "without a tree");
    // Made anew in each round, so the real table is back in place between the two.
    CountingColumns counting;
    ASSERT_TRUE(counting.active());

    Decoded d;
    // The flags are set before decoding, because the plug-in has to ask for them during the
    // decode.
    d.packet.columns.writable[COLUMN_PROTOCOL] = false;
    d.packet.columns.writable[COLUMN_INFO] = false;
    decode(d, "01 00 03 01 00 00 00 10 00 02 00 04 61 62 63 64", tree);
    EXPECT_TRUE(d.ok);
    // Zero calls is the point here. An empty column alone would not show it, since the analyser
    // drops such writes itself.
    EXPECT_EQ(column_writes[COLUMN_PROTOCOL], 0);
    EXPECT_EQ(column_writes[COLUMN_INFO], 0);
    EXPECT_EQ(d.protocol(), "");
    EXPECT_EQ(d.info(), "");
    // Shows that the message was decoded in spite of the closed columns. Without a tree there is
    // nothing to search.
    if (tree == model::ItemTree::built) {
      EXPECT_NE(find_text(d.packet.root, "Common Msg-Header (ASP up)"), nullptr);
    }

    // Set to zero so that the counts below belong to the next decode alone.
    for (int &n : column_writes) n = 0;
    Decoded info_only;
    info_only.packet.columns.writable[COLUMN_PROTOCOL] = false;
    decode(info_only, "01 00 09 01 00 00 00 08", tree);
    EXPECT_EQ(column_writes[COLUMN_PROTOCOL], 0);
    // How many calls it takes to fill the column is left open; that there was at least one is what
    // matters.
    EXPECT_GT(column_writes[COLUMN_INFO], 0);
    EXPECT_EQ(info_only.protocol(), "");
    EXPECT_EQ(info_only.info(), "Data request ");

    // The reverse case: each column has to be asked for on its own, so closing one must not
    // silence the other.
    for (int &n : column_writes) n = 0;
    Decoded protocol_only;
    protocol_only.packet.columns.writable[COLUMN_INFO] = false;
    decode(protocol_only, "01 00 03 01 00 00 00 10 00 02 00 04 61 62 63 64", tree);
    EXPECT_GT(column_writes[COLUMN_PROTOCOL], 0);
    EXPECT_EQ(column_writes[COLUMN_INFO], 0);
    EXPECT_EQ(protocol_only.protocol(), "V5UA (draft)");
    EXPECT_EQ(protocol_only.info(), "");
  }
}

// ---- Common header -------------------------------------------------------

TEST(CommonHeader, DataRequestShowsEveryFieldWithPositions) {
  Decoded d;
  decode(d, "01 00 09 01 00 00 00 08");
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.protocol(), "V5UA");
  EXPECT_EQ(d.info(), "Data request ");
  // The brackets show start and length in bytes, and four spaces of indent mean one level. The
  // whole dump is compared, so an extra, missing or moved item fails. The type id is 9 * 256 + 1 =
  // 2305, yet its item covers just the type octet at byte 3.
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

struct HeaderCase {
  const char *payload;
  const char *info;
  // Looked up by its text, while the type and class items are found by field name and then
  // compared as a whole.
  const char *header_item;
  const char *type_item;
  const char *class_item;
};

// Class 5 has no names, and each place has its own fallback: UNKNOWN in the info column, Unknown
// Msg-Type in the header, reserved for the type and Unknown for the class. Info texts end in a
// space. In the last row the octet 0x12 is shown as 18.
const HeaderCase header_cases[] = {
    {"01 00 00 01 00 00 00 08", "Notify ", "Common Msg-Header (Notify)", "Message type: Notify ( 1 )",
     "Message class: Management Messages (0)"},
    {"01 00 01 02 00 00 00 08", "TEI status confimation ",
     "Common Msg-Header (TEI status confimation)", "Message type: TEI status confimation ( 2 )",
     "Message class: Management Messages (1)"},
    {"01 00 05 01 00 00 00 08", "UNKNOWN ", "Common Msg-Header (Unknown Msg-Type)",
     "Message type: reserved ( 1 )", "Message class: Unknown (5)"},
    {"01 00 03 06 00 00 00 08", "Heartbeat ack ", "Common Msg-Header (Heartbeat ack)",
     "Message type: Heartbeat ack ( 6 )", "Message class: ASP state maintenance message (3)"},
    {"01 00 04 04 00 00 00 08", "ASP inactive ack ", "Common Msg-Header (ASP inactive ack)",
     "Message type: ASP inactive ack ( 4 )",
     "Message class: ASP traffic maintenance message (4)"},
    {"01 00 09 12 00 00 00 08", "Error indication ", "Common Msg-Header (Error indication)",
     "Message type: Error indication ( 18 )",
     "Message class: V5 Boundary Primitives Transport Message (9)"},
};

TEST(CommonHeader, NamesAndFallbacks) {
  for (const HeaderCase &c : header_cases) {
    SCOPED_TRACE(c.payload);
    Decoded d;
    decode(d, c.payload);
    EXPECT_EQ(d.info(), c.info);
    EXPECT_NE(find_text(d.packet.root, c.header_item), nullptr);
    EXPECT_EQ(text_of(find_field(d.packet.root, "v5ua.msg_type")), c.type_item);
    EXPECT_EQ(text_of(find_field(d.packet.root, "v5ua.msg_class")), c.class_item);
  }
}

TEST(CommonHeader, ShortPayloadEndsMalformedAndNextPayloadDecodes) {
  Decoded d;
  // Three of the eight header bytes are there, so the payload ends before the message type. The
  // protocol column must be set all the same.
  decode(d, "01 00 09");
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.protocol(), "V5UA");
  // Fatal, because the next line goes through this node. The malformed item is expected as the
  // last child of the first item, behind whatever was decoded before the end.
  ASSERT_NE(d.packet.root->first_child, nullptr);
  const host_node *last = d.packet.root->first_child->last_child;
  EXPECT_EQ(field_name_of(last), "malformed");
  EXPECT_EQ(text_of(last), "[Malformed Packet: V5UA]");

  // Uses the same object again on purpose: the result, the info text and the tree must come from
  // the second payload, with nothing left of the failed one.
  decode(d, "01 00 09 01 00 00 00 08");
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.info(), "Data request ");
  EXPECT_EQ(find_field(d.packet.root, "malformed"), nullptr);
}

}  // namespace
