// The expert view over generated sessions: one planted fault of each kind
// found at its frame and nothing else, clean sessions (whole, or cut at any
// point as if the capture began there) without findings, and findings
// decided by a later frame shown in the earlier frame's tree.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "expert.h"
#include "frame_decoder.h"
#include "analyser_run.h"
#include "harness.h"
#include "sqlite_rows.h"
#include "tables.h"
#include "../tools/make-demo-capture/session.h"
#include "../tools/make-demo-capture/v5ua_builders.h"

namespace {

namespace cw = capture_writer;
using namespace demo;
using D = Direction;

const Bytes iface = interface_id(3, 16);
// One data link per protocol. Link state has to be kept for each of them: planted releases bcc_dl
// and later still sends on isdn_dl, and only the message on bcc_dl may give data-on-released-link.
const Bytes pstn_dl = dlci(0, 1, efa::pstn), control_dl = dlci(0, 1, efa::control),
            bcc_dl = dlci(0, 1, efa::bcc), protection_dl = dlci(0, 1, efa::protection),
            link_control_dl = dlci(0, 1, efa::link_control), isdn_dl = dlci(0, 64, 16);

// One message of the session: when, which way, the V5UA bytes, and the
// finding it must give (empty: none).
struct Line {
  // Milliseconds from the start of the session. frames_of multiplies this by 1000 in 32 bits, so a
  // value above 4294967 would wrap; the largest used here is 20000.
  uint32_t at_ms;
  D direction;
  Bytes message;
  std::string finding = {};
};

// The message type follows the direction, 1 from LE to AN and 2 the other way. The direction given
// here must therefore equal that of the Line carrying the message, or a request would travel the
// way of the indications.
Bytes data(D d, const Bytes &link, const Bytes &l3) {
  return v5ua_message(msg_class::boundary_primitives, d == D::le_to_an ? 1 : 2,
                      {iface, link, protocol_data(l3)});
}
Bytes prim(uint8_t type, const std::vector<Bytes> &p) { return v5ua_message(msg_class::boundary_primitives, type, p); }
Bytes asp(uint8_t cls, uint8_t type) { return v5ua_message(cls, type); }
Bytes pstn(uint16_t port, uint8_t type, const std::vector<Bytes> &e = {}) { return pstn_message(port, type, e); }
Bytes ctl(uint16_t port, uint8_t type, uint8_t function) {
  return pstn_message(port, type, {control_function_element(function)});
}
Bytes bcc(uint8_t ref, uint8_t type, const std::vector<Bytes> &e = {}) { return layer3(0, ref, type, e); }
// The sequence number goes in front of the other elements. Both leading arguments of layer3 stay
// 0, so protection messages differ by this number and their type, not by a reference as the BCC
// ones do.
Bytes prot(uint8_t type, uint8_t seq, const std::vector<Bytes> &e = {}) {
  std::vector<Bytes> all{protection_sequence_number(seq)};
  all.insert(all.end(), e.begin(), e.end());
  return layer3(0, 0, type, all);
}
// The originator flag is true on messages from the side that opened the call. In both tables AN
// opens, so an lines pass true and le lines false, and one cref used in both directions belongs to
// one call.
Bytes q931(uint8_t cref, bool originator, uint8_t type, const std::vector<Bytes> &e = {}) {
  return q931_message(cref, originator, type, e);
}
const Bytes pstn_cause_0b = element(0x13, {0x0B});
// The last byte is the cause value with its top bit set: 0x91 is 0x80 + 17, and 0x90 below is 0x80
// + 16. In a Disconnect, cause 17 must give isdn-call-failed and cause 16 nothing.
const Bytes q931_cause_17 = {0x08, 0x02, 0x80, 0x91};
const Bytes q931_cause_16 = {0x08, 0x02, 0x80, 0x90};

constexpr auto le = D::le_to_an;
constexpr auto an = D::an_to_le;

// Every message one frame; frame numbers count from 1.
std::vector<cw::Frame> frames_of(const std::vector<Line> &lines) {
  Host le_host{{0x02, 0, 0x5E, 0, 0, 1}, {10, 0, 0, 1}, 1};
  Host an_host{{0x02, 0, 0x5E, 0, 0, 2}, {10, 0, 0, 2}, 1};
  Association a{{&an_host, 10001, 0x11111111, 5000, {}}, {&le_host, 10001, 0x22222222, 1000, {}}, {}, {}};
  Session s(1709283600, 6);
  // Milliseconds become microseconds, so 10000 is 10 seconds. Each line is one data action with
  // one message, which makes the line at index i frame i + 1; expected_of depends on that.
  for (const Line &l : lines) s.play({l.at_ms * 1000, &a, l.direction, Action::data, {{1, l.message}}});
  return s.frames();
}

// Only the frame and the code are compared, not the severity, time or wording of a finding.
struct Found {
  uint64_t frame;
  std::string code;
  auto operator<=>(const Found &) const = default;
};

// Every frame decoded (values only) into the view, then its finish; the
// plug-in was loaded before the view was made (it looks up its fields).
void feed(expert::Expert &e, const std::vector<cw::Frame> &frames) {
  pipeline::FrameDecoder decoder({.tree = pipeline::Tree::values});
  decoder.keep_only(e.fields_read());
  uint64_t n = 0;
  for (const cw::Frame &f : frames) {
    dissectors::FrameRecord r{++n, 1, int64_t(f.seconds), f.fraction, uint32_t(f.bytes.size()),
                              f.bytes.data(), uint32_t(f.bytes.size())};
    e.add(decoder.decode(r), r.number, r.seconds, r.nanoseconds);
  }
  e.finish();
}

std::set<Found> run_expert(const std::vector<cw::Frame> &frames, expert::Settings settings = {}) {
  testing_support::load_analyser_and_plugin();
  expert::Expert e(settings);
  feed(e, frames);
  std::set<Found> found;
  e.for_each_finding([&found](const expert::Finding &f) { found.insert({f.frame, expert::code_info(f.code).name}); });
  return found;
}

// The line at index 3 names data-before-active, so the pair of frame 4 and that code goes in.
// Lines without a finding add nothing, yet their frames are still checked: whatever is reported
// there is an extra entry and fails the comparison.
std::set<Found> expected_of(const std::vector<Line> &lines) {
  std::set<Found> expected;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!lines[i].finding.empty()) expected.insert({i + 1, lines[i].finding});
  return expected;
}

const std::vector<Line> planted = {
    {0, le, asp(msg_class::asp_state, 1)},
    {10, an, asp(msg_class::asp_state, 4)},
    {20, le, asp(msg_class::asp_traffic, 1)},
    {30, le, data(le, pstn_dl, pstn(1, l3::establish)), "data-before-active"},
    {40, an, asp(msg_class::asp_traffic, 3)},
    {50, an, data(an, pstn_dl, pstn(1, l3::establish_ack))},
    {60, an, data(an, pstn_dl, pstn(1, l3::signal, {sequence_number(9)}))},
    {70, an, data(an, pstn_dl, pstn(1, l3::signal, {sequence_number(5)})), "pstn-sequence-error"},
    {80, le, data(le, pstn_dl, pstn(1, l3::disconnect, {pstn_cause_0b})), "pstn-cause"},
    {90, an, data(an, pstn_dl, pstn(1, l3::disconnect_complete))},
    {100, an, data(an, pstn_dl, pstn(1, l3::signal, {sequence_number(6)})), "pstn-signal-without-path"},
    {110, le, data(le, control_dl, ctl(2, l3::port_control, 0x13))},
    {120, an, data(an, control_dl, ctl(2, l3::port_control_ack, 0x13))},
    {130, an, data(an, pstn_dl, pstn(2, l3::establish)), "pstn-establish-on-blocked-port"},
    {140, an, data(an, pstn_dl, pstn(3, l3::establish))},
    {150, le, data(le, pstn_dl, pstn(3, l3::establish)), "pstn-establish-collision"},
    {160, an, data(an, pstn_dl, pstn(3, l3::establish_ack))},
    {170, le, data(le, pstn_dl, pstn(2, l3::disconnect))},
    {180, an, data(an, pstn_dl, pstn(2, l3::disconnect_complete))},
    {190, le, data(le, pstn_dl, pstn(4, 0x0C)), "pstn-status-unanswered"},
    {200, le, data(le, pstn_dl, pstn(5, l3::disconnect)), "pstn-disconnect-unanswered"},
    {210, le, data(le, pstn_dl, pstn(6, l3::establish)), "pstn-establish-unanswered"},
    {220, le, data(le, control_dl, layer3(0, 0, l3::common_control, {control_function_id(6)})), "control-unanswered"},
    {230, le, data(le, bcc_dl, bcc(1, l3::allocation, {pstn_user_port(7), v5_time_slot(1, 5)}))},
    {240, an, data(an, bcc_dl, bcc(1, l3::allocation_complete))},
    {250, le, data(le, bcc_dl, bcc(2, l3::allocation, {pstn_user_port(8), v5_time_slot(1, 5)}))},
    {260, an, data(an, bcc_dl, bcc(2, l3::allocation_complete)), "bcc-timeslot-in-use"},
    {270, le, data(le, bcc_dl, bcc(3, l3::de_allocation, {pstn_user_port(9), v5_time_slot(1, 6)}))},
    {280, an, data(an, bcc_dl, bcc(3, l3::de_allocation_complete))},
    {290, le, data(le, bcc_dl, bcc(4, l3::de_allocation, {pstn_user_port(9), v5_time_slot(1, 6)})), "bcc-deallocation-of-free-slot"},
    {300, an, data(an, bcc_dl, bcc(4, 0x25, {element(0x44, {0x06})})), "bcc-rejected"},
    {310, le, data(le, bcc_dl, bcc(5, 0x26)), "bcc-unanswered"},
    {320, an, data(an, bcc_dl, bcc(6, 0x28)), "bcc-an-fault"},
    {330, le, data(le, bcc_dl, bcc(6, 0x29))},
    {340, an, data(an, bcc_dl, bcc(7, 0x2A, {element(0x45, {0x01})})), "bcc-protocol-error"},
    {350, an, data(an, protection_dl, prot(l3::switch_over_req, 0, {c_channel_id(4, 16)}))},
    {360, le, data(le, protection_dl, prot(l3::switch_over_com, 0, {c_channel_id(4, 16)})), "protection-switch-over"},
    {370, le, data(le, protection_dl, prot(0x1C, 1)), "protection-switch-over-rejected"},
    {380, an, data(an, protection_dl, prot(0x1D, 1)), "protection-protocol-error"},
    {390, an, data(an, protection_dl, prot(l3::switch_over_req, 1))},  // the copy on the other C-channel
    {400, an, data(an, protection_dl, prot(l3::switch_over_req, 5)), "protection-sequence-error"},
    {410, le, data(le, link_control_dl, layer3(0, 1, l3::link_control, {link_control_function(0)})), "link-control-unanswered"},
    {420, le, prim(5, {iface, isdn_dl}), "link-establish-unconfirmed"},
    {430, le, prim(8, {iface, pstn_dl, release_reason(0)}), "link-release-unconfirmed"},
    {440, le, prim(8, {iface, bcc_dl, release_reason(0)})},
    {450, an, prim(9, {iface, bcc_dl})},
    {460, le, data(le, bcc_dl, bcc(8, l3::allocation_complete)), "data-on-released-link"},
    {470, an, prim(13, {iface, link_status(0)})},
    {480, an, prim(13, {iface, link_status(1)}), "link-status-change"},
    // Refused by an Error: the Error's finding only, the request is answered.
    {485, le, prim(5, {iface, control_dl})},
    {490, an, v5ua_message(msg_class::management, 0, {error_code(2)}), "v5ua-error"},
    {500, le, v5ua_message(msg_class::asp_state, 3, {heartbeat_data({1, 2, 3, 4})}), "asp-no-ack"},
    {510, an, data(an, isdn_dl, q931(1, true, q931::setup)), "isdn-setup-unanswered"},
    {520, an, data(an, isdn_dl, q931(2, true, q931::setup))},
    {530, le, data(le, isdn_dl, q931(2, false, q931::call_proceeding))},
    {540, le, data(le, isdn_dl, q931(2, false, q931::disconnect, {q931_cause_17})), "isdn-call-failed"},
    {550, an, data(an, isdn_dl, q931(2, true, q931::release))},
    {560, le, data(le, isdn_dl, q931(2, false, q931::release_complete))},
    // Long after: everything above has timed out; this one is still open at the end.
    {20000, le, data(le, link_control_dl, layer3(0, 2, l3::link_control, {link_control_function(0)})), "pending-at-end"},
};

TEST(Expert, FindsEachPlantedFaultAtItsFrameAndNothingElse) {
  EXPECT_EQ(run_expert(frames_of(planted)), expected_of(planted));
}

// A session of every protocol that is correct from end to end.
const std::vector<Line> clean = {
    {0, le, asp(msg_class::asp_state, 1)},
    {10, an, asp(msg_class::asp_state, 4)},
    {20, le, asp(msg_class::asp_traffic, 1)},
    {30, an, asp(msg_class::asp_traffic, 3)},
    {40, le, prim(5, {iface, pstn_dl})},
    {50, an, prim(6, {iface, pstn_dl})},
    {60, an, prim(13, {iface, link_status(0)})},
    {70, an, prim(13, {iface, link_status(0)})},
    {80, le, data(le, control_dl, ctl(5, l3::port_control, 0x11))},
    {90, an, data(an, control_dl, ctl(5, l3::port_control_ack, 0x11))},
    {100, le, data(le, control_dl, layer3(0, 0, l3::common_control, {control_function_id(6)}))},
    {110, an, data(an, control_dl, layer3(0, 0, l3::common_control_ack, {control_function_id(6)}))},
    {120, le, data(le, link_control_dl, layer3(0, 1, l3::link_control, {link_control_function(0)}))},
    {130, an, data(an, link_control_dl, layer3(0, 1, l3::link_control_ack, {link_control_function(0)}))},
    {140, an, data(an, pstn_dl, pstn(5, l3::establish))},
    {150, le, data(le, pstn_dl, pstn(5, l3::establish_ack))},
    {160, le, data(le, bcc_dl, bcc(1, l3::allocation, {pstn_user_port(5), v5_time_slot(1, 5)}))},
    {170, an, data(an, bcc_dl, bcc(1, l3::allocation_complete))},
    {180, an, data(an, pstn_dl, pstn(5, l3::signal, {sequence_number(40)}))},
    {190, an, data(an, pstn_dl, pstn(5, l3::signal, {sequence_number(41)}))},
    {200, le, data(le, pstn_dl, pstn(5, l3::signal, {sequence_number(127), steady_signal(1)}))},
    {210, le, data(le, pstn_dl, pstn(5, l3::signal, {sequence_number(0)}))},
    {220, le, data(le, pstn_dl, pstn(5, 0x0C))},
    {230, an, data(an, pstn_dl, pstn(5, 0x0D, {element(0x13, {0x00})}))},
    {240, le, data(le, pstn_dl, pstn(5, l3::disconnect, {steady_signal(0)}))},
    {250, an, data(an, pstn_dl, pstn(5, l3::disconnect_complete))},
    {260, le, data(le, bcc_dl, bcc(2, l3::de_allocation, {pstn_user_port(5), v5_time_slot(1, 5)}))},
    {270, an, data(an, bcc_dl, bcc(2, l3::de_allocation_complete))},
    {280, le, data(le, bcc_dl, bcc(3, l3::allocation, {pstn_user_port(5), v5_time_slot(1, 5)}))},
    {290, an, data(an, bcc_dl, bcc(3, l3::allocation_complete))},
    {300, le, data(le, bcc_dl, bcc(4, 0x26))},
    {310, an, data(an, bcc_dl, bcc(4, 0x27))},
    {320, an, data(an, protection_dl, prot(0x1E, 9))},
    {330, le, data(le, protection_dl, prot(0x1F, 3))},
    {340, an, data(an, protection_dl, prot(l3::switch_over_req, 0, {c_channel_id(4, 16)}))},
    {350, an, data(an, protection_dl, prot(l3::switch_over_req, 0, {c_channel_id(4, 16)}))},
    {360, le, data(le, protection_dl, prot(l3::switch_over_ack, 0))},
    {370, an, data(an, isdn_dl, q931(1, true, q931::setup))},
    {380, le, data(le, isdn_dl, q931(1, false, q931::call_proceeding))},
    {390, an, data(an, isdn_dl, q931(1, true, q931::disconnect, {q931_cause_16}))},
    {400, le, data(le, isdn_dl, q931(1, false, q931::release))},
    {410, an, data(an, isdn_dl, q931(1, true, q931::release_complete))},
    {420, le, v5ua_message(msg_class::asp_state, 3, {heartbeat_data({1, 2, 3, 4})})},
    {430, an, v5ua_message(msg_class::asp_state, 6, {heartbeat_data({1, 2, 3, 4})})},
    {440, le, prim(8, {iface, pstn_dl, release_reason(0)})},
    {450, an, prim(9, {iface, pstn_dl})},
    {460, le, asp(msg_class::asp_traffic, 2)},
    {470, an, asp(msg_class::asp_traffic, 4)},
    {480, le, asp(msg_class::asp_state, 2)},
    {490, an, asp(msg_class::asp_state, 5)},
};

// The session comes close to several faults: LE sequence numbers run from 127 to 0, AN counts its
// own 40 and 41 apart from them, time slot 5 is freed and taken again, and the switch-over request
// arrives twice with sequence number 0. Requests are answered before the end, so finish has
// nothing to add.
TEST(Expert, CleanSessionOfEveryProtocolHasNoFinding) {
  EXPECT_EQ(run_expert(frames_of(clean)), std::set<Found>{});
}

// A capture that begins anywhere in the clean session flags nothing.
TEST(Expert, CaptureStartingMidSessionHasNoFinding) {
  // Starts at 1 because the whole session has its own test, and stops while one message is left.
  // With first = 11 the capture opens with a common control answer to an unseen request; with 18
  // it opens with a Signal whose Establish was not seen. The rules must take unseen state as
  // unknown, not as wrong.
  for (std::size_t first = 1; first < clean.size(); ++first) {
    const std::vector<Line> tail(clean.begin() + std::ptrdiff_t(first), clean.end());
    // Each run numbers its frames from 1 again, so a frame in the failure output has to be counted
    // from the message position given here.
    EXPECT_EQ(run_expert(frames_of(tail)), std::set<Found>{}) << "capture starting at message " << first + 1;
  }
}

// Past the limit of open requests the oldest is dropped with a note, and an
// answer to it later is no finding.
TEST(Expert, OpenRequestsBeyondTheLimitAreDroppedOldestFirst) {
  // With room for two, the Establish at 20 ms pushes out the one for port 1. The answer in frame 4
  // then matches no open request and must be ignored, while ports 2 and 3 are answered as usual.
  // All of it ends within 50 ms, too soon for a timeout.
  const std::vector<Line> lines = {
      {0, le, data(le, pstn_dl, pstn(1, l3::establish))},
      {10, le, data(le, pstn_dl, pstn(2, l3::establish))},
      {20, le, data(le, pstn_dl, pstn(3, l3::establish))},
      {30, an, data(an, pstn_dl, pstn(1, l3::establish_ack))},
      {40, an, data(an, pstn_dl, pstn(2, l3::establish_ack))},
      {50, an, data(an, pstn_dl, pstn(3, l3::establish_ack))},
  };
  expert::Settings two_open;
  two_open.max_open = 2;
  // The note belongs to frame 1, the dropped request, not to frame 3, which caused the drop. The
  // parentheses around the set keep the macro from splitting it at its commas.
  EXPECT_EQ(run_expert(frames_of(lines), two_open), (std::set<Found>{{1, "expert-open-limit"}}));
}

// PSTN paths and ISDN calls that never complete are open state of the
// calls table too: past the limit the one opened first goes, with a note at
// its first message, and the table keeps the newest. A call completed in
// between is kept; one dropped that shows again is followed afresh, its
// SETUP unknown. The SETUPs are answered, so no request is left open.
TEST(Expert, OpenPathsAndCallsBeyondTheLimitAreDroppedOldestFirstWithANote) {
  std::vector<Line> lines = {
      {0, le, asp(msg_class::asp_state, 1)},
      {1, an, asp(msg_class::asp_state, 4)},
      {2, le, asp(msg_class::asp_traffic, 1)},
      {3, an, asp(msg_class::asp_traffic, 3)},
  };
  auto add = [&lines](D d, const Bytes &message) {
    lines.push_back({uint32_t(lines.size()), d, message});
    return uint64_t(lines.size());  // its frame
  };
  std::map<uint32_t, uint64_t> opened;  // port, call reference + 100: first frame
  for (uint16_t p = 1; p <= 5; ++p) {
    opened[p] = add(le, data(le, pstn_dl, pstn(p, l3::establish)));
    add(an, data(an, pstn_dl, pstn(p, l3::establish_ack)));
  }
  for (uint8_t c = 1; c <= 5; ++c) {
    opened[100 + c] = add(an, data(an, isdn_dl, q931(c, true, q931::setup)));
    add(le, data(le, isdn_dl, q931(c, false, q931::call_proceeding)));
    if (c == 2) {  // completes while few are open: kept whatever comes later
      add(an, data(an, isdn_dl, q931(c, true, q931::release)));
      add(le, data(le, isdn_dl, q931(c, false, q931::release_complete)));
    }
  }
  add(an, data(an, isdn_dl, q931(1, true, q931::release)));

  expert::Settings two_open;
  two_open.max_open = 2;
  testing_support::load_analyser_and_plugin();
  expert::Expert e(two_open, {.calls = true});
  feed(e, frames_of(lines));

  using Note = std::pair<uint64_t, std::string>;  // frame, key and text
  std::vector<Note> notes;
  e.for_each_finding([&](const expert::Finding &f) {
    EXPECT_EQ(expert::code_info(f.code).name, std::string("expert-open-limit"))
        << "frame " << f.frame << ": " << expert::finding_text(f);
    const std::string key = expert::key_text(f, e.names());  // after the association's name
    notes.emplace_back(f.frame, key.substr(e.names().association(f.key.association).size() + 1) + ": " +
                                    expert::finding_text(f));
  });
  const std::string path = "Establish no longer followed: more than 2 open (PSTN path session)";
  const std::string call = "SETUP no longer followed: more than 2 open (ISDN call)";
  // Ports 1-3 go as 4 and 5 open; calls 1 and 3 as 4 and 5 open, then 4 as
  // call 1 shows again (its RELEASE).
  EXPECT_EQ(notes, (std::vector<Note>{{opened[1], "port 1: " + path},
                                      {opened[2], "port 2: " + path},
                                      {opened[3], "port 3: " + path},
                                      {opened[101], "efa 16 cref 1: " + call},
                                      {opened[103], "efa 16 cref 3: " + call},
                                      {opened[104], "efa 16 cref 4: " + call}}));

  std::vector<std::tuple<uint32_t, uint64_t, uint64_t>> paths, calls;  // key, first, last
  e.calls()->for_each_path_session(
      [&](const expert::PathSessionRow &r) { paths.emplace_back(r.port, r.establish, r.complete); });
  e.calls()->for_each_isdn_call(
      [&](const expert::IsdnCallRow &r) { calls.emplace_back(r.reference, r.setup, r.complete); });
  EXPECT_EQ(paths, (decltype(paths){{4, opened[4], 0}, {5, opened[5], 0}}));
  EXPECT_EQ(calls, (decltype(calls){{2, opened[102], opened[102] + 3}, {1, 0, 0}, {5, opened[105], 0}}));
}

// The analyser's run over `args`, which must succeed.
testing_support::AnalyserRun succeeded(const std::string &args) {
  testing_support::AnalyserRun r = testing_support::run_analyser(args);
  EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
  return r;
}

// The ESTABLISH in frame 1 is decided unanswered by frame 2, ten seconds on:
// its finding shows in frame 1's tree, and frame 2's tree has none.
TEST(Expert, FindingDecidedLaterShowsInTheEarlierFramesTree) {
  const std::vector<Line> lines = {
      {0, le, data(le, pstn_dl, pstn(6, l3::establish))},
      {10000, an, data(an, pstn_dl, pstn(7, l3::signal_ack, {sequence_number(1)}))},
  };
  const std::string path = testing::TempDir() + "expert_test_" + std::to_string(getpid()) + ".pcapng";
  const Bytes file = cw::pcapng_file(cw::link_type::ethernet, frames_of(lines), {.nanosecond = true});
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));

  const std::string tree = succeeded("--expert -V " + path).out;
  const std::size_t second = tree.find("\nFrame 2:");
  ASSERT_NE(second, std::string::npos);
  const std::size_t finding = tree.find("Code: pstn-establish-unanswered");
  EXPECT_LT(finding, second) << tree;
  EXPECT_EQ(tree.find("Expert Info", second), std::string::npos);

  const std::string json = succeeded("--expert -T json " + path).out;
  EXPECT_NE(json.find("\"expert.code\""), std::string::npos);
  EXPECT_NE(json.find("\"pstn-establish-unanswered\""), std::string::npos);

  // A display filter on the findings makes the first pass too: frame 1 alone matches.
  const std::string matched = succeeded("-Y 'expert.code == \"pstn-establish-unanswered\"' " + path).out;
  EXPECT_EQ(std::count(matched.begin(), matched.end(), '\n'), 1) << matched;
  EXPECT_EQ(matched.rfind("     1 ", 0), 0u) << matched;

  // From standard input there is one pass: the finding is a line on stderr
  // when frame 2 decides it, and stays in -z expert.
  EXPECT_EQ(succeeded("--expert -q -r - <" + path).err,
            "v5ua-decode: expert: frame 1: warning pstn-establish-unanswered [PSTN "
            "10.0.0.1:10001-10.0.0.2:10001 port 6] Establish not answered within 4.000 s\n");
  const std::string table = succeeded("-q -z expert -r - <" + path).out;
  EXPECT_NE(table.find("pstn-establish-unanswered"), std::string::npos) << table;
  std::remove(path.c_str());
}

}  // namespace

namespace {

// The demo capture's findings: the faults of its session and those planted
// after it; and the frames that held only pieces of a message say where it
// was completed.
TEST(Expert, DemoCaptureShowsItsFaultsAndWhereItsPiecesWereReassembled) {
  const std::string demo = std::string(V5UA_TEST_SOURCE_DIR) + "/data/demo.pcapng";
  std::istringstream table(succeeded("-q -z expert " + demo).out);
  std::set<Found> found;
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    uint64_t frame = 0;
    std::string time, severity, code;
    if (fields >> frame >> time >> severity >> code) found.insert({frame, code});
  }
  const std::set<Found> expected = {{27, "v5ua-error"},
                                    {88, "protection-switch-over"},     {102, "pstn-sequence-error"},
                                    {104, "bcc-rejected"},              {105, "control-unanswered"},
                                    {106, "pending-at-end"}};
  EXPECT_EQ(found, expected);

  // The statistics document carries them as its "expert" member, and
  // --merge-stats puts the findings of two documents one after the other.
  const std::string doc = testing::TempDir() + "expert_test_" + std::to_string(getpid()) + ".json";
  succeeded("-q -z expert --stats-json " + doc + " " + demo);
  const std::string merged = succeeded("--merge-stats " + doc + " " + doc).out;
  std::remove(doc.c_str());
  std::size_t findings = 0;
  for (std::size_t at = merged.find("\"code\":"); at != std::string::npos; at = merged.find("\"code\":", at + 1))
    ++findings;
  EXPECT_EQ(findings, 2 * expected.size() + 1) << merged;  // and the "code" of the counts
  EXPECT_NE(merged.find("\"v5ua-error\":2"), std::string::npos) << merged;

  // With --sqlite the same findings go into the store's findings table.
  const std::string db_path = testing::TempDir() + "expert_test_" + std::to_string(getpid()) + ".db";
  std::remove(db_path.c_str());
  succeeded("-q -r " + demo + " --sqlite " + db_path);
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt *rows = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT frame, code FROM findings", -1, &rows, nullptr), SQLITE_OK);
  std::set<Found> stored;
  while (sqlite3_step(rows) == SQLITE_ROW)
    stored.insert({uint64_t(sqlite3_column_int64(rows, 0)),
                   reinterpret_cast<const char *>(sqlite3_column_text(rows, 1))});
  sqlite3_finalize(rows);
  sqlite3_close(db);
  std::remove(db_path.c_str());
  EXPECT_EQ(stored, expected);

  const std::string tree = succeeded("--expert -V " + demo).out;
  for (const char *piece : {"    73 ", "    74 ", "    76 ", "    77 "}) {
    const std::size_t at = tree.find(std::string("\n") + piece);
    ASSERT_NE(at, std::string::npos) << piece;
    const std::string line = tree.substr(at + 1, tree.find('\n', at + 1) - at - 1);
    const char *completed = std::string(piece) < "    75 " ? "[Reassembled in frame 75]" : "[Reassembled in frame 78]";
    EXPECT_NE(line.find(completed), std::string::npos) << line;
  }
}

}  // namespace

namespace {

using Outcome = testing_support::AnalyserRun;

// The analyser's run over `args`, after `environment` (shell text: variables,
// limits).
Outcome run_with(const std::string &environment, const std::string &args) {
  return testing_support::run_analyser(args, {.before = environment});
}

std::string write_capture(const std::string &name, const std::vector<Line> &lines) {
  const std::string path = testing::TempDir() + "expert_test_" + std::to_string(getpid()) + "_" + name + ".pcapng";
  const Bytes file = cw::pcapng_file(cw::link_type::ethernet, frames_of(lines), {.nanosecond = true});
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
  return path;
}

// The (frame, code) pairs of a -z expert table.
std::set<Found> table_findings(const std::string &table) {
  std::istringstream in(table);
  std::set<Found> found;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    uint64_t frame = 0;
    std::string time, severity, code;
    if (fields >> frame >> time >> severity >> code) found.insert({frame, code});
  }
  return found;
}

// Every expert mode writes the same bytes on one thread and on eight, and
// with a window of one finding in memory (so every finding and piece link
// goes through the temporary file), for planted faults, a clean session and
// a capture that begins in the middle of one.
TEST(Expert, EveryModeWritesTheSameOnEightThreadsAndThroughTheTemporaryFile) {
  struct Capture {
    const char *name;
    std::vector<Line> lines;
    std::set<Found> expected;
  };
  const std::vector<Capture> captures = {
      {"planted", planted, expected_of(planted)},
      {"clean", clean, {}},
      {"mid-session", std::vector<Line>(clean.begin() + 20, clean.end()), {}},
  };
  const char *const modes[] = {
      "-q -z expert",
      "-q -z expert,warning",
      "-q -z expert,,pstn-sequence-error,bcc-rejected",
      "-V --expert",
      "-T json --expert",
      "-T fields -e frame.number -e expert.code -e expert.text",
      "-Y 'expert.severity == \"warning\" || frame.number < 3'",
      "-z expert -z v5ua,ports -z v5ua,calls",
      "-q --expert --stats-json -",
      "-c 5 -V --expert",
  };
  const char *const runs[] = {"-j 8", "V5UA_EXPERT_WINDOW=1 -j 1", "V5UA_EXPERT_WINDOW=1 -j 8"};
  for (const Capture &c : captures) {
    const std::string path = write_capture(c.name, c.lines);
    EXPECT_EQ(table_findings(run_with("", "-q -z expert " + path).out), c.expected) << c.name;
    for (const char *mode : modes) {
      const Outcome one = run_with("", std::string("-j 1 ") + mode + " " + path);
      EXPECT_EQ(one.status, 0) << c.name << " " << mode << ": " << one.err;
      EXPECT_FALSE(one.out.empty()) << c.name << " " << mode;
      for (const std::string run : runs) {
        const std::size_t split = run.find(' ');
        const bool window = run.rfind("V5UA", 0) == 0;
        const Outcome other = run_with(window ? run.substr(0, split) : "",
                                       (window ? run.substr(split + 1) : run) + " " + mode + " " + path);
        EXPECT_EQ(other.out, one.out) << c.name << ", " << mode << ", " << run;
        EXPECT_EQ(other.err, one.err) << c.name << ", " << mode << ", " << run;
        EXPECT_EQ(other.status, one.status) << c.name << ", " << mode << ", " << run;
      }
    }
    std::remove(path.c_str());
  }
  // The selections keep what they name: warnings and worse; two codes.
  const std::string path = write_capture("selected", planted);
  std::set<Found> warnings, two_codes;
  for (const Found &f : expected_of(planted)) {
    const expert::Code code = expert::code_by_name(f.code);
    if (expert::code_info(code).severity != expert::Severity::note) warnings.insert(f);
    if (f.code == "pstn-sequence-error" || f.code == "bcc-rejected") two_codes.insert(f);
  }
  EXPECT_EQ(table_findings(run_with("", "-q -z expert,warning " + path).out), warnings);
  EXPECT_EQ(table_findings(run_with("", "-q -z expert,,pstn-sequence-error,bcc-rejected " + path).out), two_codes);
  std::remove(path.c_str());
}

// A temporary folder that cannot take the findings is an error that names it
// (exit 1), after every frame was written; a run leaves no file in it.
TEST(Expert, TemporaryFolderThatFailsIsSaidAndNoFileStaysBehind) {
  const std::string path = write_capture("folder", planted);
  const std::string missing = testing::TempDir() + "expert_test_no_such_folder";
  const Outcome failed = run_with("TMPDIR=" + missing + " V5UA_EXPERT_WINDOW=1", "-z expert " + path);
  EXPECT_EQ(failed.status, 1) << failed.err;
  EXPECT_NE(failed.err.find("cannot make a temporary file in " + missing), std::string::npos) << failed.err;
  char last_line[32];
  std::snprintf(last_line, sizeof last_line, "\n%6zu ", planted.size());
  EXPECT_NE(failed.out.find(last_line), std::string::npos) << "the last frame's summary line is missing:\n"
                                                           << failed.out;

  // A file that cannot grow (as on a full disk): the write error, named.
  const Outcome cut = run_with("trap '' XFSZ; ulimit -f 1; V5UA_EXPERT_WINDOW=1", "-q --expert " + path);
  EXPECT_EQ(cut.status, 1) << cut.err;
  EXPECT_NE(cut.err.find("lost findings: cannot write a temporary file in "), std::string::npos) << cut.err;

  const std::string folder = testing::TempDir() + "expert_test_folder_" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  const Outcome spilled = run_with("TMPDIR=" + folder + " V5UA_EXPERT_WINDOW=1", "-V --expert " + path);
  EXPECT_EQ(spilled.status, 0) << spilled.err;
  EXPECT_NE(spilled.out.find("Code: pending-at-end"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  std::filesystem::remove_all(folder);
  std::remove(path.c_str());
}

}  // namespace

namespace {

// A long run of PSTN paths and ISDN calls that complete in an order of their
// own (not the order they began, nor their keys' order), a tenth of each
// left open, each DISCONNECT with a cause (a finding each). `completed`
// lists the (port or call reference, first frame, last frame, steady
// signals) of those that completed, in the order they did; `open`, those
// left open, in key order.
struct CallRun {
  uint32_t key;
  uint64_t first, last;
  std::size_t signals;
  bool operator==(const CallRun &) const = default;
};
struct ManyCalls {
  std::vector<Line> lines;
  std::vector<CallRun> paths, isdn;  // completed ones, then the open ones
};

ManyCalls many_calls(uint16_t ports, uint8_t calls) {
  ManyCalls m;
  auto add = [&m](D d, const Bytes &message) {
    m.lines.push_back({uint32_t(m.lines.size()), d, message});
    return uint64_t(m.lines.size());  // its frame
  };
  add(le, asp(msg_class::asp_state, 1));
  add(an, asp(msg_class::asp_state, 4));
  add(le, asp(msg_class::asp_traffic, 1));
  add(an, asp(msg_class::asp_traffic, 3));
  std::vector<CallRun> paths(ports + 1), isdn(calls + 1);
  for (uint16_t p = 1; p <= ports; ++p) {
    paths[p] = {p, add(le, data(le, pstn_dl, pstn(p, l3::establish))), 0, std::size_t(p % 3)};
    add(an, data(an, pstn_dl, pstn(p, l3::establish_ack)));
    for (uint8_t s = 0; s < p % 3; ++s)
      add(le, data(le, pstn_dl, pstn(p, l3::signal, {sequence_number(s), steady_signal(uint8_t(1 + s))})));
  }
  for (uint8_t c = 1; c <= calls; ++c) {
    isdn[c] = {c, add(an, data(an, isdn_dl, q931(c, true, q931::setup))), 0, 0};
    add(le, data(le, isdn_dl, q931(c, false, q931::call_proceeding)));
  }
  // Completed in a shuffled order (a multiplier prime to the count).
  for (uint32_t i = 0; i < ports; ++i) {
    const auto p = uint16_t(i * 7919u % ports + 1);
    if (p % 10 == 0) continue;
    add(le, data(le, pstn_dl, pstn(p, l3::disconnect, {pstn_cause_0b})));
    paths[p].last = add(an, data(an, pstn_dl, pstn(p, l3::disconnect_complete)));
    m.paths.push_back(paths[p]);
  }
  for (uint32_t i = 0; i < calls; ++i) {
    const auto c = uint8_t(i * 31u % calls + 1);
    if (c % 10 == 0) continue;
    add(an, data(an, isdn_dl, q931(c, true, q931::release)));
    isdn[c].last = add(le, data(le, isdn_dl, q931(c, false, q931::release_complete)));
    m.isdn.push_back(isdn[c]);
  }
  for (uint16_t p = 10; p <= ports; p = uint16_t(p + 10)) m.paths.push_back(paths[p]);
  for (uint8_t c = 10; c <= calls; c = uint8_t(c + 10)) m.isdn.push_back(isdn[c]);
  return m;
}

// The rows of a -z v5ua,calls table of a statistics document.
std::vector<CallRun> call_rows(const nlohmann::ordered_json &rows, const char *key, const char *first) {
  std::vector<CallRun> out;
  for (const auto &r : rows) {
    const std::string signals = r.contains("signals") && r.at("signals").is_string() ? r.at("signals").get<std::string>() : "";
    out.push_back({r.at(key).get<uint32_t>(), r.at(first).is_null() ? 0 : r.at(first).get<uint64_t>(),
                   r.at("complete").is_null() ? 0 : r.at("complete").get<uint64_t>(),
                   signals.empty() ? 0 : std::size_t(std::count(signals.begin(), signals.end(), ',') + 1)});
  }
  return out;
}

// Completed paths and calls are listed in the order they completed, then
// the open ones by key, whether they stay in memory or pass through the
// temporary file: a window of 4 keeps 256 bytes of them in memory, so the
// paths' file takes several reads (64 KiB each) and records fall across
// them. The store's `calls` rows come in the same order.
TEST(Expert, CompletedCallsListInTheOrderTheyCompletedThroughTheTemporaryFile) {
  const ManyCalls m = many_calls(2000, 120);
  const std::string path = write_capture("many_calls", m.lines);
  for (const char *window : {"", "V5UA_EXPERT_WINDOW=4"}) {
    for (const char *threads : {"-j 1", "-j 8"}) {
      const std::string db = testing::TempDir() + "expert_test_many_calls.db";
      std::remove(db.c_str());
      const Outcome run = run_with(window, std::string(threads) + " -q -z v5ua,calls --stats-json - --sqlite " + db + " " + path);
      ASSERT_EQ(run.status, 0) << window << " " << threads << ": " << run.err;
      const auto document = nlohmann::ordered_json::parse(run.out).at("statistics").at("v5ua,calls");
      EXPECT_EQ(call_rows(document.at("path_sessions"), "port", "establish"), m.paths) << window << " " << threads;
      EXPECT_EQ(call_rows(document.at("isdn_calls"), "call_reference", "setup"), m.isdn) << window << " " << threads;
      std::vector<std::vector<std::string>> expected_rows;
      for (const CallRun &c : m.paths)
        expected_rows.push_back({"PSTN path", std::to_string(c.key), std::to_string(c.first),
                                 c.last ? std::to_string(c.last) : "NULL"});
      for (const CallRun &c : m.isdn)
        expected_rows.push_back({"ISDN call", std::to_string(c.key), std::to_string(c.first),
                                 c.last ? std::to_string(c.last) : "NULL"});
      testing_support::Database store(db);
      EXPECT_EQ(store.rows("SELECT kind, coalesce(port, call_ref), first_frame, last_frame FROM calls ORDER BY rowid"),
                expected_rows)
          << window << " " << threads;
      std::remove(db.c_str());
    }
  }
  std::remove(path.c_str());
}

// The store keeps the statistics document and the findings document as the
// bytes --stats-json writes to a file and to standard output: a document of
// many pieces (64 KiB each), held in memory or (with a window of 4, 256
// bytes held) gathered in a temporary file, its findings read back from
// memory or from the findings' file.
TEST(Expert, StoredDocumentsAreTheBytesOfTheFileAndStandardOutput) {
  const std::string path = write_capture("documents", many_calls(2000, 120).lines);
  const std::string json = testing::TempDir() + "expert_test_documents.json";
  const std::string db = testing::TempDir() + "expert_test_documents.db";
  for (const char *window : {"", "V5UA_EXPERT_WINDOW=4"}) {
    for (const char *threads : {"-j 1", "-j 8"}) {
      std::remove(db.c_str());
      const std::string args = std::string(threads) + " -q -z v5ua,calls -z v5ua,msgs -z expert ";
      const Outcome to_file = run_with(window, args + "--stats-json " + json + " --sqlite " + db + " " + path);
      ASSERT_EQ(to_file.status, 0) << to_file.err;
      const Outcome to_stdout = run_with(window, args + "--stats-json - " + path);
      ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
      std::ifstream in(json, std::ios::binary);
      const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Standard output has the findings' table before the document.
      const std::size_t document_at = to_stdout.out.find("{\"statistics\": ");
      ASSERT_NE(document_at, std::string::npos);
      EXPECT_TRUE(to_stdout.out.substr(document_at) == file) << window << " " << threads;
      // The store: the findings' document, then the statistics' one; the
      // file's document is the second with the first's member after it.
      testing_support::Database store(db);
      const auto rows = store.rows("SELECT document FROM stats ORDER BY rowid");
      ASSERT_EQ(rows.size(), 2u);
      const std::string &findings = rows[0].at(0), &statistics = rows[1].at(0);
      ASSERT_GT(findings.size(), std::size_t(4) << 16) << "the findings fit in few pieces";
      ASSERT_EQ(findings.rfind("{\"expert\": ", 0), 0u);
      ASSERT_GE(statistics.size(), 2u);
      EXPECT_TRUE(statistics.substr(0, statistics.size() - 2) + ",\n" + findings.substr(1) + "\n" == file)
          << window << " " << threads;
      // SQLite's JSON functions read the stored bytes as the document's text.
      EXPECT_EQ(store.rows("SELECT json_extract(document, '$.expert.counts.code.pstn-cause') FROM stats "
                           "ORDER BY rowid LIMIT 1"),
                (testing_support::Rows{{"1800"}}));
    }
  }
  std::remove(db.c_str());
  std::remove(json.c_str());
  std::remove(path.c_str());
}

}  // namespace
