// Statistics as users run them (-z, --stats-json, --merge-stats, several
// files): a capture is built here from a table of messages, and every count is
// worked out from that table, never from the analyser's own output.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <tuple>

#include "analyser_run.h"
#include "capture_writer.h"
#include "table.h"
#include "time_text.h"
#include "v5ua_builders.h"

using namespace capture_writer;
using nlohmann::ordered_json;

namespace {

// ---- The capture: one V5UA message per frame, over two associations -------------------

constexpr uint32_t PPI_V5UA = 6;
// A whole second, so the one-second intervals begin on a frame: offsets 0, 0.4 and 0.8 s fall in
// the first interval, 1.2 and 1.6 s in the next.
constexpr uint64_t START_SECONDS = 1'780'000'000;
constexpr uint32_t STEP_US = 400'000;  // between frames

struct Peer {
  Ipv4Address ip;
  MacAddress mac;
  uint16_t port;
  // SCTP packets carry the tag their receiver chose, so a packet from a to b holds b's tag.
  uint32_t tag;  // the verification tag of packets sent to it
  std::string text;
};
struct Link {
  Peer a, b;  // a is the lower address
};
const Link links[] = {
    {{{10, 0, 0, 1}, {2, 0, 0, 0, 0, 1}, 10001, 0x1111, "10.0.0.1"},
     {{10, 0, 0, 2}, {2, 0, 0, 0, 0, 2}, 10001, 0x2222, "10.0.0.2"}},
    {{{10, 0, 0, 1}, {2, 0, 0, 0, 0, 1}, 40000, 0x3333, "10.0.0.1"},
     {{10, 0, 0, 3}, {2, 0, 0, 0, 0, 3}, 2905, 0x4444, "10.0.0.3"}},
};

// How a frame departs from a plain good message. A bad checksum leaves the message counted, while
// a repeated chunk or a lone SACK adds no message.
enum class Extra { none, bad_checksum, retransmit_previous, sack_only };

// A frame to send and what the statistics must make of it.
struct Sent {
  // Index into links; together with b_to_a it names one direction, which has its own run of TSNs
  // in frames_of.
  int association = 0;
  bool b_to_a = false;
  uint8_t msg_class = 0, msg_type = 0;
  std::vector<Bytes> parameters;
  int link = -1, channel = 0;  // of the interface identifier; -1: none
  // Zero is a real status (in operation), so "none" has to be -1. The same holds for the link
  // number above.
  int link_status = -1;        // reported in the message; -1: none
  std::string l3_protocol;     // data messages: the layer 3 protocol ...
  uint32_t l3_type = 0;        // ... and message type
  uint32_t efa_class = 0;      // the EFA's class; 0: no DLCI
  Extra extra = Extra::none;
};

// Builds a layer 3 data message on association 0. The type also sets the direction: type 1 goes
// from a to b, type 2 from b to a. The expected protocol and message type are passed in beside the
// encoded bytes, so the caller must keep the two in step.
Sent data(int link, uint16_t efa, const std::string &protocol, uint32_t l3_type,
          const Bytes &layer3, uint8_t type = 1) {
  Sent s;
  s.association = 0;
  s.b_to_a = type == 2;
  s.msg_class = 9;
  s.msg_type = type;
  // The order matters to on_sapi0_tei0, which replaces the second parameter as the DLCI.
  s.parameters = {demo::interface_id(uint32_t(link), 16), demo::dlci(0, 1, efa),
                  demo::protocol_data(layer3)};
  s.link = link;
  s.channel = 16;
  s.l3_protocol = protocol;
  s.l3_type = l3_type;
  // User port addresses are counted together under the top of their range: EFA 100 becomes 8175,
  // and 8175 or more stays as it is.
  s.efa_class = efa < 8175 ? 8175 : efa;
  return s;
}

// SAPI 0 with TEI 0 carries no address: the plug-in gives it 0, which is
// an ISDN user port's (EFAs 0 to 8175), not an unknown one.
Sent on_sapi0_tei0(Sent s) {
  // Relies on the parameter order of data(), so pass in a Sent made there; one from primitive()
  // may have no second parameter at all.
  s.parameters[1] = demo::dlci(0, 0, 0);
  s.efa_class = 8175;
  return s;
}

// Builds a message without layer 3 content. A link or status left at -1 adds no parameter, and the
// statistics then expect no link row or status from it. The empty l3_protocol and zero efa_class
// keep it out of those two tables as well.
Sent primitive(int association, bool b_to_a, uint8_t cls, uint8_t type, int link = -1,
               int status = -1) {
  Sent s;
  s.association = association;
  s.b_to_a = b_to_a;
  s.msg_class = cls;
  s.msg_type = type;
  // The channel is fixed at 16 here as in data(), and the links table is checked against that same
  // number.
  if (link >= 0) s.parameters.push_back(demo::interface_id(uint32_t(link), 16));
  if (status >= 0) s.parameters.push_back(demo::link_status(uint32_t(status)));
  s.link = link;
  s.channel = 16;
  s.link_status = status;
  return s;
}

// Takes a copy and changes just the extra. For the two kinds that send no new message, the class
// and type already in s never reach the wire.
Sent with(Sent s, Extra extra) {
  s.extra = extra;
  return s;
}

// The 21 frames the tests share; a frame's number is its place here, from 1. The order carries
// meaning: a retransmission needs an earlier chunk in its own direction, the last status of a link
// wins, and the final frame must belong to association 0. Frame 8 repeats the chunk of frame 6,
// since frame 7 went the other way.
std::vector<Sent> session() {
  using namespace demo;
  return {
      primitive(0, false, 3, 1),                 // ASP up
      primitive(0, true, 3, 4),                  // ASP up ack
      primitive(0, false, 9, 5, 3),              // Establish request, link 3
      primitive(0, true, 9, 6, 3),               // Establish confirmation
      primitive(0, true, 9, 0x0d, 3, 1),         // Link status indication: not in operation
      data(3, efa::pstn, "PSTN", l3::establish, pstn_message(17, l3::establish)),
      data(3, efa::pstn, "PSTN", l3::establish_ack, pstn_message(17, l3::establish_ack), 2),
      with(primitive(0, false, 3, 3), Extra::retransmit_previous),  // message not counted again
      data(3, efa::bcc, "BCC", l3::allocation, layer3(0, 5, l3::allocation)),
      with(data(3, 100, "ISDN", q931::setup, q931_message(5, true, q931::setup)),
           Extra::bad_checksum),
      data(3, 100, "ISDN", q931::alerting, q931_message(5, false, q931::alerting), 2),
      on_sapi0_tei0(data(3, 100, "ISDN", q931::connect, q931_message(5, false, q931::connect), 2)),
      with(primitive(0, false, 3, 3), Extra::sack_only),  // no message at all
      data(9, efa::control, "Control", l3::port_control, layer3(0, 3, l3::port_control)),
      data(3, efa::pstn, "PSTN", l3::signal, pstn_message(17, l3::signal)),
      primitive(1, false, 3, 3),                 // Heartbeat on the other association
      primitive(1, true, 3, 6),                  // Heartbeat ack
      primitive(0, true, 9, 0x0d, 3, 0),         // Link status: in operation (the last)
      primitive(0, false, 9, 8, 3),              // Release request
      primitive(0, true, 9, 9, 3),               // Release confirmation
      data(9, efa::control, "Control", l3::port_control_ack, layer3(0, 3, l3::port_control_ack), 2),
  };
}

// Each frame's bytes, built from the table; TSNs go up per direction from
// first_tsn (files of one stream need TSNs of their own: a TSN seen again is
// a retransmission).
std::vector<Frame> frames_of(const std::vector<Sent> &sent, uint32_t first_tsn = 1,
                             uint32_t step_us = STEP_US) {
  // Turns the table into Ethernet frames with one SCTP chunk each. Both maps are keyed by
  // association and direction, because TSNs run separately each way; frames are made in table
  // order, so the maps reflect what was sent before.
  std::vector<Frame> frames;
  // Holds the last TSN sent in a direction, with 0 for one that has sent nothing yet; it is raised
  // just before use.
  std::map<std::pair<int, bool>, uint32_t> next_tsn;
  std::map<std::pair<int, bool>, Bytes> last_data;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const Sent &s = sent[i];
    const Link &l = links[s.association];
    const Peer &from = s.b_to_a ? l.b : l.a, &to = s.b_to_a ? l.a : l.b;
    const auto direction = std::make_pair(s.association, s.b_to_a);
    Bytes chunk;
    if (s.extra == Extra::sack_only) {
      // Acknowledges the opposite direction up to its last TSN. In session() that is 6 for frame
      // 13, as b has by then sent frames 2, 4, 5, 7, 11 and 12.
      chunk = sack_chunk(next_tsn[{s.association, !s.b_to_a}], 65535);
    } else if (s.extra == Extra::retransmit_previous) {
      // The same bytes with the same TSN, which is what makes it a retransmission. The TSN count
      // stays put, so the next new chunk leaves no gap.
      chunk = last_data[direction];
    } else {
      // Stored one lower because the next statement increments first: a first_tsn of 1000 stores
      // 999 and sends 1000. With first_tsn 1 the stored value is 0 again, and the increment still
      // gives 1.
      if (!next_tsn[direction]) next_tsn[direction] = first_tsn - 1;
      chunk = data_chunk(++next_tsn[direction], 0, uint16_t(next_tsn[direction]), PPI_V5UA,
                         data_flag::complete, demo::v5ua_message(s.msg_class, s.msg_type, s.parameters));
      // Kept whole, so that a later retransmit_previous in this direction can send it unchanged.
      last_data[direction] = chunk;
    }
    // The checksum kind is passed down here because it covers the finished packet; the chunk
    // inside is the same either way.
    const Bytes sctp = sctp_packet(from.port, to.port, to.tag, {chunk},
                                   s.extra == Extra::bad_checksum ? Checksum::bad : Checksum::good);
    // The index counts from 0, so index 3 lies 1,200,000 us after the start: one second on, with
    // 200,000 us left over. A step of 0 gives each frame the same time.
    const uint64_t us = uint64_t(i) * step_us;
    frames.push_back({START_SECONDS + us / 1'000'000, uint32_t(us % 1'000'000),
                      ethernet(to.mac, from.mac, ethertype::ipv4,
                               ipv4(from.ip, to.ip, ip_protocol::sctp, sctp))});
  }
  return frames;
}

// Whether the frame carries a V5UA message that is decoded (a retransmitted
// chunk is shown, not decoded again).
bool carries_message(const Sent &s) {
  // A frame with a bad checksum counts as carrying a message: its content is still expected in the
  // message, layer 3 and link tables.
  return s.extra != Extra::sack_only && s.extra != Extra::retransmit_previous;
}

// ---- Running the analyser ----------------------------------------------------------------

std::string temp_path(const std::string &name) {
  // The process id keeps test processes running side by side from overwriting each other's files.
  // Within one process the same name gives the same path, so tests pick different names.
  return testing::TempDir() + "stats_test_" + std::to_string(getpid()) + "_" + name;
}

using testing_support::read_file;

// Writes the bytes and returns the path for use in a command line. The stream is a temporary,
// closed at the end of its statement, so the file is complete before the analyser is started on
// it.
std::string write_file(const std::string &name, const Bytes &bytes) {
  const std::string path = temp_path(name);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

using Outcome = testing_support::AnalyserRun;

Outcome run(const std::string &args) { return testing_support::run_analyser(args); }

// The set used for whole runs and for the halves that are merged, so both kinds of document hold
// the same tables. The intervals are one second long.
const char *const ALL = "-z v5ua,msgs -z v5ua,links -z sctp,assoc -z io,stat,1";

// The document of a run over `inputs` (-q: a tree of only the fields the
// statistics read; -V: the whole tree).
ordered_json statistics_of(const std::string &inputs, int expected_status = 0,
                           const std::string &mode = "-q") {
  // One path serves all calls in this process, so the file is read and removed before the next run
  // writes it.
  const std::string json = temp_path("stats.json");
  const Outcome r = run(mode + " " + ALL + " --stats-json " + json + " " + inputs);
  // Does not stop the function: after a damaged input the status is 1, yet a document is expected
  // and gets parsed.
  EXPECT_EQ(r.status, expected_status) << r.err;
  ordered_json document = ordered_json::parse(read_file(json));
  std::remove(json.c_str());
  return document;
}

// Returns a reference into the document, so the document must outlive it. A missing statistic or
// table makes at() throw, which fails the test instead of comparing against an empty table.
const ordered_json &table(const ordered_json &document, const char *statistic, const char *name) {
  return document.at("statistics").at(statistic).at(name);
}

// ---- What the table says the statistics are -----------------------------------------------

struct TypeCount {
  // Frames are numbered from 1, so a first or last of 0 means the type has not been seen.
  uint64_t count = 0, first = 0, last = 0;
  std::string name;
  bool operator==(const TypeCount &) const = default;
};
struct LinkCount {
  uint64_t messages = 0, establish = 0, release = 0;
  // Stands for a link that reported no status; the test maps a null in the document to the same
  // -1.
  int64_t status = -1;
  bool operator==(const LinkCount &) const = default;
};
struct DirectionCount {
  // The data count includes retransmitted chunks and messages does not, so messages can be lower
  // but not higher.
  uint64_t packets = 0, bytes = 0, data = 0, messages = 0;
  bool operator==(const DirectionCount &) const = default;
};

// GoogleTest finds these printers by argument type and uses them when a map comparison fails;
// otherwise it would show raw bytes.
std::ostream &operator<<(std::ostream &o, const TypeCount &c) {
  return o << c.name << " x" << c.count << " [" << c.first << ".." << c.last << "]";
}
std::ostream &operator<<(std::ostream &o, const LinkCount &c) {
  return o << c.messages << " msgs, " << c.establish << " est, " << c.release << " rel, status "
           << c.status;
}
std::ostream &operator<<(std::ostream &o, const DirectionCount &c) {
  return o << c.packets << " pkts, " << c.bytes << " B, " << c.data << " data, " << c.messages
           << " msgs";
}

// Works out each table from session() in one pass, then reads the document's rows into maps of the
// same shape. Comparing whole maps catches missing and surplus rows as well as wrong counts,
// without depending on row order.
TEST(Statistics, EachStatisticCountsWhatTheCaptureHolds) {
  const std::vector<Sent> sent = session();
  const std::vector<Frame> frames = frames_of(sent);
  const std::string capture = write_file("whole.pcap", pcap_file(link_type::ethernet, frames));
  const ordered_json doc = statistics_of(capture);
  // With -q the tree holds just the fields the statistics read, so a field left out there would
  // show up as a difference from the full tree.
  EXPECT_EQ(statistics_of(capture, 0, "-V"), doc) << "whole trees count otherwise";

  std::map<std::pair<uint64_t, uint64_t>, TypeCount> by_type;
  std::map<std::pair<std::string, uint64_t>, uint64_t> by_layer3;
  std::map<uint64_t, uint64_t> by_efa;
  std::map<uint64_t, LinkCount> by_link;
  std::map<std::tuple<std::string, int>, DirectionCount> by_direction;  // "a:port->b:port"
  uint64_t retransmissions = 0, checksum_errors = 0;
  std::map<uint64_t, std::pair<uint64_t, uint64_t>> by_second;  // frames, bytes
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const Sent &s = sent[i];
    const uint64_t number = i + 1;
    const Link &l = links[s.association];
    // The key is a's endpoint with its port, plus the direction; the address alone would merge the
    // two associations.
    DirectionCount &d = by_direction[{l.a.text + ":" + std::to_string(l.a.port), s.b_to_a}];
    ++d.packets;
    // The whole Ethernet frame counts, headers included, not merely the SCTP payload.
    d.bytes += frames[i].bytes.size();
    // The comparison adds 1 or 0. A retransmission counts as data here but not as a message in the
    // next line, while a SACK counts as neither.
    d.data += s.extra != Extra::sack_only;
    d.messages += carries_message(s);
    retransmissions += s.extra == Extra::retransmit_previous;
    checksum_errors += s.extra == Extra::bad_checksum;
    auto &second = by_second[frames[i].seconds];
    ++second.first;
    second.second += frames[i].bytes.size();
    // Packets, bytes, checksum errors and intervals above take in each frame; the tables below are
    // about decoded messages, so repeats and SACKs stop here.
    if (!carries_message(s)) continue;
    TypeCount &t = by_type[{s.msg_class, s.msg_type}];
    // The count is tested before it goes up, so the first frame is set once, on the type's first
    // message.
    if (!t.count++) t.first = number;
    t.last = number;
    t.name = demo::message_name(s.msg_class, s.msg_type);
    if (!s.l3_protocol.empty()) ++by_layer3[{s.l3_protocol, s.l3_type}];
    // Zero marks a message without a DLCI, which has no place in the EFA table.
    if (s.efa_class) ++by_efa[s.efa_class];
    if (s.link >= 0) {
      LinkCount &c = by_link[uint64_t(s.link)];
      ++c.messages;
      // Class 9 types 5 to 7 are the establish group and 8 to 10 the release group. Link 3 has
      // types 5, 6, 8 and 9 in session(), so it comes to 2 and 2; data messages and status
      // indications add to neither.
      c.establish += s.msg_class == 9 && s.msg_type >= 5 && s.msg_type <= 7;
      c.release += s.msg_class == 9 && s.msg_type >= 8 && s.msg_type <= 10;
      // A later report replaces an earlier one: link 3 says 1 in frame 5 and 0 in frame 18, so 0
      // is expected.
      if (s.link_status >= 0) c.status = s.link_status;
    }
  }

  std::map<std::pair<uint64_t, uint64_t>, TypeCount> got_type;
  for (const auto &row : table(doc, "v5ua,msgs", "by_type"))
    got_type[{row["class"], row["type"]}] = {row["count"], row["first_frame"], row["last_frame"],
                                             row["name"]};
  EXPECT_EQ(got_type, by_type);
  std::map<std::pair<std::string, uint64_t>, uint64_t> got_layer3;
  for (const auto &row : table(doc, "v5ua,msgs", "by_layer3"))
    got_layer3[{row["protocol"], row["msg_type"]}] = row["count"];
  EXPECT_EQ(got_layer3, by_layer3);
  std::map<uint64_t, uint64_t> got_efa;
  for (const auto &row : table(doc, "v5ua,msgs", "by_efa")) got_efa[row["efa"]] = row["count"];
  EXPECT_EQ(got_efa, by_efa);
  // Here the row order does matter: the BCC message has to come first. A row without a name yields
  // "" and fails the comparison without throwing.
  EXPECT_EQ(table(doc, "v5ua,msgs", "by_layer3")[0].value("name", ""), "Allocation");

  std::map<uint64_t, LinkCount> got_link;
  for (const auto &row : table(doc, "v5ua,links", "links")) {
    EXPECT_EQ(row["channel"], 16);
    // The interface identifier holds the link above the low five bits and the channel in them:
    // link 3 with channel 16 gives 3 * 32 + 16 = 112, and link 9 gives 304.
    EXPECT_EQ(row["interface"], std::to_string(uint64_t(row["link"]) << 5 | 16));
    got_link[row["link"]] = {row["messages"], row["establish"], row["release"],
                             row["link_status"].is_null() ? -1 : int64_t(row["link_status"])};
  }
  EXPECT_EQ(got_link, by_link);

  std::map<std::tuple<std::string, int>, DirectionCount> got_direction;
  uint64_t got_retransmissions = 0, got_checksum_errors = 0;
  for (const auto &row : table(doc, "sctp,assoc", "associations")) {
    const std::string a = std::string(row["a_address"]) + ":" + std::to_string(int(row["a_port"]));
    got_direction[{a, false}] = {row["packets_ab"], row["bytes_ab"], row["data_ab"], row["messages_ab"]};
    got_direction[{a, true}] = {row["packets_ba"], row["bytes_ba"], row["data_ba"], row["messages_ba"]};
    // The per-direction maps have no place for these two, so they are summed over the associations
    // and compared with the capture's totals.
    got_retransmissions += uint64_t(row["retransmissions"]);
    got_checksum_errors += uint64_t(row["checksum_errors"]);
    // The a port tells which link the row is about, since the a address is the same in both.
    const Link &l = links[row["a_port"] == 10001 ? 0 : 1];
    EXPECT_EQ(row["b_address"], l.b.text);
    // The tag seen from a to b is b's, because packets carry the receiver's tag; the next line is
    // the mirror image.
    EXPECT_EQ(row["tag_ab"], l.b.tag);
    EXPECT_EQ(row["tag_ba"], l.a.tag);
  }
  EXPECT_EQ(got_direction, by_direction);
  EXPECT_EQ(got_retransmissions, retransmissions);
  EXPECT_EQ(got_checksum_errors, checksum_errors);
  const auto &first_association = table(doc, "sctp,assoc", "associations")[0];
  EXPECT_EQ(first_association["first_time"], model::rfc3339_text(int64_t(START_SECONDS), 0));
  // Holds because the last frame of session() runs on association 0; a closing frame on another
  // association would break it.
  EXPECT_EQ(first_association["last_frame"], sent.size());

  std::map<uint64_t, std::pair<uint64_t, uint64_t>> got_second;
  for (const auto &row : table(doc, "io,stat,1", "intervals")) {
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    // An ASSERT, since the seconds become the map key below and would mean nothing after a failed
    // parse.
    ASSERT_TRUE(stats::parse_rfc3339(std::string(row["start"]), seconds, nanoseconds));
    EXPECT_EQ(nanoseconds, 0u);
    got_second[uint64_t(seconds)] = {row["frames"], row["bytes"]};
  }
  // The 21 frames cover 0 to 8.0 s with no empty second, so how an interval without frames is
  // shown plays no part here.
  EXPECT_EQ(got_second, by_second);
}

// Every statistic, the expert view's tables too, gives the same document
// whatever the output, the threads and the passes: the expert view's second
// pass (-V --expert, --html) adds "Expert Info" items to the trees, and those
// are no user messages.
TEST(Statistics, EveryStatisticIsTheSameInEveryOutputMode) {
  // Adds the expert, ports and calls tables, which the other tests do not compare across modes.
  const std::string every = std::string(ALL) + " -z expert -z v5ua,ports -z v5ua,calls";
  const std::string html = temp_path("modes.html"), database = temp_path("modes.db");
  // What these modes print is ignored; just the document from --stats-json is compared. A new
  // output mode or thread setting belongs in this list.
  const char *const modes[] = {"-V",
                               "-T json",
                               "-T ndjson",
                               "-T fields -e frame.number",
                               "-x",
                               "--columns no,layer3,v5ua.msg_type_id",
                               "-V --expert",
                               "-2 -V",
                               "-2 -q",
                               "-j 4 -q",
                               "-j 4 -V",
                               "-j 4 -T json"};
  const std::string session_capture =
      write_file("modes.pcap", pcap_file(link_type::ethernet, frames_of(session())));
  for (const std::string &capture :
       {session_capture, std::string(V5UA_TEST_SOURCE_DIR) + "/data/demo.pcapng"}) {
    SCOPED_TRACE(capture);
    // Runs the analyser once in the given mode and hands back its statistics document. The JSON
    // file is removed each time, so a run that writes none cannot pass on the document of the run
    // before.
    auto document = [&](const std::string &mode) {
      const std::string json = temp_path("modes.json");
      const Outcome r = run(mode + " " + every + " --stats-json " + json + " " + capture);
      EXPECT_EQ(r.status, 0) << mode << ": " << r.err;
      ordered_json d = ordered_json::parse(read_file(json));
      std::remove(json.c_str());
      return d;
    };
    // The -q run is the reference the others are measured against; its own numbers are checked
    // against the table in the test above.
    const ordered_json expected = document("-q");
    // Equal documents could still be wrong together, so this checks a rule that holds for a
    // capture without a table: a direction has no more messages than data chunks. Expert items
    // counted as messages could break it.
    for (const auto &row : table(expected, "sctp,assoc", "associations")) {
      EXPECT_LE(row["messages_ab"], row["data_ab"]) << row;
      EXPECT_LE(row["messages_ba"], row["data_ba"]) << row;
    }
    for (const char *mode : modes) EXPECT_EQ(document(mode), expected) << mode;
    EXPECT_EQ(document("--html " + html), expected) << "--html";
    // The loop comes here once per capture, so the database of the previous round is removed first
    // and each run starts without one.
    std::remove(database.c_str());
    EXPECT_EQ(document("--sqlite " + database), expected) << "--sqlite";
  }
  std::remove(html.c_str());
  std::remove(database.c_str());
}

// Computes the expected rows again with the filter applied by hand. Frames that do not match must
// vanish from the interval's frame and byte counts too, not just from the message table.
TEST(Statistics, OnlyFramesMatchingTheDisplayFilterCountAndFilterColumnsCountTheirOwn) {
  const std::vector<Sent> sent = session();
  const std::vector<Frame> frames = frames_of(sent);
  const std::string capture = write_file("filtered.pcap", pcap_file(link_type::ethernet, frames));
  const std::string json = temp_path("filtered.json");
  const Outcome r = run("-q -Y 'v5ua.msg_class == 9' -z v5ua,msgs -z 'io,stat,1,q931,v5ua.link_status' "
                        "--stats-json " + json + " " + capture);
  ASSERT_EQ(r.status, 0) << r.err;
  const ordered_json doc = ordered_json::parse(read_file(json));

  std::map<std::pair<uint64_t, uint64_t>, uint64_t> by_type;
  std::map<uint64_t, std::vector<uint64_t>> by_second;  // frames, bytes, q931, link status
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const Sent &s = sent[i];
    // Frame 8 repeats a class 9 message, but a retransmitted chunk is not decoded, so it has no
    // class for the filter to match.
    if (!carries_message(s) || s.msg_class != 9) continue;
    ++by_type[{s.msg_class, s.msg_type}];
    auto &second = by_second[frames[i].seconds];
    // Fills a new entry with four zeros and leaves one that already has its four counts alone.
    second.resize(4);
    ++second[0];
    second[1] += frames[i].bytes.size();
    // Each extra column counts the matching frames that also pass its own filter. In the fifth
    // second, frames 11 and 12 are both ISDN and report no status, so its row ends in 2 and 0.
    second[2] += s.l3_protocol == "ISDN";
    second[3] += s.link_status >= 0;
  }
  std::map<std::pair<uint64_t, uint64_t>, uint64_t> got_type;
  for (const auto &row : table(doc, "v5ua,msgs", "by_type")) got_type[{row["class"], row["type"]}] = row["count"];
  EXPECT_EQ(got_type, by_type);
  std::map<uint64_t, std::vector<uint64_t>> got_second;
  for (const auto &row : table(doc, "io,stat,1,q931,v5ua.link_status", "intervals")) {
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    ASSERT_TRUE(stats::parse_rfc3339(std::string(row["start"]), seconds, nanoseconds));
    // The two extra columns are found under the text of their filters, exactly as given after -z
    // io,stat,1.
    got_second[uint64_t(seconds)] = {row["frames"], row["bytes"], row["q931"], row["v5ua.link_status"]};
  }
  EXPECT_EQ(got_second, by_second);
}

// ---- Merging --------------------------------------------------------------------------------

// Every row with its frames named by their number in the whole stream: a frame
// of `second_file` (numbered from 1 there) is `offset` further on; file names go.
ordered_json in_stream_numbers(ordered_json document, const std::string &second_file,
                               uint64_t offset) {
  // Works on its own copy, since rows are changed in place, and goes through each table of each
  // statistic, so a new table with the same naming is covered too.
  for (auto &[name, tables] : document["statistics"].items())
    for (auto &[table_name, rows] : tables.items())
      for (auto &row : rows)
        for (const char *prefix : {"first", "last", "link_status"}) {
          const std::string p = prefix;
          // Rows without such a field, or with null because nothing was seen, keep what they have;
          // there is no frame to renumber.
          if (!row.contains(p + "_file") || row[p + "_file"].is_null()) continue;
          // Frame 1 of the second half becomes 1 + 10 = 11, its number in the whole capture. An
          // empty second_file matches no named file, so such a call merely drops the names.
          if (row[p + "_file"] == second_file) row[p + "_frame"] = uint64_t(row[p + "_frame"]) + offset;
          // The whole capture and its halves have different file names, so documents could not be
          // equal with the names left in.
          row.erase(p + "_file");
        }
  return document;
}

// Compares three ways to the same statistics: one file, two runs merged, and two files in one run.
// The halves also differ in format, pcap and pcapng, which must not show in the result.
TEST(Statistics, MergedHalvesAndSeveralFilesGiveTheStatisticsOfTheWhole) {
  // Frames 0.4 s apart, and all at one time, where first and last are told
  // apart by file and frame alone. With distinct times the halves are given
  // in reverse order: the merge still keeps first and last by time.
  for (const uint32_t step_us : {STEP_US, 0u}) {
    SCOPED_TRACE("frames " + std::to_string(step_us) + " us apart");
    // Built in one go and cut afterwards, so TSNs run on from one half to the other and no chunk
    // looks like a repeat.
    const std::vector<Frame> frames = frames_of(session(), 1, step_us);
    // 21 / 2 gives 10: frames 1 to 10 go to the first file and 11 to 21 to the second. The
    // retransmission in frame 8 and its original in frame 6 must stay in the same half, as the
    // separate runs do not know each other's TSNs.
    const std::size_t half = frames.size() / 2;
    const std::string whole = write_file("all.pcap", pcap_file(link_type::ethernet, frames));
    const std::string first = write_file("first.pcap",
        pcap_file(link_type::ethernet, {frames.begin(), frames.begin() + std::ptrdiff_t(half)}));
    const std::string second = write_file("second.pcapng",
        pcapng_file(link_type::ethernet, {frames.begin() + std::ptrdiff_t(half), frames.end()}));

    // The whole capture passes through the same function with offset 0, just to lose its file
    // names.
    const ordered_json expected = in_stream_numbers(statistics_of(whole), "", 0);
    const std::string first_json = temp_path("first.json"), second_json = temp_path("second.json");
    for (const auto &[input, json] : {std::pair{first, first_json}, std::pair{second, second_json}})
      ASSERT_EQ(run(std::string("-q ") + ALL + " --stats-json " + json + " " + input).status, 0);
    // With a step of 0 there is no time to sort by, so the files have to be given in their real
    // order.
    const Outcome merged = run("--merge-stats " + (step_us ? second_json + " " + first_json
                                                            : first_json + " " + second_json));
    ASSERT_EQ(merged.status, 0) << merged.err;
    // Each half was numbered from 1 in its own run, so the second file's frames need the offset
    // here. The run over both files below already numbers on and gets 0.
    EXPECT_EQ(in_stream_numbers(ordered_json::parse(merged.out), second, half), expected);
    // -r and a plain argument: one stream, numbers going on into the second file.
    EXPECT_EQ(in_stream_numbers(statistics_of("-r " + first + " " + second), second, 0), expected);

    const ordered_json doc = ordered_json::parse(merged.out);
    const auto &types = table(doc, "v5ua,msgs", "by_type");
    EXPECT_EQ(types.front()["first_file"], first);
    EXPECT_EQ(types.back()["last_file"], second);
  }
}

TEST(Statistics, ADamagedFileInTheMiddleIsReportedAndTheNextOneStillRead) {
  const std::vector<Sent> sent = session();
  const std::vector<Frame> frames = frames_of(sent);
  const std::string good = write_file("good.pcap", pcap_file(link_type::ethernet, frames));
  // A session uses far fewer than 1000 TSNs per direction, so starting at 1000, and at 2000 for
  // the third file, keeps the ranges apart; reused TSNs would count as retransmissions and their
  // messages would go missing.
  const std::vector<Frame> later = frames_of(sent, 1000);
  Bytes cut = pcap_file(link_type::ethernet, {later[0], later[1], later[2]});
  // Ten bytes are less than one frame, so the cut stays inside the third record and the two before
  // it remain whole.
  cut.resize(cut.size() - 10);  // the third record stops short
  const std::string damaged = write_file("damaged.pcap", cut);
  const std::string third = write_file("third.pcap", pcap_file(link_type::ethernet, frames_of(sent, 2000)));

  const Outcome r = run("-z v5ua,msgs -r " + good + " -r " + damaged + " -r " + third);
  EXPECT_EQ(r.status, 1);
  // The broken record counts in the number reported: 21 frames of the first file plus 3 gives
  // frame 24.
  EXPECT_NE(r.err.find(damaged + ": damaged capture at frame " + std::to_string(frames.size() + 3)),
            std::string::npos)
      << r.err;
  // Summary lines number on through all three files: the last one is the
  // third file's last frame.
  const std::string last_number = std::to_string(2 * frames.size() + 2);
  // Looks for the number right-aligned in six columns at the start of a line, so 44 has four
  // spaces before it. This works for numbers of up to six digits.
  EXPECT_NE(r.out.find(std::string("\n").append(6 - last_number.size(), ' ').append(last_number).append(" ")),
            std::string::npos);

  // Names the files as plain arguments this time, where the run above used -r. The status is still
  // 1 although the statistics are written.
  const ordered_json doc = statistics_of(good + " " + damaged + " " + third, 1);
  // The last counted heartbeat is the third file's, numbered after the first
  // file and the damaged file's two whole frames.
  std::size_t heartbeat = 0;
  // Leaves the last match, frame 16. Frames 8 and 13 have the same class and type in the table but
  // send no message of their own, hence the carries_message check.
  for (std::size_t i = 0; i < sent.size(); ++i)
    if (sent[i].msg_class == 3 && sent[i].msg_type == 3 && carries_message(sent[i])) heartbeat = i + 1;
  uint64_t asp_up = 0, heartbeat_last = 0;
  for (const auto &row : table(doc, "v5ua,msgs", "by_type")) {
    if (row["class"] == 3 && row["type"] == 1) asp_up = row["count"];
    if (row["class"] == 3 && row["type"] == 3) heartbeat_last = row["last_frame"];
  }
  EXPECT_EQ(asp_up, 3u);  // once in each file, the damaged one's first frame included
  // 21 + 2 + 16 = 39. If the row were missing, the variable would still be 0 and fail here.
  EXPECT_EQ(heartbeat_last, frames.size() + 2 + heartbeat);
}

TEST(Statistics, RefusalsNameWhatIsWrong) {
  const std::string capture =
      write_file("one.pcap", pcap_file(link_type::ethernet, frames_of(session())));
  const std::string not_json = temp_path("not.json"), no_table = temp_path("no_table.json");
  // Breaks off inside an object, so it is no JSON at all; the next file parses well but lacks one
  // of the tables of v5ua,msgs.
  std::ofstream(not_json) << "{\"statistics\": {";
  std::ofstream(no_table) << R"({"statistics": {"v5ua,msgs": {"by_type": [], "by_efa": []}}})";
  // The message is searched for within the error output, so a case may give just the part that
  // matters. In this table, status 2 goes with a wrong command line and 1 with a statistics
  // document that cannot be used.
  struct Case {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"-z v5ua,nosuch " + capture, 2, "-z v5ua,nosuch: unknown statistic"},
      {"-z v5ua,msgs,7 " + capture, 2, "-z v5ua,msgs,7: takes no arguments"},
      {"-z io,stat " + capture, 2, "-z io,stat: bad interval \"\""},
      {"-z io,stat,0 " + capture, 2, "-z io,stat,0: bad interval \"0\""},
      {"-z io,stat,1.0000000001 " + capture, 2, "bad interval"},
      {"-z 'io,stat,1,v5ua.nosuch' " + capture, 2, "-z io,stat,1,v5ua.nosuch: filter \"v5ua.nosuch\": column 1:"},
      {"-z expert,7 " + capture, 2, "-z expert,7: unknown severity \"7\" (error, warning, note)"},
      {"-z expert,,no-such-code " + capture, 2, "-z expert,,no-such-code: unknown finding code \"no-such-code\""},
      {"-z v5ua,msgs --hex 01000301", 2, "need a capture file"},
      {"--merge-stats " + not_json, 1, not_json + ": not JSON"},
      {"--merge-stats " + no_table, 1, no_table + ": statistic v5ua,msgs has no table by_layer3"},
      {"--merge-stats " + temp_path("missing.json"), 1, "missing.json: cannot read the file"},
      {capture + " --merge-stats " + no_table, 2, "--merge-stats reads statistics documents only"},
  };
  for (const Case &c : cases) {
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    // A refused run must print nothing to standard output, so that a reader of its results does
    // not take a partial one for an answer.
    EXPECT_TRUE(r.out.empty()) << c.args;
  }
}

TEST(Statistics, TimesReadBackAsTheyAreWritten) {
  // Edges of the format: nanoseconds count forward even before 1970, so {-1, 999'999'999} is one
  // nanosecond before the epoch. Next come the first second of year 1, the first of year 10000,
  // where the year takes five digits, and both ends of int64_t.
  const std::pair<int64_t, uint32_t> times[] = {
      {0, 0}, {1'780'000'000, 123'456'789}, {-1, 999'999'999}, {-62'135'596'800, 0},
      {253'402'300'800, 1}, {INT64_MAX, 999'999'999}, {INT64_MIN, 0}};
  for (const auto &[seconds, nanoseconds] : times) {
    const std::string text = model::rfc3339_text(seconds, nanoseconds);
    // Both start at 1, so a parser that returned true without setting them would fail on {0, 0}.
    int64_t s = 1;
    uint32_t ns = 1;
    ASSERT_TRUE(stats::parse_rfc3339(text, s, ns)) << text;
    EXPECT_EQ(std::make_pair(s, ns), std::make_pair(seconds, nanoseconds)) << text;
  }
  int64_t s;
  uint32_t ns;
  // The reader takes just the one spelling the writer uses: nine fraction digits, a T, a closing Z
  // and a date that exists. Refused here are, in order, no fraction, month 13, a space for the T,
  // no Z, a negative year zero, 30 February and a five-digit year with a leading zero.
  for (const char *bad : {"2026-12-01T10:02:00Z", "2026-13-01T10:02:00.000000000Z",
                          "2026-12-01 10:02:00.000000000Z", "2026-12-01T10:02:00.000000000",
                          // Read as a time the writer writes otherwise (a fuzz finding).
                          "-0000-12-31T23:59:59.999999999Z", "2026-02-30T00:00:00.000000000Z",
                          "02026-12-01T10:02:00.000000000Z"})
    EXPECT_FALSE(stats::parse_rfc3339(bad, s, ns)) << bad;
}

}  // namespace
