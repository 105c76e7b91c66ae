// The column model: the layer 3 column worked out from decoded trees, time
// formats, column lists, the summary line's padding and address:port, and
// field values without their labels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "columns.h"
#include "harness.h"
#include "item_text.h"
#include "registry.h"
#include "time_text.h"

namespace {

using testing_support::Decoded;

// How a frame's layer 3 column is worked out: from a tree of every item, or
// from the values recorded without a tree in a list, or in each message's
// slots (what the default summary line decodes with), or from a tree of
// only the column's fields.
enum class Layer3From { tree, kept_fields_tree, recorded_values, recorded_in_slots };

bool records(Layer3From from) {
  return from == Layer3From::recorded_values || from == Layer3From::recorded_in_slots;
}

// The slots a recording of V5UA message values fills, as the pipeline sets them.
const std::vector<uint8_t> &message_slots() {
  static const std::vector<uint8_t> slots = v5ua_view::Reader().record_slots();
  return slots;
}

// The fields the layer 3 column reads, as a packet's kept_fields mark them.
std::vector<uint8_t> layer3_kept_fields(const output::ColumnValues &values) {
  std::vector<uint8_t> kept(model::registry().size(), 0);
  std::vector<int32_t> fields;
  values.add_fields_read(output::Column{output::ColumnKind::layer3, "layer3", {}}, fields);
  for (int32_t id : fields) kept[std::size_t(id)] = 1;
  return kept;
}

// The payloads decoded as the messages of one frame; returns the column.
std::string layer3_of(const std::vector<const char *> &payloads, Layer3From from,
                      model::Limits limits = {}) {
  testing_support::load_analyser_and_plugin();
  const output::ColumnValues values;
  const std::vector<uint8_t> kept = layer3_kept_fields(values);
  model::Packet packet;
  packet.limits = limits;
  if (from != Layer3From::tree) packet.kept_fields = &kept;
  if (records(from)) {
    packet.recording = true;
    packet.render_texts = false;
  }
  if (from == Layer3From::recorded_in_slots) packet.record_slots = &message_slots();
  packet.begin(1, model::ItemTree::built);
  // Kept to the end, as a frame's bytes are: a text value points into them.
  std::vector<std::vector<uint8_t>> frame;
  for (const char *payload : payloads) {
    const std::vector<uint8_t> &bytes = frame.emplace_back(testing_support::hex(payload));
    host_buffer *b = model::make_buffer(&packet, bytes.data(), int32_t(bytes.size()));
    model::call_dissector(model::registry().table("sctp.ppi").lookup(6), b, &packet.pinfo,
                          packet.root);
  }
  // Recording makes no items at all.
  if (records(from)) {
    EXPECT_EQ(packet.root->first_child, nullptr);
  }
  std::string out;
  values.append_layer3(packet, out);
  return out;
}

TEST(Layer3Column, NamesProtocolMessageAndAddressOfEachDataMessage) {
  testing_support::load_analyser_and_plugin();
  const output::ColumnValues values;
  struct Case {
    const char *payload;
    const char *layer3;
  } cases[] = {
      // PSTN Signal, L3 address 0x00 0x01.
      {"01 00 09 01 00 00 00 24  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f0"
       "00 0e 00 0c 48 00 01 02 03 01 85 81",
       "PSTN Signal port 1"},
      // The upper address octet counts from bit 2: 0x23 0x05 is port (0x11 << 8) + 5.
      {"01 00 09 01 00 00 00 24  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f0"
       "00 0e 00 0c 48 23 05 02 03 01 85 81",
       "PSTN Signal port 4357"},
      {"01 00 09 02 00 00 00 24  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f1"
       "00 0e 00 0b 48 00 01 10 20 01 11 00",
       "Control Port Control port 1"},
      {"01 00 09 02 00 00 00 28  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f2"
       "00 0e 00 10 48 00 01 20 40 02 05 10 42 02 01 05",
       "BCC Allocation ref 1"},
      {"01 00 09 01 00 00 00 28  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f3"
       "00 0e 00 0f 48 00 01 18 50 01 05 51 02 01 10 00",
       "Protection Switch-Over Request C-channel 1"},
      // The message name says its protocol already.
      {"01 00 09 01 00 00 00 24  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f4"
       "00 0e 00 0b 48 00 01 30 30 01 05 00",
       "Link Control link 1"},
      // Draft layout.
      {"01 00 09 01 00 00 00 11  00 01 00 04 00 00 00 65  00 01 1f f0  48 00 01 00 82",
       "PSTN Establish port 1"},
      // ISDN: the Q.931 message and call reference.
      {"01 00 09 01 00 00 00 34  00 01 00 08 00 00 00 66  00 05 00 08 00 81 00 10"
       "00 0e 00 19 08 01 01 05 04 03 80 90 a3 18 03 a1 83 81 70 05 81 31 32 33 34 00 00 00",
       "Q.931 SETUP call ref 1"},
      // No layer 3 content: nothing.
      {"01 00 03 01 00 00 00 08", ""},
      {"01 00 09 05 00 00 00 18  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f0", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.layer3);
    Decoded d;
    testing_support::decode(d, c.payload);
    std::string out;
    values.append_layer3(d.packet.root, out);
    EXPECT_EQ(out, c.layer3);
    EXPECT_EQ(layer3_of({c.payload}, Layer3From::recorded_values), c.layer3);
    EXPECT_EQ(layer3_of({c.payload}, Layer3From::recorded_in_slots), c.layer3);
  }
}

// A frame's messages are the V5UA items at its top, one after the other; a
// message without layer 3 content between two with it adds nothing.
TEST(Layer3Column, JoinsTheMessagesOfAFrameAndSkipsThoseWithoutLayer3) {
  const std::vector<const char *> frame{
      "01 00 09 01 00 00 00 24  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f0"
      "00 0e 00 0c 48 00 07 02 03 01 85 81",
      "01 00 03 01 00 00 00 08",
      "01 00 09 02 00 00 00 28  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f2"
      "00 0e 00 10 48 00 05 20 40 02 05 10 42 02 01 05",
      // ISDN content after V5.2 content.
      "01 00 09 01 00 00 00 34  00 01 00 08 00 00 00 66  00 05 00 08 00 81 00 10"
      "00 0e 00 19 08 01 01 05 04 03 80 90 a3 18 03 a1 83 81 70 05 81 31 32 33 34 00 00 00"};
  for (Layer3From from : {Layer3From::tree, Layer3From::kept_fields_tree,
                          Layer3From::recorded_values, Layer3From::recorded_in_slots}) {
    SCOPED_TRACE(int(from));
    // Two interfaces (101, then 102 for the ISDN message): each text names its own.
    EXPECT_EQ(layer3_of(frame, from),
              "PSTN Signal port 7 if 101 | BCC Allocation ref 5 if 101 | Q.931 SETUP call ref 1 if 102");
    // One interface: the addresses alone say it.
    EXPECT_EQ(layer3_of({frame[0], frame[1], frame[2]}, from),
              "PSTN Signal port 7 | BCC Allocation ref 5");
    EXPECT_EQ(layer3_of({frame[1]}, from), "");
    // A text interface identifier ("line") beside an integer one.
    EXPECT_EQ(layer3_of({"01 00 09 01 00 00 00 24  00 03 00 08 6c 69 6e 65  00 05 00 08 00 03 1f f0"
                         "00 0e 00 0c 48 00 07 02 03 01 85 81",
                         frame[2]},
                        from),
              "PSTN Signal port 7 if line | BCC Allocation ref 5 if 101");
  }
}

// Where a limit cuts a tree of the column's fields short, the recorded
// values stop at the same item.
TEST(Layer3Column, RecordedValuesStopWhereATreeOfTheColumnsFieldsStops) {
  const std::vector<const char *> frame{
      "01 00 09 01 00 00 00 24  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f0"
      "00 0e 00 0c 48 00 07 02 03 01 85 81",
      "01 00 09 01 00 00 00 34  00 01 00 08 00 00 00 66  00 05 00 08 00 81 00 10"
      "00 0e 00 19 08 01 01 05 04 03 80 90 a3 18 03 a1 83 81 70 05 81 31 32 33 34 00 00 00"};
  for (model::Limits limits : {model::Limits{1'000'000, 1}, model::Limits{1'000'000, 2},
                               model::Limits{1'000'000, 3}, model::Limits{5, 64},
                               model::Limits{30, 64}, model::Limits{40, 64}}) {
    SCOPED_TRACE(std::to_string(limits.max_items) + " items, depth " +
                 std::to_string(limits.max_depth));
    const std::string tree = layer3_of(frame, Layer3From::kept_fields_tree, limits);
    EXPECT_EQ(layer3_of(frame, Layer3From::recorded_values, limits), tree);
    EXPECT_EQ(layer3_of(frame, Layer3From::recorded_in_slots, limits), tree);
  }
  // The limits above do cut the column short.
  for (Layer3From from : {Layer3From::recorded_values, Layer3From::recorded_in_slots}) {
    EXPECT_EQ(layer3_of(frame, from, {1'000'000, 1}), "");
    EXPECT_EQ(layer3_of(frame, from, {30, 64}), "PSTN Signal port 7");
  }
}

// What a recording of the column's fields must give as a tree of them does,
// message by message, however a payload ends: the column, the info with
// the decoder's texts, whether it ended malformed and how many items it
// counted (the plug-in leaves out the calls for items nobody keeps, and
// must still fail where an item does not fit).
std::string facts_of(const std::vector<uint8_t> &payload, Layer3From from) {
  testing_support::load_analyser_and_plugin();
  const output::ColumnValues values;
  const std::vector<uint8_t> kept = layer3_kept_fields(values);
  model::Packet packet;
  packet.kept_fields = &kept;
  packet.recording = records(from);
  packet.render_texts = !packet.recording;
  if (from == Layer3From::recorded_in_slots) packet.record_slots = &message_slots();
  packet.begin(1, model::ItemTree::built);
  host_buffer *b = model::make_buffer(&packet, payload.data(), int32_t(payload.size()));
  model::call_dissector(model::registry().table("sctp.ppi").lookup(6), b, &packet.pinfo,
                        packet.root);
  std::string out;
  values.append_layer3(packet, out);
  const int32_t items = packet.recording
                            ? packet.limits.max_items - packet.values_only.items_left
                            : packet.items;
  return out + " / " + packet.columns.text[COLUMN_INFO] + " / " +
         std::to_string(packet.malformed) + " malformed / " + std::to_string(items) + " items";
}

TEST(Layer3Column, RecordedValuesMatchATreeOfTheColumnsFieldsWhereverAPayloadEnds) {
  const char *payloads[] = {
      // PSTN Signal with a steady signal; Control with a function element.
      "01 00 09 01 00 00 00 24  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f0"
      "00 0e 00 0c 48 00 01 02 03 01 85 81",
      "01 00 09 02 00 00 00 24  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f1"
      "00 0e 00 0b 48 00 01 10 20 01 11 00",
      // Draft layout.
      "01 00 09 01 00 00 00 11  00 01 00 04 00 00 00 65  00 01 1f f0  48 00 01 00 82",
      // ISDN content, to the analyser's Q.931 decoder.
      "01 00 09 01 00 00 00 34  00 01 00 08 00 00 00 66  00 05 00 08 00 81 00 10"
      "00 0e 00 19 08 01 01 05 04 03 80 90 a3 18 03 a1 83 81 70 05 81 31 32 33 34 00 00 00",
      // Link status and SA-bit status behind an integer identifier.
      "01 00 0e 02 00 00 00 18  00 01 00 08 00 00 00 65  00 11 00 08 00 00 00 01",
      "01 00 0e 04 00 00 00 18  00 01 00 08 00 00 00 65  00 12 00 08 00 01 00 00",
  };
  int malformed = 0;
  for (const char *text : payloads) {
    const std::vector<uint8_t> whole = testing_support::hex(text);
    std::vector<std::vector<uint8_t>> variants;
    for (std::size_t n = 1; n <= whole.size(); ++n)
      variants.emplace_back(whole.begin(), whole.begin() + std::ptrdiff_t(n));
    for (std::size_t i = 0; i < whole.size(); ++i) {
      for (uint8_t octet : {uint8_t(0x00), uint8_t(0xFF)}) {
        variants.push_back(whole);
        variants.back()[i] = octet;
      }
    }
    for (const std::vector<uint8_t> &payload : variants) {
      SCOPED_TRACE(testing::PrintToString(payload));
      const std::string recorded = facts_of(payload, Layer3From::recorded_values);
      EXPECT_EQ(recorded, facts_of(payload, Layer3From::kept_fields_tree));
      EXPECT_EQ(facts_of(payload, Layer3From::recorded_in_slots), recorded);
      if (recorded.find(" 0 malformed") == std::string::npos) ++malformed;
    }
  }
  // The cases do reach the bounds checks of the items left out.
  EXPECT_GT(malformed, 100);
}

// The info column of a frame of several messages beside each one's layer 3
// text, recorded as the SCTP decoder records each user message; a frame of
// more messages than are read at once gives the same texts.
std::string info_paired(const std::vector<const char *> &payloads, Layer3From from) {
  testing_support::load_analyser_and_plugin();
  output::ColumnValues values;
  const std::vector<uint8_t> kept = layer3_kept_fields(values);
  model::Packet packet;
  packet.kept_fields = &kept;
  packet.recording = true;
  packet.render_texts = false;
  if (from == Layer3From::recorded_in_slots) packet.record_slots = &message_slots();
  packet.begin(1, model::ItemTree::built);
  std::vector<std::vector<uint8_t>> bytes;
  for (const char *payload : payloads) bytes.push_back(testing_support::hex(payload));
  std::string infos;
  for (std::vector<uint8_t> &b : bytes) {
    const uint32_t recorded_before = packet.recorded_count();
    packet.columns.text[COLUMN_INFO].clear();
    model::call_dissector(model::registry().table("sctp.ppi").lookup(6),
                          model::make_buffer(&packet, b.data(), int32_t(b.size())), &packet.pinfo,
                          packet.root);
    if (!infos.empty()) infos += " | ";
    infos += packet.columns.text[COLUMN_INFO];
    packet.user_messages.push_back({uint32_t(infos.size()), nullptr, recorded_before,
                                    packet.recorded_count()});
  }
  packet.columns.text[COLUMN_INFO] = infos;
  std::string out;
  EXPECT_TRUE(values.append_info_paired(packet, out));
  return out;
}

TEST(Layer3Column, PairedWithEachMessagesInfoHoweverManyTheFrameHolds) {
  const char *pstn_101 =
      "01 00 09 01 00 00 00 24  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f0"
      "00 0e 00 0c 48 00 07 02 03 01 85 81";
  const char *asp_up = "01 00 03 01 00 00 00 08";
  const char *isdn_102 =
      "01 00 09 01 00 00 00 34  00 01 00 08 00 00 00 66  00 05 00 08 00 81 00 10"
      "00 0e 00 19 08 01 01 05 04 03 80 90 a3 18 03 a1 83 81 70 05 81 31 32 33 34 00 00 00";
  for (Layer3From from : {Layer3From::recorded_values, Layer3From::recorded_in_slots}) {
  SCOPED_TRACE(int(from));
  EXPECT_EQ(info_paired({pstn_101, asp_up}, from), "Data request  PSTN Signal port 7 | ASP up ");
  const std::string two_interfaces =
      "Data request  PSTN Signal port 7 if 101 | ASP up  | Data request SETUP Q.931 SETUP call ref 1 if 102";
  EXPECT_EQ(info_paired({pstn_101, asp_up, isdn_102}, from), two_interfaces);
  // Twenty messages (more than are kept from one read), the second
  // interface in the last one only.
  std::vector<const char *> twenty(19, pstn_101);
  twenty.push_back(isdn_102);
  std::string expected;
  for (int i = 0; i < 19; ++i) expected += "Data request  PSTN Signal port 7 if 101 | ";
  expected += "Data request SETUP Q.931 SETUP call ref 1 if 102";
  EXPECT_EQ(info_paired(twenty, from), expected);
  }
}

// The handles a recording hands out for its values are reused from packet to
// packet: a frame of more values than one block holds, recorded again after
// begin(), reads the same and takes no more blocks.
TEST(Layer3Column, RecordedAgainAfterBeginReusesTheHandles) {
  testing_support::load_analyser_and_plugin();
  const output::ColumnValues values;
  const std::vector<uint8_t> kept = layer3_kept_fields(values);
  const std::vector<uint8_t> pstn = testing_support::hex(
      "01 00 09 01 00 00 00 24  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f0"
      "00 0e 00 0c 48 00 07 02 03 01 85 81");
  model::Packet packet;
  packet.kept_fields = &kept;
  packet.recording = true;
  packet.render_texts = false;
  std::string first;
  std::size_t blocks = 0;
  for (int round = 0; round < 2; ++round) {
    packet.begin(uint64_t(round + 1), model::ItemTree::built);
    for (int i = 0; i < 30; ++i)
      model::call_dissector(model::registry().table("sctp.ppi").lookup(6),
                            model::make_buffer(&packet, pstn.data(), int32_t(pstn.size())),
                            &packet.pinfo, packet.root);
    ASSERT_GT(packet.recorded.size(), model::Packet::HANDLES_PER_BLOCK);
    std::string out;
    values.append_layer3(packet, out);
    if (round == 0) {
      first = out;
      blocks = packet.recorded_handle_blocks.size();
    } else {
      EXPECT_EQ(out, first);
      EXPECT_EQ(packet.recorded_handle_blocks.size(), blocks);
    }
  }
  EXPECT_EQ(first.substr(0, 26), "PSTN Signal port 7 | PSTN ");
}

// What a decoder works out once from a recording's kept marks (which of
// its runs of items hold a kept field) is worked out again when the marks
// change: in place once forgotten, or as another table at the next begin().
TEST(Layer3Column, RecordingKeepsAFieldOfARunOnceItsMarksChange) {
  testing_support::load_analyser_and_plugin();
  const output::ColumnValues values;
  std::vector<uint8_t> kept = layer3_kept_fields(values);
  const int32_t msg_class = model::registry().find_field("v5ua.msg_class");
  ASSERT_GE(msg_class, 0);
  const std::vector<uint8_t> pstn = testing_support::hex(
      "01 00 09 01 00 00 00 24  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f0"
      "00 0e 00 0c 48 00 07 02 03 01 85 81");
  model::Packet packet;
  packet.kept_fields = &kept;
  packet.recording = true;
  packet.render_texts = false;
  packet.record_slots = &message_slots();
  const v5ua_view::Reader reader;
  // The message class the recording holds (the header's run of items).
  auto recorded_class = [&]() -> std::optional<uint32_t> {
    packet.begin(1, model::ItemTree::built);
    model::call_dissector(model::registry().table("sctp.ppi").lookup(6),
                          model::make_buffer(&packet, pstn.data(), int32_t(pstn.size())),
                          &packet.pinfo, packet.root);
    EXPECT_EQ(packet.message_values_used, 1u);
    v5ua_view::Message m;
    reader.read_recorded(packet.message_values[0], 0, m);
    EXPECT_EQ(m.l3_msg_type(), 2u);
    return m.msg_class();
  };
  EXPECT_EQ(recorded_class(), std::nullopt);
  kept[std::size_t(msg_class)] = 1;
  packet.forget_kept_fields();
  EXPECT_EQ(recorded_class(), 9u);
  std::vector<uint8_t> other = layer3_kept_fields(values);
  packet.kept_fields = &other;
  EXPECT_EQ(recorded_class(), std::nullopt);
}

TEST(TimeColumn, EachFormat) {
  setenv("TZ", "UTC", 1);
  tzset();
  output::FrameSummary f;
  f.has_time = true;
  f.seconds = 1709283600;  // 2024-03-01 09:00:00 UTC
  f.nanoseconds = 100000781;
  f.first_seconds = 1709283590;
  f.first_nanoseconds = 0;
  f.previous_seconds = 1709283599;
  f.previous_nanoseconds = 900000000;
  struct Case {
    output::TimeFormat format;
    const char *text;
  } cases[] = {
      {output::TimeFormat::relative, "10.100000781"},
      {output::TimeFormat::delta, "0.200000781"},
      {output::TimeFormat::epoch, "1709283600.100000781"},
      {output::TimeFormat::absolute, "09:00:00.100000781"},
      {output::TimeFormat::absolute_date, "2024-03-01 09:00:00.100000781"},
      {output::TimeFormat::utc, "09:00:00.100000781"},
      {output::TimeFormat::utc_date, "2024-03-01 09:00:00.100000781"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    output::ColumnValues(c.format).append_time(f, out);
    EXPECT_EQ(out, c.text);
  }
  f.has_time = false;  // a hex payload
  std::string out;
  output::ColumnValues().append_time(f, out);
  EXPECT_EQ(out, "");
}

TEST(ColumnList, NamesColumnsAndFieldsAndRefusesTheUnknown) {
  testing_support::load_analyser_and_plugin();
  std::vector<output::Column> columns;
  std::string error;
  // The list mixes bare column names, a name with the col. prefix and a field name, and the parsed
  // columns must keep the order of the list.
  ASSERT_TRUE(output::parse_column_list("no,time,srcport,col.dst,v5ua.efa,layer3", columns, error))
      << error;
  // The checks below index up to columns[5], so a wrong size has to end the test here.
  ASSERT_EQ(columns.size(), 6u);
  EXPECT_EQ(columns[0].kind, output::ColumnKind::number);
  EXPECT_EQ(columns[2].kind, output::ColumnKind::source_port);
  EXPECT_EQ(columns[3].kind, output::ColumnKind::destination);
  EXPECT_EQ(columns[4].kind, output::ColumnKind::field);
  EXPECT_EQ(columns[4].fields.size(), 2u);  // two descriptors carry the name v5ua.efa
  EXPECT_EQ(columns[5].kind, output::ColumnKind::layer3);
  // The three lists fail for different reasons: an unknown field, an empty item between two
  // commas, and an unknown name behind the col. prefix.
  for (const char *bad : {"no,v5ua.nonexistent", "no,,info", "col.bogus"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(output::parse_column_list(bad, columns, error));
  }
  // The loop ended with "col.bogus", so the first list is parsed again to get its own message. The
  // text quotes only the offending item, not the whole list.
  output::parse_column_list("no,v5ua.nonexistent", columns, error);
  EXPECT_EQ(error, "\"v5ua.nonexistent\" is neither a column nor a field");
}

TEST(SummaryLine, PadsAsAlwaysAndShowsPortsWhenBothAddressesAreEqual) {
  testing_support::load_analyser_and_plugin();
  Decoded d;
  testing_support::decode(d, "01 00 03 01 00 00 00 08");
  output::FrameSummary f;
  f.number = 7;
  f.has_time = true;
  f.seconds = 12;
  f.source = "10.0.0.1";
  f.destination = "10.0.0.2";
  f.source_port = 2905;
  f.destination_port = 10001;
  f.length = 70;
  output::ColumnValues values;
  std::string line;
  values.append_summary_line(output::default_columns(output::FrameOrigin::captured), d.packet, f, line);
  // No layer 3 content: the line ends with the info, as it always did.
  EXPECT_EQ(line, "     7 12.000000000 10.0.0.1        10.0.0.2        V5UA             70 ASP up \n");
  f.destination = f.source = "127.0.0.1";
  line.clear();
  values.append_summary_line(output::default_columns(output::FrameOrigin::captured), d.packet, f, line);
  EXPECT_EQ(line,
            "     7 12.000000000 127.0.0.1:2905  127.0.0.1:10001 V5UA             70 ASP up \n");
  std::vector<output::Column> columns;
  std::string error;
  ASSERT_TRUE(output::parse_column_list("srcport,dstport,v5ua.msg_class,no", columns, error));
  line.clear();
  values.append_summary_line(columns, d.packet, f, line);
  EXPECT_EQ(line, " 2905 10001 3      7\n");
}

TEST(FieldValues, WithoutTheLabelInEachStyle) {
  testing_support::load_analyser_and_plugin();
  Decoded d;
  // ASP up with the info string "ab" and an error's diagnostic bytes.
  testing_support::decode(d, "01 00 03 01 00 00 00 10  00 04 00 06 61 62 00 00");
  // The first three rows read one field in three styles. Its value 769 is 0x0301, message class 3
  // and type 1. The number style keeps the field's display base, so a hex field gives 0x0004
  // rather than 4, and for a string or a protocol it gives the text.
  struct Case {
    const char *field;
    output::ValueStyle style;
    const char *text;
  } cases[] = {
      {"v5ua.msg_type_id", output::ValueStyle::tree, "ASP up (769)"},
      {"v5ua.msg_type_id", output::ValueStyle::number, "769"},
      {"v5ua.msg_type_id", output::ValueStyle::table_text, "ASP up"},
      {"v5ua.reserved", output::ValueStyle::number, "0x00"},       // hex display
      {"v5ua.reserved", output::ValueStyle::table_text, "0x00"},   // no table: the number
      {"v5ua.parameter_tag", output::ValueStyle::number, "0x0004"},
      {"v5ua.info_string", output::ValueStyle::number, "ab"},
      {"v5ua", output::ValueStyle::number, "V5.2-User Adaptation Layer"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.field);
    const host_node *n = testing_support::find_field(d.packet.root, c.field);
    // The node is dereferenced below, so a field missing from the tree has to end the test here.
    ASSERT_NE(n, nullptr);
    std::string out;
    output::append_value_text(*n, c.style, out);
    EXPECT_EQ(out, c.text);
  }
}

}  // namespace
