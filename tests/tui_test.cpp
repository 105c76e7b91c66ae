// The terminal view's model and screens without a terminal: which dialog a
// message and a finding belong to, what the bound drops, what a filter
// leaves, and screens that stay within their size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs.h"
#include "extract.h"
#include "feed.h"
#include "harness.h"
#include "screens.h"

namespace {

using expert::FrameMessages;
using expert::MessageFacts;

// A message as the extractor would read it.
struct Message {
  uint32_t association = 0;
  int l3_type = -1;      // -1: none
  uint32_t address = 0;  // layer 3 address
  int q931_type = -1;    // -1: none
  uint32_t call_reference = 0;
  uint32_t efa = 0;
  // The interface number sits above five bits of channel: 3 << 5 | 16 is 112 and is shown as "if
  // 3/16".
  uint32_t interface = 3 << 5 | 16;
  uint8_t direction = 0;
  uint32_t v5ua_class = 9, v5ua_type = 1;
  int function = -1;  // control function element; -1: none
};

// A value left at -1 is never set, so the dialog code sees it as absent and not as zero. That
// matters because 0 is a layer 3 type the tests use.
MessageFacts facts_of(const Message &m) {
  MessageFacts f;
  f.association = m.association;
  f.direction = m.direction;
  f.message_class.set(m.v5ua_class);
  f.message_type.set(m.v5ua_type);
  f.interface_integer.set(m.interface);
  f.efa.set(m.efa);
  if (m.l3_type >= 0) {
    f.l3_type.set(uint32_t(m.l3_type));
    // The address travels in two parts, the low eight bits and the rest: 300 becomes 1 and 44, and
    // 8191 becomes 31 and 255.
    f.l3_address_high.set(m.address >> 8);
    f.l3_address_low.set(m.address & 0xFF);
  }
  if (m.function >= 0) f.control_function_element.set(uint32_t(m.function));
  // The call reference is set only along with a Q.931 type; on any other message the one given in
  // Message has no effect.
  if (m.q931_type >= 0) {
    f.q931.present = true;
    f.q931.message_type.set(uint32_t(m.q931_type));
    f.q931.call_reference.set(m.call_reference);
  }
  return f;
}

// A footer as it stands after a filter was refused. The column counts from 1, as the caret test
// below relies on.
tui::Footer broken_filter(std::string text, int column, std::string error) {
  tui::Footer f;
  f.filter = std::move(text);
  f.error_column = column;
  f.error = std::move(error);
  return f;
}

// All the messages go into one frame, in their order. The time follows from the frame number, so
// neighbouring frames are exactly one second apart, which the ladder's "+1.000000" depends on.
void add(tui::DialogTable &t, uint64_t frame, const std::vector<Message> &messages) {
  FrameMessages f;
  f.number = frame;
  f.seconds = 1000 + int64_t(frame);
  for (const Message &m : messages) f.messages.push_back(facts_of(m));
  t.add_frame(f);
}

// Finds a dialog by the text a user would see, its kind and its key, such as "BCC ref 300". It
// gives nullptr when there is none, which the tests use to show that a dialog was dropped.
const tui::Dialog *dialog(const tui::DialogTable &t, const std::string &key) {
  for (const auto &[serial, d] : t.dialogs())
    if (std::string(tui::kind_name(d.key.kind)) + " " + tui::key_text(d.key, t) == key) return &d;
  return nullptr;
}

TEST(TuiDialogs, EachMessageGoesToTheDialogOfItsKindAndKey) {
  struct Case {
    Message message;
    std::string dialog;
  };
  // Address 5 appears under several kinds, so the kind has to be part of the key. Addresses 300
  // and 511 need more than eight bits and show that both parts are joined again. The two PSTN
  // cases differ in their interface, which must be in the key text.
  const Case cases[] = {
      {{.l3_type = 0x00, .address = 5}, "PSTN path port 5 if 3/16"},
      {{.l3_type = 0x02, .address = 5, .interface = 1 << 5 | 16}, "PSTN path port 5 if 1/16"},
      {{.l3_type = 0x10, .address = 5}, "control port 5"},
      {{.l3_type = 0x12, .address = 0}, "control common"},
      {{.l3_type = 0x20, .address = 300}, "BCC ref 300"},
      {{.l3_type = 0x18, .address = 0}, "protection C-channel 0"},
      {{.l3_type = 0x30, .address = 511}, "link ctrl link 511"},
      {{.q931_type = 0x05, .call_reference = 1, .efa = 16}, "ISDN call efa 16 cref 1"},
      {{.v5ua_class = 3, .v5ua_type = 1}, "V5UA mgmt association"},
  };
  for (const Case &c : cases) {
    // A new table for each case, so that the single dialog counted below can only come from this
    // message.
    tui::DialogTable t(100);
    add(t, 1, {c.message});
    ASSERT_EQ(t.dialogs().size(), 1u);
    EXPECT_NE(dialog(t, c.dialog), nullptr) << c.dialog;
  }
}

TEST(TuiDialogs, TheStateIsWhatTheLastMessageLeavesTheDialogIn) {
  struct Case {
    std::vector<Message> messages;  // one dialog's, in order
    std::string state;
  };
  const Message isdn{.q931_type = 0x05, .call_reference = 1};
  // Each call copies the base message and changes the type alone; the call reference stays 1, so
  // all the messages fall into one dialog.
  auto q931 = [&isdn](int type) { Message m = isdn; m.q931_type = type; return m; };
  // The control cases show that the function element picks the word: 0x10 with 0x13 is "blocking",
  // the 0x11 that answers it makes that "blocked", and the same pair with 0x11 as its function
  // gives "unblocked". With no function the answer is merely "acknowledged".
  const Case cases[] = {
      {{{.l3_type = 0x00}}, "establishing"},
      {{{.l3_type = 0x00}, {.l3_type = 0x01}, {.l3_type = 0x02}}, "established"},
      {{{.l3_type = 0x00}, {.l3_type = 0x01}, {.l3_type = 0x08}, {.l3_type = 0x09}}, "released"},
      {{{.l3_type = 0x10, .function = 0x13}}, "blocking"},
      {{{.l3_type = 0x10, .function = 0x13}, {.l3_type = 0x11, .function = 0x13}}, "blocked"},
      {{{.l3_type = 0x10, .function = 0x11}, {.l3_type = 0x11, .function = 0x11}}, "unblocked"},
      {{{.l3_type = 0x10}, {.l3_type = 0x11}}, "acknowledged"},
      {{{.l3_type = 0x20}, {.l3_type = 0x22}}, "rejected"},
      {{{.l3_type = 0x20}, {.l3_type = 0x21}, {.l3_type = 0x23}}, "deallocating"},
      {{isdn, q931(0x02), q931(0x07)}, "connected"},
      {{isdn, q931(0x45), q931(0x4D), q931(0x5A)}, "released"},
  };
  for (const Case &c : cases) {
    tui::DialogTable t(10);
    // One message to a frame, numbered from 1, so the order in the case is also the order in time.
    for (std::size_t i = 0; i < c.messages.size(); ++i) add(t, i + 1, {c.messages[i]});
    ASSERT_EQ(t.dialogs().size(), 1u);
    EXPECT_EQ(t.dialogs().begin()->second.state, c.state) << c.state;
  }
}

TEST(TuiDialogs, PastTheBoundTheOldestClosedDialogGoesFirstThenTheOldestOpen) {
  // The bound is three dialogs. Frames 4, 5 and 6 each bring a fourth, which pushes out link 2,
  // then link 3, then port 1, and leaves ports 4, 5 and 6.
  tui::DialogTable t(3);
  add(t, 1, {{.l3_type = 0x00, .address = 1}});  // port 1 establishing (open)
  // The request and its answer share a frame; the answer, 0x31, is what closes the dialog.
  add(t, 2, {{.l3_type = 0x30, .address = 2}, {.l3_type = 0x31, .address = 2}});  // link 2 closed
  add(t, 3, {{.l3_type = 0x30, .address = 3}, {.l3_type = 0x31, .address = 3}});  // link 3 closed
  add(t, 4, {{.l3_type = 0x00, .address = 4}});
  EXPECT_EQ(t.dropped(), 1u);
  EXPECT_EQ(dialog(t, "link ctrl link 2"), nullptr);
  // Port 1 is older than both links but still open, so age alone must not decide.
  EXPECT_NE(dialog(t, "PSTN path port 1 if 3/16"), nullptr);
  add(t, 5, {{.l3_type = 0x00, .address = 5}});
  EXPECT_EQ(dialog(t, "link ctrl link 3"), nullptr);
  add(t, 6, {{.l3_type = 0x00, .address = 6}});  // none closed: the oldest open goes
  EXPECT_EQ(dialog(t, "PSTN path port 1 if 3/16"), nullptr);
  EXPECT_EQ(t.dropped(), 3u);
  EXPECT_EQ(t.dialogs().size(), 3u);
  // A closed dialog that speaks again is open: it is not the one dropped.
  tui::DialogTable u(2);
  add(u, 1, {{.l3_type = 0x30, .address = 1}, {.l3_type = 0x31, .address = 1}});
  add(u, 2, {{.l3_type = 0x30, .address = 2}, {.l3_type = 0x31, .address = 2}});
  add(u, 3, {{.l3_type = 0x30, .address = 1}});  // link 1 asked again
  // Link 1 was seen first and would go if its earlier closing still counted; link 2 is now the
  // only closed dialog.
  add(u, 4, {{.l3_type = 0x30, .address = 4}});
  EXPECT_NE(dialog(u, "link ctrl link 1"), nullptr);
  EXPECT_EQ(dialog(u, "link ctrl link 2"), nullptr);
}

TEST(TuiDialogs, AFindingCountsInTheDialogOfItsProtocolAtItsFrame) {
  tui::DialogTable t(100);
  // Frame 7 holds a PSTN and a BCC message with the same layer 3 address.
  add(t, 6, {{.l3_type = 0x00, .address = 5}});
  // Both messages carry address 5, so only the finding's protocol can tell which of the two
  // dialogs it belongs to.
  add(t, 7, {{.l3_type = 0x02, .address = 5}, {.l3_type = 0x20, .address = 5}});
  expert::Finding f;
  f.frame = 7;
  f.protocol = expert::Protocol::bcc;
  f.code = expert::Code::bcc_rejected;  // a warning
  t.add_finding(f);
  f.protocol = expert::Protocol::isdn;  // no ISDN call at frame 7: counted nowhere
  // The same finding under another protocol. If it fell back to some dialog of the frame, one of
  // the counts below would be off.
  t.add_finding(f);
  const tui::Dialog *bcc = dialog(t, "BCC ref 5"), *pstn = dialog(t, "PSTN path port 5 if 3/16");
  // The lookups give nullptr for a missing dialog, so the test has to stop here before it reads
  // through them.
  ASSERT_TRUE(bcc && pstn);
  // Counts are kept by severity, and a warning has index 1.
  EXPECT_EQ(bcc->findings[1], 1u);
  EXPECT_EQ(pstn->findings[0] + pstn->findings[1] + pstn->findings[2], 0u);
  // A message keeps its findings as a set of bits, one for each severity: a warning is bit 1, the
  // value 2. The BCC message in frame 7 is the last of its dialog, so it carries the mark.
  EXPECT_EQ(bcc->messages.back().findings, 1u << 1);
}

TEST(TuiDialogs, AFilterLeavesTheDialogsWithAMatchingMessageAndJudgesLaterOnesWhenItCoversThem) {
  tui::DialogTable t(100);
  for (uint64_t frame = 1; frame <= 4; ++frame) add(t, frame, {{.l3_type = 0x02, .address = uint32_t(frame)}});
  // The table holds only frames 1 to 4 at this point. The verdict on frame 5 is given before the
  // frame arrives and has to be kept for it.
  t.set_filter({1, 5, {2, 5}});  // frames 1..5 judged: 2 and 5 match
  add(t, 5, {{.l3_type = 0x02, .address = 5}});
  add(t, 6, {{.l3_type = 0x02, .address = 6}});  // not judged yet: hidden until it is
  // Ports 1, 3 and 4 were judged and did not match, and port 6 is past the judged range, so two
  // dialogs remain.
  const auto order = tui::list_order(t, {});
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(tui::key_text(t.find(order[0])->key, t), "port 2 if 3/16");
  EXPECT_EQ(tui::key_text(t.find(order[1])->key, t), "port 5 if 3/16");
  t.clear_filter();
  // The filter hides dialogs and does not drop them: all six are back once it is cleared.
  EXPECT_EQ(tui::list_order(t, {}).size(), 6u);
}

// Every line of every screen is exactly the screen's width, whatever it shows.
// The note a worker writes for the writer: read back, every value is as it
// was, present or not, and a note cut short anywhere is refused.
TEST(TuiFeed, ANoteReadsBackAsItsFactsAndACutOneIsRefused) {
  testing_support::load_analyser_and_plugin();
  // Holds the names behind the ids in the written facts, as the table further down does for those
  // read back.
  expert::Extractor names;
  FrameMessages written;
  written.number = 7;
  written.seconds = 1700000000;
  written.nanoseconds = 42;
  written.piece_frames = {3, 5};
  written.messages.push_back(facts_of({.association = names.association_id("10.0.0.1:1-10.0.0.2:2"),
                                       .l3_type = 0x08, .address = 300, .q931_type = 0x45,
                                       .call_reference = 9, .direction = 1}));
  written.messages.back().q931.cause.set(16);
  written.messages.back().q931.called_digits = "1234";
  // This message has neither a layer 3 nor a Q.931 part, so the note must also carry values that
  // are absent.
  written.messages.push_back(facts_of({.association = names.association_id("10.0.0.3:1-10.0.0.4:2")}));
  written.messages.back().interface_text.set(names.interface_text_id("link 7"));
  std::string note;
  expert::encode_facts(written, names, note);

  tui::DialogTable table(100);
  // The decoder enters names into the table and gives out the table's ids, which need not equal
  // the writer's.
  expert::FactsDecoder decoder(tui::name_ids_of(table));
  FrameMessages read;
  // The decoder is handed a used object, as when one is kept from frame to frame. The layer 3 type
  // set here would show up in the comparison if it were not cleared.
  read.messages.emplace_back().l3_type.set(1);  // left from an earlier frame
  ASSERT_TRUE(decoder.decode(note, written.number, read));
  EXPECT_EQ(read.number, written.number);
  EXPECT_EQ(read.seconds, written.seconds);
  EXPECT_EQ(read.nanoseconds, written.nanoseconds);
  EXPECT_EQ(read.piece_frames, written.piece_frames);
  ASSERT_EQ(read.messages.size(), written.messages.size());
  for (std::size_t i = 0; i < read.messages.size(); ++i) {
    SCOPED_TRACE(i);
    const MessageFacts &r = read.messages[i], &w = written.messages[i];
    // Ids mean something only beside the table that gave them out, so the names are compared and
    // not the numbers.
    EXPECT_EQ(table.association_name(r.association), names.association_name(w.association));
    EXPECT_EQ(r.direction, w.direction);
    EXPECT_EQ(bool(r.interface_text), bool(w.interface_text));
    if (r.interface_text) {
      EXPECT_EQ(table.interface_text(r.interface_text.v), names.interface_text(w.interface_text.v));
    }
    // Goes through the list of members instead of naming them, so a value added to that list is
    // compared here without a change to the test. Presence is checked apart from the value, as an
    // absent value and a zero could otherwise pass for each other.
    for (auto member : expert::message_values) {
      EXPECT_EQ(bool(r.*member), bool(w.*member));
      EXPECT_EQ((r.*member).v, (w.*member).v);
    }
    EXPECT_EQ(r.q931.present, w.q931.present);
    for (auto member : expert::q931_values) {
      EXPECT_EQ(bool(r.q931.*member), bool(w.q931.*member));
      EXPECT_EQ((r.q931.*member).v, (w.q931.*member).v);
    }
    EXPECT_EQ(r.q931.called_digits, w.q931.called_digits);
    EXPECT_EQ(r.q931.calling_digits, w.q931.calling_digits);
  }
  // Tries every shorter length, from the empty note up to one byte less than the whole. It reuses
  // the object read above, so it has to come after the comparisons.
  for (std::size_t cut = 0; cut < note.size(); ++cut)
    EXPECT_FALSE(decoder.decode(std::string_view(note).substr(0, cut), written.number, read)) << cut;
}

TEST(TuiScreens, EveryScreenFillsItsSizeAndNoMore) {
  tui::DialogTable t(100);
  // The name is 185 characters long: too wide for the screens of 20 and 80 columns, while the 200
  // column screen leaves only 15 beside it.
  const uint32_t long_association = t.association_id(std::string(90, 'a') + ":1-" + std::string(90, 'b') + ":2");
  add(t, 1, {{.association = long_association, .l3_type = 0x00, .address = 8191}});
  add(t, 2, {{.association = long_association, .l3_type = 0x01, .address = 8191, .direction = 1}});
  add(t, 3, {{.association = t.association_id("10.0.0.1:1-10.0.0.2:2"), .q931_type = 0x05}});
  // A usual terminal, a large one, and one so small that little besides cutting is left to do.
  for (const auto &[width, height] : {std::pair<std::size_t, std::size_t>{80, 24}, {200, 60}, {20, 6}}) {
    for (tui::Charset charset : {tui::Charset::utf8, tui::Charset::ascii}) {
      tui::ListState list;
      list.marked.insert(t.dialogs().begin()->first);
      tui::LadderState ladder;
      for (const auto &[serial, d] : t.dialogs()) ladder.dialogs.push_back(serial);
      tui::DetailState detail{"title", {std::string(300, 'x'), "short"}, 0};
      const auto rows = tui::ladder_rows(t, ladder.dialogs);
      // The three messages lie in two dialogs and two associations; the ladder merges them into
      // one row for each message.
      ASSERT_EQ(rows.size(), 3u);
      const std::vector<std::vector<tui::Line>> screens = {
          tui::list_screen(t, tui::list_order(t, {}), list, {}, width, height),
          tui::ladder_screen(t, rows, ladder, tui::glyphs_for(charset), width, height),
          tui::detail_screen(detail, width, height),
          tui::help_screen(width, height),
          tui::footer_lines(broken_filter("ip.src == ", 11, "expected a value"), width),
      };
      for (const auto &screen : screens) {
        // The footer has two lines by itself; the other screens must fill the height.
        EXPECT_TRUE(screen.size() == height || screen.size() == 2);
        for (const tui::Line &l : screen) {
          EXPECT_EQ(tui::columns_of(l.text), width) << "[" << l.text << "]";
          // Only the ladder is given the glyph set, so it alone is checked for plain ASCII. It is
          // the second screen in the list, and the test goes by that place.
          if (charset == tui::Charset::ascii && &screen == &screens[1]) {
            // The bytes are taken as unsigned because a plain char may be signed: a byte of 0x80
            // or more would then be negative and pass.
            for (unsigned char c : l.text) EXPECT_LT(c, 0x80) << l.text;
          }
        }
      }
    }
  }
}

TEST(TuiScreens, ArrowsPointFromTheSenderToTheReceiver) {
  testing_support::load_analyser_and_plugin();  // the message names come from the plug-in's tables
  tui::DialogTable t(100);
  // The messages below keep association 0, so this name has to be the first one entered for the
  // ladder to show its two addresses.
  t.association_id("10.0.0.1:1-10.0.0.2:2");
  add(t, 1, {{.l3_type = 0x00, .address = 5, .direction = 1}});  // from 10.0.0.2:2
  add(t, 2, {{.l3_type = 0x01, .address = 5, .direction = 0}});
  tui::LadderState ladder;
  ladder.dialogs = {t.dialogs().begin()->first};
  const auto lines = tui::ladder_screen(t, tui::ladder_rows(t, ladder.dialogs), ladder,
                                        tui::glyphs_for(tui::Charset::ascii), 80, 10);
  EXPECT_EQ(lines[1].text.find("10.0.0.1:1"), 25u) << lines[1].text;
  EXPECT_NE(lines[1].text.find("10.0.0.2:2"), std::string::npos);
  // "|<-- Establish ---|" and "|--- Establish Ack -->|", lanes at 25 and 79 - 1.
  EXPECT_EQ(lines[2].text.substr(25, 3), "|<-") << lines[2].text;
  EXPECT_NE(lines[2].text.find(" Establish "), std::string::npos);
  // The right lane is at column 78, so the three characters from 76 are the arrow's end and the
  // lane itself.
  EXPECT_EQ(lines[3].text.substr(76, 3), "->|") << lines[3].text;
  EXPECT_NE(lines[3].text.find(" Establish Ack "), std::string::npos);
  // The frames are 1 and 2, which add() places one second apart.
  EXPECT_NE(lines[3].text.find("+1.000000"), std::string::npos);
}

TEST(TuiScreens, ALargeMessageCountIsShortenedNotCut) {
  // 200000 cut to its cell's five columns would read 20000.
  struct Case {
    uint64_t messages;
    std::string shown;
  };
  for (const Case &c : {Case{99'999, "99999"}, Case{200'000, "200k"}}) {
    tui::DialogTable t(10);
    FrameMessages f;
    // All the messages are alike and fall into one dialog, a thousand to a frame, which reaches
    // large counts with few calls.
    f.messages.assign(1000, facts_of({.l3_type = 0x02, .address = 1}));
    for (uint64_t done = 0; done < c.messages; done += f.messages.size()) {
      // The last frame is cut to what is missing: for 99999 there are 99 full frames and one of
      // 999.
      if (c.messages - done < f.messages.size()) f.messages.resize(c.messages - done);
      ++f.number;
      t.add_frame(f);
    }
    tui::ListState list;
    const auto lines = tui::list_screen(t, tui::list_order(t, {}), list, {}, 80, 4);
    // The blanks on both sides make this the whole cell; without them "99999" would also be found
    // inside a longer number.
    EXPECT_NE(lines[2].text.find(" " + c.shown + " "), std::string::npos) << lines[2].text;
  }
}

TEST(TuiScreens, TheCaretStandsUnderTheErrorsColumn) {
  for (int column : {1, 7, 30}) {
    const auto lines = tui::footer_lines(broken_filter(std::string(40, 'x'), column, "bad"), 80);
    // The prompt takes eight columns and the error column counts from 1, so column 1 puts the
    // caret at index 8 and column 30 at index 37.
    EXPECT_EQ(lines[1].text.find('^'), std::string("Filter: ").size() + std::size_t(column) - 1);
  }
}

TEST(TuiScreens, SortingByAColumnOrdersByItsValueAndAgainTheOtherWay) {
  tui::DialogTable t(100);
  add(t, 1, {{.l3_type = 0x02, .address = 1}});
  add(t, 2, {{.l3_type = 0x02, .address = 2}, {.l3_type = 0x02, .address = 3}});
  add(t, 3, {{.l3_type = 0x02, .address = 2}, {.l3_type = 0x02, .address = 2}});
  // Joins one digit for each dialog in list order, so a whole ordering can be compared as a short
  // string.
  auto keys = [&t](tui::Sort s) {
    std::string out;
    for (uint64_t serial : tui::list_order(t, s)) out += std::to_string(t.find(serial)->key.b);
    return out;
  };
  // Port 2 has three messages, ports 1 and 3 have one each. The equal pair stays in the order 1, 3
  // both ways, so the second result is "132" and not the first one reversed, "312".
  EXPECT_EQ(keys({tui::Column::messages, true}), "213");
  EXPECT_EQ(keys({tui::Column::messages, false}), "132");
  // The last messages of ports 2, 3 and 1 are in frames 3, 2 and 1, so the latest comes first.
  EXPECT_EQ(keys({tui::Column::last, true}), "231");
  EXPECT_EQ(keys({tui::Column::key, false}), "123");
}

}  // namespace
