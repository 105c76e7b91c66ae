// The analyser's side of the plug-in contract: buffers, items, values, the
// service table and the JSON text rules, checked on the model directly.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "errors.h"
#include "harness.h"
#include "item_text.h"
#include "json.h"
#include "packet.h"
#include "registry.h"
#include "service_table.h"
#include "tree.h"

namespace {

using testing_support::text_of;

// Ids start at -1 and are filled in through the addresses that the table in test_fields() hands to
// the registry, so read them only from the reference that function returns.
struct TestFields {
  int32_t protocol = -1;
  int32_t nibble = -1, flag = -1, word = -1, text = -1;
};

// Registers the protocol and its fields on the first call and returns the same ids to every later
// caller, so the tests share one registration. The ids and the table are static because the
// registry is given their addresses.
const TestFields &test_fields() {
  static TestFields f;
  static bool done = false;
  if (done) return f;
  done = true;
  // The masks pick the bits a value is made of: the low half of a byte, its top bit, and for the
  // word twelve bits that sit twelve places up. The text field has no mask.
  static field_descriptor table[] = {
      {&f.nibble, "Nibble", "contract.nibble", FIELD_UINT8, DISPLAY_DECIMAL, nullptr, 0x0F, "",
       HOST_MEMBERS},
      {&f.flag, "Flag", "contract.flag", FIELD_FLAG, DISPLAY_NONE, nullptr, 0x80, "",
       HOST_MEMBERS},
      {&f.word, "Word", "contract.word", FIELD_UINT32, DISPLAY_HEX, nullptr, 0x00FFF000, "",
       HOST_MEMBERS},
      {&f.text, "Text", "contract.text", FIELD_STRING, DISPLAY_NONE, nullptr, 0, "",
       HOST_MEMBERS},
  };
  // The protocol comes first because its id says whom the fields belong to.
  f.protocol = model::registry().register_protocol("Contract Test", "CT", "contract");
  model::registry().register_fields(f.protocol, table, int32_t(std::size(table)));
  return f;
}

// Gives each test a fresh packet and a buffer over the same ten bytes. The buffer points into
// `bytes` without copying, and `bytes` is declared before `packet`, so it is destroyed after it.
class Contract : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::load_analyser_and_plugin();
    packet.begin(1, model::ItemTree::built);
    buf = model::make_buffer(&packet, bytes.data(), int32_t(bytes.size()));
  }
  // Offsets matter to the tests below: 0 holds the flag and nibble (0x8A), 1 to 4 the word
  // 0x12345678, 5 to 8 a text with a NUL inside, 9 a lone 0xFF. Changing the count of ten shifts
  // every expected bound.
  const std::vector<uint8_t> bytes{0x8A, 0x12, 0x34, 0x56, 0x78, 'a', 'b', 0, 'c', 0xFF};
  model::Packet packet;
  host_buffer *buf = nullptr;
};

// A capture may claim any wire length: the claim is kept within
// [captured, INT32_MAX], and views cut from it inherit a sound length.
TEST_F(Contract, ReportedLengthFromOutsideIsKeptSound) {
  const struct {
    int64_t claimed;
    int32_t reported, slice_reported;  // the slice from offset 4 to the end
  } cases[] = {
      {20, 20, 16},
      {3, 10, 6},                          // less than captured
      {0xffffffffLL, INT32_MAX, INT32_MAX - 4},  // a 32-bit wire length beyond int32
      {-5, 10, 6},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.claimed);
    // The same buffer is claimed anew in each round, so a result must depend on the ten captured
    // bytes and not on the claim before: 3 after 20 gives 10, not 20.
    model::set_reported_length(buf, c.claimed);
    EXPECT_EQ(buf->reported, c.reported);
    // With -1 for both lengths the slice runs to the end and takes what is left of its parent's
    // claim, for example 20 - 4 = 16.
    EXPECT_EQ(model::buffer_slice(buf, 4, -1, -1)->reported, c.slice_reported);
  }
}

// A length of -1 means up to the end, and a reported length of -1 means inherit from the parent.
// The two `_after` values are not looked at when `throws` is set.
struct SliceCase {
  int32_t offset, length, reported;
  bool throws;
  int32_t captured_after, reported_after;
};

TEST_F(Contract, SliceRules) {
  // Captured and reported lengths part ways at offset 8: two of the ten bytes remain, so asking
  // for 20 captures 2, while the reported length is 20 if passed and 10 - 8 = 2 if inherited. An
  // offset equal to the length is still valid; one more is not.
  const SliceCase cases[] = {
      {0, -1, -1, false, 10, 10},   // to the end
      {4, 3, 3, false, 3, 3},       // inside
      {8, 20, 20, false, 2, 20},    // claims more than exists
      {8, 20, -1, false, 2, 2},     // reported inherited
      {10, -1, -1, false, 0, 0},    // empty at the very end
      {11, 0, 0, true, 0, 0},       // starts past the end
      {-1, 2, 2, true, 0, 0},       // negative offset
      {0, -2, -1, true, 0, 0},      // negative length other than -1
  };
  for (const SliceCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "slice " << c.offset << "," << c.length << "," << c.reported);
    if (c.throws) {
      EXPECT_THROW(model::buffer_slice(buf, c.offset, c.length, c.reported), model::BoundsError);
      continue;
    }
    host_buffer *s = model::buffer_slice(buf, c.offset, c.length, c.reported);
    EXPECT_EQ(model::buffer_length(s), c.captured_after);
    EXPECT_EQ(s->reported, c.reported_after);
    EXPECT_EQ(s->origin, c.offset);
  }
}

TEST_F(Contract, ReadsBeyondTheCapturedBytesOfAnOverclaimingSliceFail) {
  // This slice holds two bytes, 'c' and 0xFF, but claims 20. Reads are held to the two: a 16-bit
  // read at 1 would need a byte at 2 and must throw.
  host_buffer *s = model::buffer_slice(buf, 8, 20, 20);
  EXPECT_EQ(model::buffer_u8(s, 1), 0xFF);
  EXPECT_EQ(model::buffer_remaining(s, 1), 1);
  // Past the captured bytes the remaining count is 0 rather than an error; only the negative
  // offset below throws.
  EXPECT_EQ(model::buffer_remaining(s, 5), 0);
  EXPECT_THROW(model::buffer_u8(s, 2), model::BoundsError);
  EXPECT_THROW(model::buffer_u16be(s, 1), model::BoundsError);
  EXPECT_THROW(model::buffer_u32be(s, 0), model::BoundsError);
  EXPECT_THROW(model::buffer_bytes(s, 0, 3), model::BoundsError);
  EXPECT_THROW(model::buffer_remaining(s, -1), model::BoundsError);
  // Compares addresses, not contents: the slice must lead back into the fixture's own bytes.
  EXPECT_EQ(model::buffer_bytes(s, 0, -1), bytes.data() + 8);
  // Caught by hand because the exception itself is examined. Offset 5 lies past the 2 captured
  // bytes but below the 20 claimed, so the capture is what ran short.
  try {
    model::buffer_u8(s, 5);
    FAIL() << "no bounds error";
  } catch (const model::BoundsError &e) {
    EXPECT_TRUE(e.cut_short_at_capture());  // within what the slice claims
  }
}

TEST_F(Contract, ItemBoundsAreCheckedOnlyWithATree) {
  const TestFields &f = test_fields();
  // Offset 5000 is far outside the ten bytes, yet without a tree the call returns null before any
  // bounds error.
  EXPECT_EQ(model::tree_add_field(nullptr, f.word, buf, 5000, 7), nullptr);
  EXPECT_EQ(model::tree_add_label(nullptr, buf, -3, 1, "x"), nullptr);
  struct Case {
    int32_t offset, length;
    // An item may be empty at the very end (10+0, or 10 to the end), but 9+2 would need a byte at
    // offset 10 and throws.
    bool throws;
  } cases[] = {{0, -1, false}, {10, -1, false}, {10, 0, false}, {9, 1, false},
               {9, 2, true},   {11, -1, true},  {-1, 1, true},  {0, -2, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "item " << c.offset << "+" << c.length);
    if (c.throws)
      EXPECT_THROW(model::tree_add_field(packet.root, f.word, buf, c.offset, c.length),
                   model::BoundsError);
    else
      EXPECT_NE(model::tree_add_field(packet.root, f.word, buf, c.offset, c.length), nullptr);
  }
}

TEST_F(Contract, ValuesFollowMaskKindAndLength) {
  const TestFields &f = test_fields();
  host_node *nibble = model::tree_add_field(packet.root, f.nibble, buf, 0, 1);
  host_node *flag = model::tree_add_field(packet.root, f.flag, buf, 0, 1);
  host_node *word = model::tree_add_field(packet.root, f.word, buf, 1, 4);
  // A zero-length item reads no byte and gets the value 0.
  host_node *empty = model::tree_add_field(packet.root, f.nibble, buf, 3, 0);
  host_node *wide = model::tree_add_field_value(packet.root, f.nibble, buf, 0, 1, 0x12345);
  // Covers 'a', 'b', NUL, 'c'; the value must stop at the NUL, leaving two bytes of the four.
  host_node *text = model::tree_add_field(packet.root, f.text, buf, 5, 4);
  EXPECT_EQ(nibble->value, 0x0Au);
  EXPECT_EQ(flag->value, 1u);
  EXPECT_EQ(word->value, 0x345u);  // (0x12345678 & 0x00FFF000) >> 12
  EXPECT_EQ(empty->value, 0u);
  EXPECT_EQ(wide->value, 0x12345u);  // passed values are kept whole
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(text->bytes), std::size_t(text->bytes_length)),
            "ab");
  // Bits outside the mask show as dots. 0x8A is 1000 1010, so the nibble shows its low half, 1010,
  // which is 10.
  EXPECT_EQ(text_of(nibble), ".... 1010 = Nibble: 10");
  EXPECT_EQ(text_of(flag), "1... .... = Flag: True");
}

// The table handed to plug-ins, called the way a plug-in calls it.
template <typename Fn>
Fn slot(int number) {
  // The cast is unchecked: `Fn` must be the signature that belongs to this slot number, or the
  // call is undefined.
  return reinterpret_cast<Fn>(services::service_table().slot[number]);
}

TEST_F(Contract, LabelsAreLiteralAndNullHandlesAddNothing) {
  // The text is full of conversions with no arguments behind them; taken as a format, it would
  // read or write through garbage.
  host_node *label =
      slot<tree_add_label_fn>(SLOT_TREE_ADD_LABEL)(packet.root, buf, 0, 1, "100% %s %n");
  EXPECT_EQ(text_of(label), "100% %s %n");
  slot<item_append_format_fn>(SLOT_ITEM_APPEND_FORMAT)(nullptr, "%s", "x");
  EXPECT_EQ(slot<item_open_subtree_fn>(SLOT_ITEM_OPEN_SUBTREE)(nullptr, 0), nullptr);
  // Offset and length 99 lie outside the buffer, so this also shows that a null tree wins over the
  // bounds check.
  EXPECT_EQ(slot<tree_add_field_value_text_fn>(SLOT_TREE_ADD_FIELD_VALUE_TEXT)(
                nullptr, test_fields().nibble, buf, 99, 99, 1, "%d", 1),
            nullptr);
  EXPECT_EQ(slot<invoke_dissector_fn>(SLOT_INVOKE_DISSECTOR)(nullptr, buf, &packet.pinfo,
                                                             packet.root),
            0);
  EXPECT_EQ(slot<column_writable_fn>(SLOT_COLUMN_WRITABLE)(nullptr, COLUMN_INFO), 0);
  slot<column_put_text_fn>(SLOT_COLUMN_PUT_TEXT)(nullptr, COLUMN_INFO, "x");
  EXPECT_STREQ(slot<lookup_value_text_fn>(SLOT_LOOKUP_VALUE_TEXT)(3, nullptr, "fallback"),
               "fallback");
  // The label being both first and last child proves that none of the null-handle calls above put
  // a node under the root.
  EXPECT_EQ(packet.root->first_child, label);
  EXPECT_EQ(packet.root->last_child, label);
}

// Only a recording tree offers its terms; they name the kept fields and
// count the items it still takes, the ones the analyser drops as well as the
// ones a decoder leaves out.
TEST(ServiceTable, OnlyARecordingTreeOffersItsValuesOnlyTerms) {
  testing_support::load_analyser_and_plugin();
  const TestFields &f = test_fields();
  const auto values_only =
      reinterpret_cast<tree_values_only_fn>(services::service_table().slot[SLOT_TREE_VALUES_ONLY]);
  const std::vector<uint8_t> bytes{1, 2, 3, 4};
  // One byte per registered field, indexed by field id. It is sized after test_fields() has run,
  // so the test's own ids fit.
  std::vector<uint8_t> kept(model::registry().size(), 0);
  kept[std::size_t(f.word)] = 1;
  kept[std::size_t(f.protocol)] = 1;
  struct Case {
    const char *name;
    bool keeps_some, records;
    int32_t max_depth;
    bool offered;
  } cases[] = {
      {"whole tree", false, false, 64, false},
      {"tree of some fields", true, false, 64, false},
      {"recording", true, true, 64, true},
      // Kept depths would count from other ancestors than the scratch node's.
      {"recording, shallow depth limit", true, true, 15, false},
  };
  EXPECT_EQ(values_only(nullptr), nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    model::Packet packet;
    packet.limits = {10, c.max_depth};
    if (c.keeps_some) packet.kept_fields = &kept;
    packet.recording = c.records;
    packet.render_texts = !c.records;
    packet.begin(1, model::ItemTree::built);
    values_only_tree *terms = values_only(packet.root);
    ASSERT_EQ(terms != nullptr, c.offered);
    if (!terms) continue;
    // An address check: the terms must refer to this very vector, not a copy.
    EXPECT_EQ(terms->kept, kept.data());
    EXPECT_EQ(terms->field_count, int32_t(kept.size()));
    EXPECT_EQ(terms->items_left, 10);
    host_buffer *b = model::make_buffer(&packet, bytes.data(), int32_t(bytes.size()));
    // The budget of 10 runs down as follows: the protocol item leaves 9, the dropped nibble 8, the
    // 7 left out by the decoder 1, and the word 0. The next word is refused, so only the protocol
    // and the first word are recorded.
    host_node *item = model::tree_add_field(packet.root, f.protocol, b, 0, -1);
    model::tree_add_field(item, f.nibble, b, 0, 1);  // dropped
    terms->items_left -= 7;                          // as a decoder leaving out 7 items
    EXPECT_EQ(terms->items_left, 1);
    EXPECT_NE(model::tree_add_field(item, f.word, b, 0, 4), nullptr);
    // Full: a kept item is no longer recorded.
    EXPECT_EQ(model::tree_add_field(item, f.word, b, 0, 4), nullptr);
    EXPECT_EQ(packet.recorded.size(), 2u);
  }
}

TEST(ServiceTable, EverySlotIsSetAndTheOnesNotProvidedNameTheirNumber) {
  const std::set<int> provided = {
      SLOT_COLUMN_WRITABLE,       SLOT_COLUMN_CLEAR,          SLOT_COLUMN_PUT_TEXT,
      SLOT_COLUMN_APPEND,         SLOT_COLUMN_PUT_CONSTANT,   SLOT_LOOKUP_VALUE_TEXT,
      SLOT_REGISTER_PROTOCOL,     SLOT_REGISTER_FIELD_TABLE,  SLOT_REGISTER_SUBTREE_IDS,
      SLOT_ATTACH_TO_DISPATCH_TABLE, SLOT_LOOKUP_DISSECTOR,   SLOT_MAKE_DISSECTOR_HANDLE,
      SLOT_INVOKE_DISSECTOR,      SLOT_ITEM_APPEND_FORMAT,    SLOT_ITEM_OPEN_SUBTREE,
      SLOT_TREE_ADD_FIELD,        SLOT_TREE_ADD_FIELD_ALT,    SLOT_TREE_ADD_FIELD_VALUE,
      SLOT_TREE_ADD_FIELD_VALUE_TEXT, SLOT_TREE_ADD_LABEL,    SLOT_BUFFER_SLICE,
      SLOT_BUFFER_LENGTH,         SLOT_BUFFER_REMAINING,      SLOT_BUFFER_U8,
      SLOT_BUFFER_U16BE,          SLOT_BUFFER_U32BE,          SLOT_BUFFER_BYTES,
      SLOT_TREE_VALUES_ONLY};
  // The set swallows duplicates, so a slot listed twice in place of another shows up here as a
  // short count.
  ASSERT_EQ(provided.size(), 28u);
  for (int i = 0; i < HOST_SERVICE_COUNT; ++i) {
    SCOPED_TRACE(i);
    host_service fn = services::service_table().slot[i];
    // An assertion that ends the test, since calling a null slot below would crash it.
    ASSERT_NE(fn, nullptr);
    // Provided slots are only checked for being set; they expect arguments, and the bare call
    // below passes none.
    if (provided.count(i)) continue;
    try {
      fn();
      ADD_FAILURE() << "slot returned";
    } catch (const model::UnsupportedService &e) {
      EXPECT_EQ(e.slot, i);
      EXPECT_NE(std::string(e.what()).find(std::to_string(i)), std::string::npos);
    }
  }
}

// A decoder that calls a slot the analyser lacks.
void decoder_calling_missing_service(host_buffer *, packet_info *, host_node *tree) {
  // Adds an item before the failing call, so the packet's tree is already partly built when the
  // exception leaves the decoder.
  slot<tree_add_label_fn>(SLOT_TREE_ADD_LABEL)(tree, nullptr, 0, 0, "before");
  services::service_table().slot[150]();
}

TEST_F(Contract, ADecoderCallingAMissingServiceEndsOnlyItsOwnPacket) {
  host_dissector *handle =
      model::registry().make_handle(&decoder_calling_missing_service, test_fields().protocol);
  // The exception must not escape: call_dissector turns it into a false result and an error item
  // at the end of the tree, prefixed with the protocol's short name "CT".
  EXPECT_FALSE(model::call_dissector(handle, buf, &packet.pinfo, packet.root));
  ASSERT_NE(packet.root->last_child, nullptr);
  EXPECT_EQ(text_of(packet.root->last_child),
            "[Decoder error: CT: service slot 150 is not provided]");
  // A second packet decoded afterwards shows that the failure left nothing behind that stops later
  // decoding.
  model::Packet next;
  EXPECT_TRUE(testing_support::decode_payload(next, testing_support::hex("01 00 03 01 00 00 00 08")));
}

TEST(Json, EveryByteSurvivesAsItsCodePointAndControlsAreEscaped) {
  std::string out;
  // The input is eight single bytes, and the last two are not valid UTF-8. Each is taken as a code
  // point and written as UTF-8: 0xE9 becomes C3 A9 and 0xFF becomes C3 BF. 0x7F is escaped along
  // with the lower control bytes.
  output::append_json_string(std::string_view("a\"\\\x01\n\x7f\xe9\xff", 8), out);
  EXPECT_EQ(out, "\"a\\\"\\\\\\u0001\\n\\u007f\xc3\xa9\xc3\xbf\"");
}

}  // namespace
