// Writes the bundled demo capture and, beside it, the info text that each of
// its V5UA messages must show, one line per message: FRAME<TAB>INFO.
//   make-demo-capture data/demo.pcapng data/demo.expected
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "session.h"
#include "v5ua_builders.h"

namespace cw = capture_writer;
using namespace demo;

namespace {

// Each frame's time is this second plus the offset of its step, not the clock of the machine, so
// repeated runs stamp the frames alike. A step at 1500000 microseconds lands one and a half
// seconds after it.
constexpr uint64_t capture_start = 1709283600;  // 2024-03-01 09:00:00 UTC
// Session puts this payload protocol identifier into each DATA chunk. The two associations run on
// different ports, so it is the mark that their V5UA traffic has in common.
constexpr uint32_t v5ua_ppi = 6;

// Stream 0 carries management and ASP maintenance, stream 1 the boundary
// primitives of the V5 interface.
Message management(Bytes m) { return {0, std::move(m)}; }
// SCTP counts stream sequence numbers per stream, so primitives and management messages are
// numbered apart: the first primitive an end sends gets 0 on stream 1, however many messages it
// has already sent on stream 0.
Message primitive(Bytes m) { return {1, std::move(m)}; }

// The V5 interface: primary C-channel on link 3, time slot 16.
const Bytes main_interface = interface_id(3, 16);
// The five V5 links below share SAPI 0 and TEI 1 and differ only in the EFA, so a message sent on
// the wrong one would still be well formed but would name another protocol. Association b reuses
// some of these links with an interface identifier of its own.
const Bytes pstn_link = dlci(0, 1, efa::pstn);
// This link carries two kinds of message in the session: common control for the whole interface,
// and port control for a single PSTN port.
const Bytes control_link = dlci(0, 1, efa::control);
const Bytes bcc_link = dlci(0, 1, efa::bcc);
const Bytes protection_link = dlci(0, 1, efa::protection);
const Bytes link_control_link = dlci(0, 1, efa::link_control);
// Both the data link of the ISDN port and the user port element in its BCC messages are built from
// this value, so the call and its time slot name the same port. That it equals the C-channel's
// time slot number, 16, has no meaning.
constexpr uint16_t isdn_port_efa = 16;
const Bytes isdn_link = dlci(0, 64, isdn_port_efa);  // SAPI 0 (call control), TEI 64

// Wraps layer 3 content for the direction from the local exchange to the access network. The
// interface is fixed to that of association a, so steps of association b must not use this helper:
// they build the message themselves with interface_id(1, 16).
Bytes data_request(const Bytes &link, const Bytes &content) {
  return v5ua_message(msg_class::boundary_primitives, 1, {main_interface, link, protocol_data(content)});
}
// The counterpart of data_request for the opposite direction, with message type 2 in place of 1. A
// step sent by the access network needs this one: the type inside the message and the direction of
// the step are set separately, and nothing checks that they agree.
Bytes data_indication(const Bytes &link, const Bytes &content) {
  return v5ua_message(msg_class::boundary_primitives, 2, {main_interface, link, protocol_data(content)});
}
// For primitives that carry no layer 3 content. Here the caller gives the whole parameter list,
// the interface included, which is how a step can name interface 9 instead of main_interface. In
// the session a request and its answer have different types, such as 5 answered by 6 and 11
// answered by 13.
Bytes boundary(uint8_t type, const std::vector<Bytes> &parameters) {
  return v5ua_message(msg_class::boundary_primitives, type, parameters);
}

// PSTN subscriber on port 5, ISDN subscriber with call reference 1.
constexpr uint16_t pstn_port = 5;
// Fixes the port to pstn_port. Messages for ports 7 and 9, which belong to association b, call
// pstn_message directly.
Bytes pstn(uint8_t type, const std::vector<Bytes> &elements = {}) { return pstn_message(pstn_port, type, elements); }
// Both Q.931 helpers use call reference 1, so that the messages of the two directions form one
// call. The boolean is all that tells the sides apart. Messages from the user travel in
// data_indication, as the subscriber is behind the access network.
Bytes q931_from_user(uint8_t type, const std::vector<Bytes> &elements = {}) {
  return q931_message(1, true, type, elements);
}
// The network side of the same call, carried in data_request. A second call that overlaps this one
// would need another call reference, which neither helper lets the caller choose.
Bytes q931_from_network(uint8_t type, const std::vector<Bytes> &elements = {}) {
  return q931_message(1, false, type, elements);
}
// The two leading values are the same for each BCC message of association a, so a request and its
// completion match. The PSTN call and the ISDN call share them too, which works because the first
// has released its slot before the second begins.
Bytes bcc(uint8_t type, const std::vector<Bytes> &elements) { return layer3(0x00, 0x21, type, elements); }
// The leading zeros address no subscriber port: these messages concern the interface as a whole.
// Port control goes through pstn instead, on the same control_link.
Bytes common_control(uint8_t type, const std::vector<Bytes> &elements) {
  return layer3(0x00, 0x00, type, elements);
}
// Makes its bytes with the same call as common_control. What keeps the two protocols apart is the
// message type and the link that the step picks, protection_link here and control_link there.
Bytes protection(uint8_t type, const std::vector<Bytes> &elements) { return layer3(0x00, 0x00, type, elements); }

// Copies the characters as they are, with no terminating zero, so the length on the wire is that
// of the text: the cookie "AN-1 cookie 0001" takes 16 bytes.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// ASP heartbeat data long enough to need three DATA chunks on Ethernet.
Bytes long_heartbeat_data() {
  // Session::play_fragmented accepts a message of more than 2904 and at most 4356 bytes. These
  // 3000 bytes, plus the headers put around them, fall in that range; a text much shorter would
  // make the step throw.
  std::string s;
  // Each entry is 28 characters, since the counter starts at 1000 and keeps four digits. The loop
  // stops after 108 entries, at 3024 characters. The running number makes each entry different, so
  // pieces put together in the wrong order would show.
  for (int i = 0; s.size() < 3000; ++i) s += "LE heartbeat sequence " + std::to_string(1000 + i) + "; ";
  // Cuts the last entry short: 107 whole entries fill 2996 characters, and four more remain of the
  // next one.
  s.resize(3000);
  return text(s);
}

namespace q931_ie {
const Bytes bearer_speech{0x04, 0x03, 0x80, 0x90, 0xA3};  // speech, 64 kbit/s circuit, A-law
// In these elements the first byte is the identifier and the second the count of bytes after it.
// The preferred and exclusive forms differ in a single bit, 0x08 of the last byte: the user
// proposes the channel in SETUP and the network then settles it in CALL PROCEEDING.
const Bytes channel_b1_preferred{0x18, 0x01, 0x81};
const Bytes channel_b1_exclusive{0x18, 0x01, 0x89};
// The length 0x06 covers the byte 0x81 and the five digits, so it must change along with the
// number. Nothing computes it.
const Bytes called_number{0x70, 0x06, 0x81, '2', '4', '6', '8', '0'};
// A single-octet element: in Q.931 an identifier with its top bit set, as in 0xA1, may stand
// alone, with no length after it.
const Bytes sending_complete{0xA1};
const Bytes ringback_on{0x34, 0x01, 0x01};
const Bytes cause_normal_clearing{0x08, 0x02, 0x80, 0x90};
}  // namespace q931_ie

// The script of the whole capture, one row per step: time in microseconds, association, direction,
// action, and the messages for data actions. The steps keep pointers to a and b, so both must
// outlive the result. Row order matters beyond the time stamps: an association needs its INIT and
// INIT ACK before data, and a heartbeat before its acknowledgement. An end that has received data
// owes a SACK, which rides on its next data step; a separate sack row is for the places where none
// follows soon. A row put in early shifts the number of each later frame.
std::vector<Step> session_steps(Association &a, Association &b) {
  using D = Direction;
  using A = Action;
  // The two short names stand for the sending end of a row: le is a step from the local exchange,
  // an is one from the access network.
  const auto le = D::le_to_an;
  const auto an = D::an_to_le;
  // Built once and used in both the ASP heartbeat and its acknowledgement, because the answer has
  // to return the very data it received.
  const Bytes heartbeat = long_heartbeat_data();
  // Kept in a variable because two steps need the same bytes: one sends it, and the error that
  // answers it quotes its first 16 bytes, the 8-byte message header and the interface identifier.
  // The message must not become shorter than that, as the copy runs to begin() + 16 unchecked.
  const Bytes unknown_interface_request = boundary(5, {interface_id(9, 16), pstn_link});
  return {
      // Association A: the local exchange (ASP) reaches the access network (SG).
      {0, &a, le, A::init},
      {420, &a, an, A::init_ack},
      {910, &a, le, A::cookie_echo},
      {1300, &a, an, A::cookie_ack},
      {5000, &a, le, A::data, {management(v5ua_message(msg_class::asp_state, 1))}},
      {5600, &a, an, A::data, {management(v5ua_message(msg_class::asp_state, 4))}},
      {9000, &a, le, A::data, {management(v5ua_message(msg_class::asp_traffic, 1,
                                                       {traffic_mode_type(1), interface_range(0x70, 0x90)}))}},
      // Two messages bundled: the ack and the status change it causes.
      {9700, &a, an, A::data, {management(v5ua_message(msg_class::asp_traffic, 3, {traffic_mode_type(1)})),
                               management(v5ua_message(msg_class::management, 1, {status(1, 3)}))}},
      {50000, &a, le, A::sack},
      {60000, &a, le, A::data, {primitive(boundary(5, {main_interface, pstn_link}))}},
      {61200, &a, an, A::data, {primitive(boundary(6, {main_interface, pstn_link}))}},
      {70000, &a, le, A::data, {primitive(boundary(11, {main_interface}))}},
      {70900, &a, an, A::data, {primitive(boundary(13, {main_interface, link_status(0)}))}},
      // Link identification of link 3.
      {100000, &a, le, A::data, {primitive(data_request(link_control_link,
                                                        layer3(0x03, 0xFF, l3::link_control, {link_control_function(0x00)})))}},
      {101500, &a, an, A::data, {primitive(data_indication(link_control_link,
                                                           layer3(0x03, 0xFF, l3::link_control_ack, {link_control_function(0x00)})))}},
      // Variant and interface check, then the port unblocked.
      {150000, &a, le, A::data, {primitive(data_request(control_link, common_control(l3::common_control,
                                                                                     {control_function_id(0x06)})))}},
      {151800, &a, an, A::data, {primitive(data_indication(control_link, common_control(l3::common_control_ack,
                                                                                        {control_function_id(0x06)}))),
                                 primitive(data_indication(control_link, common_control(l3::common_control,
                                                                                        {control_function_id(0x07), variant(3),
                                                                                         l3_interface_id(0x00002A)})))}},
      {153000, &a, le, A::data, {primitive(data_request(control_link, common_control(l3::common_control_ack,
                                                                                     {control_function_id(0x07)})))}},
      {200000, &a, le, A::data, {primitive(data_request(control_link, pstn(l3::port_control,
                                                                           {control_function_element(0x11)})))}},
      {201100, &a, an, A::data, {primitive(data_indication(control_link, pstn(l3::port_control_ack,
                                                                              {control_function_element(0x11)})))}},
      // Sa7 set and read back.
      {250000, &a, le, A::data, {primitive(boundary(14, {main_interface, sa_bit_status(7, 1)}))}},
      {250800, &a, an, A::data, {primitive(boundary(15, {main_interface, sa_bit_status(7, 1)}))}},
      {260000, &a, le, A::data, {primitive(boundary(16, {main_interface, sa_bit_status(7, 0)}))}},
      {260700, &a, an, A::data, {primitive(boundary(17, {main_interface, sa_bit_status(7, 1)}))}},
      {300000, &a, le, A::sack},
      // A link for an interface the access network does not know.
      {400000, &a, le, A::data, {primitive(unknown_interface_request)}},
      {400900, &a, an, A::data, {management(v5ua_message(msg_class::management, 0,
                                                         {error_code(2), diagnostic_info(Bytes(unknown_interface_request.begin(),
                                                                                               unknown_interface_request.begin() + 16))}))}},
      {450000, &a, le, A::sack},
      {1000000, &a, le, A::heartbeat},
      {1000350, &a, an, A::heartbeat_ack},

      // Association B: a second access network, reached on another port pair.
      {1500000, &b, le, A::init},
      {1500500, &b, an, A::init_ack},
      {1501000, &b, le, A::cookie_echo},
      {1501400, &b, an, A::cookie_ack},
      {1505000, &b, le, A::data, {management(v5ua_message(msg_class::asp_state, 1))}},
      {1505600, &b, an, A::data, {management(v5ua_message(msg_class::asp_state, 4))}},
      {1509000, &b, le, A::data, {management(v5ua_message(msg_class::asp_traffic, 1, {traffic_mode_type(2)}))}},
      {1509800, &b, an, A::data, {management(v5ua_message(msg_class::asp_traffic, 3, {traffic_mode_type(2)}))}},
      // This access network still speaks the draft layout in its primitives.
      {1700000, &b, an, A::data, {primitive(draft_boundary_message(2, 1, 16, 0, 1, efa::pstn,
                                                                   pstn_message(7, l3::establish)))}},
      {1701000, &b, le, A::data, {primitive(v5ua_message(msg_class::boundary_primitives, 1,
                                                         {interface_id(1, 16), pstn_link,
                                                          protocol_data(pstn_message(7, l3::establish_ack))}))}},
      {1750000, &b, an, A::sack},

      // PSTN call from the subscriber on port 5: off hook, time slot, dialled 4 2, answer, metering, clear.
      {2000000, &a, an, A::data, {primitive(data_indication(pstn_link, pstn(l3::establish)))}},
      {2001200, &a, le, A::data, {primitive(data_request(pstn_link, pstn(l3::establish_ack)))}},
      {2002000, &a, le, A::data, {primitive(data_request(bcc_link, bcc(l3::allocation, {pstn_user_port(pstn_port),
                                                                                        v5_time_slot(3, 5)})))}},
      {2003100, &a, an, A::data, {primitive(data_indication(bcc_link, bcc(l3::allocation_complete, {})))}},
      {3100000, &a, an, A::data, {primitive(data_indication(pstn_link, pstn(l3::signal, {sequence_number(0),
                                                                                         digit_signal(4, false)})))}},
      {3101000, &a, le, A::data, {primitive(data_request(pstn_link, pstn(l3::signal_ack, {sequence_number(1)})))}},
      {3900000, &a, an, A::data, {primitive(data_indication(pstn_link, pstn(l3::signal, {sequence_number(1),
                                                                                         digit_signal(2, true)})))}},
      {3901000, &a, le, A::data, {primitive(data_request(pstn_link, pstn(l3::signal_ack, {sequence_number(2)})))}},
      {9000000, &a, le, A::data, {primitive(data_request(pstn_link, pstn(l3::signal, {sequence_number(0),
                                                                                      steady_signal(0x01)})))}},
      {9000900, &a, an, A::data, {primitive(data_indication(pstn_link, pstn(l3::signal_ack, {sequence_number(1)})))}},
      {12000000, &a, le, A::data, {primitive(data_request(pstn_link, pstn(l3::signal, {sequence_number(1),
                                                                                       pulsed_signal(0xF8, 2, 1)})))}},
      {12000800, &a, an, A::data, {primitive(data_indication(pstn_link, pstn(l3::signal_ack, {sequence_number(2)})))}},
      {31000000, &a, an, A::data, {primitive(data_indication(pstn_link, pstn(l3::signal, {sequence_number(2),
                                                                                          steady_signal(0x05)})))}},
      // The ack and the clearing that follows it, bundled.
      {31001000, &a, le, A::data, {primitive(data_request(pstn_link, pstn(l3::signal_ack, {sequence_number(3)}))),
                                   primitive(data_request(pstn_link, pstn(l3::disconnect, {steady_signal(0x00)})))}},
      {31002000, &a, an, A::data, {primitive(data_indication(pstn_link, pstn(l3::disconnect_complete)))}},
      {31003000, &a, le, A::data, {primitive(data_request(bcc_link, bcc(l3::de_allocation, {pstn_user_port(pstn_port),
                                                                                            v5_time_slot(3, 5)})))}},
      {31004000, &a, an, A::data, {primitive(data_indication(bcc_link, bcc(l3::de_allocation_complete, {})))}},
      {31200000, &a, le, A::sack},

      // ISDN call from the basic access on EFA 16: its data link, then Q.931.
      {40000000, &a, le, A::data, {primitive(boundary(5, {main_interface, isdn_link}))}},
      {40001000, &a, an, A::data, {primitive(boundary(6, {main_interface, isdn_link}))}},
      {40100000, &a, an, A::data, {primitive(data_indication(isdn_link, q931_from_user(q931::setup,
                                                                                       {q931_ie::bearer_speech, q931_ie::channel_b1_preferred,
                                                                                        q931_ie::called_number, q931_ie::sending_complete})))}},
      {40101000, &a, le, A::data, {primitive(data_request(isdn_link, q931_from_network(q931::call_proceeding,
                                                                                       {q931_ie::channel_b1_exclusive})))}},
      {40102000, &a, le, A::data, {primitive(data_request(bcc_link, bcc(l3::allocation, {isdn_user_port(isdn_port_efa),
                                                                                         isdn_port_channel(1),
                                                                                         v5_time_slot(3, 7)})))}},
      {40103000, &a, an, A::data, {primitive(data_indication(bcc_link, bcc(l3::allocation_complete, {})))}},
      {41500000, &a, le, A::data, {primitive(data_request(isdn_link, q931_from_network(q931::alerting, {q931_ie::ringback_on})))}},
      {41700000, &a, an, A::sack},
      {46000000, &a, le, A::data, {primitive(data_request(isdn_link, q931_from_network(q931::connect)))}},
      {46001000, &a, an, A::data, {primitive(data_indication(isdn_link, q931_from_user(q931::connect_ack)))}},
      {46200000, &a, le, A::sack},
      {61000000, &a, an, A::heartbeat},
      {61000400, &a, le, A::heartbeat_ack},
      {70000000, &a, le, A::data_fragmented, {management(v5ua_message(msg_class::asp_state, 3, {heartbeat_data(heartbeat)}))}},
      {70001000, &a, an, A::data_fragmented, {management(v5ua_message(msg_class::asp_state, 6, {heartbeat_data(heartbeat)}))}},
      {70200000, &a, le, A::sack},
      {88000000, &a, an, A::data, {primitive(data_indication(isdn_link, q931_from_user(q931::disconnect,
                                                                                       {q931_ie::cause_normal_clearing})))}},
      {88001000, &a, le, A::data, {primitive(data_request(isdn_link, q931_from_network(q931::release)))}},
      {88002000, &a, an, A::data, {primitive(data_indication(isdn_link, q931_from_user(q931::release_complete)))}},
      {88003000, &a, le, A::data, {primitive(data_request(bcc_link, bcc(l3::de_allocation, {isdn_user_port(isdn_port_efa),
                                                                                            isdn_port_channel(1),
                                                                                            v5_time_slot(3, 7)})))}},
      {88004000, &a, an, A::data, {primitive(data_indication(bcc_link, bcc(l3::de_allocation_complete, {})))}},
      {88200000, &a, le, A::sack},

      // The access network moves the C-channel to link 4, time slot 16.
      {95000000, &a, an, A::data, {primitive(boundary(18, {main_interface, error_reason(1)}))}},
      {95001000, &a, an, A::data, {primitive(data_indication(protection_link, protection(l3::switch_over_req,
                                                                                         {protection_sequence_number(0),
                                                                                          c_channel_id(4, 16)})))}},
      {95002000, &a, le, A::data, {primitive(data_request(protection_link, protection(l3::switch_over_com,
                                                                                      {protection_sequence_number(0),
                                                                                       c_channel_id(4, 16)})))}},
      {95003000, &a, an, A::data, {primitive(data_indication(protection_link, protection(l3::switch_over_ack,
                                                                                         {protection_sequence_number(1),
                                                                                          c_channel_id(4, 16)})))}},
      {95200000, &a, le, A::sack},

      // Orderly end: reporting stopped, link released, ASP inactive and down, association shut down.
      {120000000, &a, le, A::data, {primitive(boundary(12, {main_interface}))}},
      {120001000, &a, le, A::data, {primitive(boundary(8, {main_interface, pstn_link, release_reason(0)}))}},
      {120002000, &a, an, A::data, {primitive(boundary(9, {main_interface, pstn_link}))}},
      {120010000, &a, le, A::data, {management(v5ua_message(msg_class::asp_traffic, 2))}},
      {120011000, &a, an, A::data, {management(v5ua_message(msg_class::asp_traffic, 4))}},
      {120020000, &a, le, A::data, {management(v5ua_message(msg_class::asp_state, 2, {info_string("maintenance")}))}},
      {120021000, &a, an, A::data, {management(v5ua_message(msg_class::asp_state, 5))}},
      {120100000, &a, le, A::shutdown},
      {120100500, &a, an, A::shutdown_ack},
      {120101000, &a, le, A::shutdown_complete},

      // Appended after the session above (whose frame numbers other tests name):
      // faults for the expert view to find on association B.
      {125000000, &b, an, A::data, {primitive(v5ua_message(msg_class::boundary_primitives, 2,
                                                         {interface_id(1, 16), pstn_link,
                                                          protocol_data(pstn_message(7, l3::signal, {sequence_number(0),
                                                                                                     steady_signal(0x01)}))}))}},
      // A SIGNAL whose sequence number skips two.
      {125500000, &b, an, A::data, {primitive(v5ua_message(msg_class::boundary_primitives, 2,
                                                         {interface_id(1, 16), pstn_link,
                                                          protocol_data(pstn_message(7, l3::signal, {sequence_number(3),
                                                                                                     steady_signal(0x05)}))}))}},
      // An allocation the access network rejects: the user port is blocked.
      {126000000, &b, le, A::data, {primitive(v5ua_message(msg_class::boundary_primitives, 1,
                                                         {interface_id(1, 16), bcc_link,
                                                          protocol_data(layer3(0x00, 0x28, l3::allocation,
                                                                               {pstn_user_port(7), v5_time_slot(1, 9)}))}))}},
      {126001000, &b, an, A::data, {primitive(v5ua_message(msg_class::boundary_primitives, 2,
                                                         {interface_id(1, 16), bcc_link,
                                                          protocol_data(layer3(0x00, 0x28, 0x22, {element(0x44, {0x06})}))}))}},
      // A PORT CONTROL nobody acknowledges, and an ESTABLISH still open when the capture ends.
      {127000000, &b, le, A::data, {primitive(v5ua_message(msg_class::boundary_primitives, 1,
                                                         {interface_id(1, 16), control_link,
                                                          protocol_data(pstn_message(9, l3::port_control,
                                                                                     {control_function_element(0x11)}))}))}},
      {140000000, &b, le, A::data, {primitive(v5ua_message(msg_class::boundary_primitives, 1,
                                                         {interface_id(1, 16), pstn_link,
                                                          protocol_data(pstn_message(9, l3::establish))}))}},
  };
}

// Replaces a file that already exists. The size is given apart from the data because the capture
// holds zero bytes, which would end a C string early.
bool write_file(const std::string &path, const void *data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // If the file did not open, the stream is already in a failed state: this write does nothing and
  // the result below is false, so no separate check of the opening is needed.
  out.write(static_cast<const char *>(data), std::streamsize(size));
  return bool(out);
}

}  // namespace

int main(int argc, char **argv) {
  // Both paths are required. The exit status is 2 for wrong usage, 1 when a file cannot be written
  // and 0 on success.
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " CAPTURE.pcapng EXPECTED\n";
    return 2;
  }
  // Hosts hold the MAC address, the IP address and the next IPv4 identification. That counter
  // belongs to the host and not to an association: le_host serves both a and b, so their frames
  // from the local exchange draw on one sequence starting at 0x1000.
  Host le_host{{0x02, 0x00, 0x5E, 0x00, 0x00, 0x01}, {192, 168, 50, 1}, 0x1000};
  Host an_host{{0x02, 0x00, 0x5E, 0x00, 0x00, 0x02}, {192, 168, 50, 2}, 0x2000};
  Host second_an_host{{0x02, 0x00, 0x5E, 0x00, 0x00, 0x03}, {192, 168, 50, 3}, 0x3000};
  // The access network's end comes first, then the local exchange's, each with its host, port, own
  // verification tag and first TSN. The first DATA chunk from the access network thus carries TSN
  // 5000 and the one from the exchange 1000. Stream sequence numbers start at zero, and the last
  // member is filled by the first heartbeat.
  Association a{{&an_host, 10001, 0x5E6F7081, 5000, {}}, {&le_host, 10001, 0x1A2B3C4D, 1000, {}},
                text("AN-1 cookie 0001"), {}};
  // Ports, tags and first TSNs all differ from those of a, so the two associations stay distinct
  // although one host takes part in both.
  Association b{{&second_an_host, 2905, 0x0BADCAFE, 70000, {}}, {&le_host, 40000, 0x600DF00D, 9000, {}},
                text("AN-2 cookie 0002"), {}};

  // The steps point to a and b, and the ends of a and b point to the hosts above, so these objects
  // must stay in place until the last step has been played.
  std::vector<Step> steps = session_steps(a, b);
  // Frames are numbered and TSNs given out in the order of play, so the steps must be in time
  // order first. A stable sort keeps steps with equal times in the order of the table, which
  // leaves the frame numbers well defined.
  std::stable_sort(steps.begin(), steps.end(), [](const Step &x, const Step &y) { return x.at_us < y.at_us; });
  Session session(capture_start, v5ua_ppi);
  // Each step changes the association it points to, such as its next TSN and the SACK it owes.
  // Playing the list a second time would therefore continue the associations and not repeat them.
  for (const auto &step : steps) session.play(step);

  cw::CaptureOptions options;
  // Session gives frames time stamps with digits below a microsecond, which microsecond resolution
  // could not hold.
  options.nanosecond = true;
  const Bytes file = cw::pcapng_file(cw::link_type::ethernet, session.frames(), options);
  std::string expected;
  // Frame numbers count from 1. Bundled messages give several lines with the same number: the
  // eighth frame carries two messages, so two lines start with 8. Frames without a V5UA message,
  // such as the four of the handshake, have no line.
  for (const auto &e : session.expected()) expected += std::to_string(e.frame) + "\t" + e.info + "\n";
  // The capture is written first, and if that fails the second file is not attempted. If only the
  // second fails, the new capture stays on disk. The error text names both paths because the
  // condition does not tell which one it was.
  if (!write_file(argv[1], file.data(), file.size()) || !write_file(argv[2], expected.data(), expected.size())) {
    std::cerr << argv[0] << ": cannot write " << argv[1] << " or " << argv[2] << "\n";
    return 1;
  }
  // The two counts need not agree: a handshake frame has no message, a bundle has several, and a
  // fragmented message takes three frames.
  std::cout << argv[1] << ": " << session.frames().size() << " frames, " << file.size() << " bytes; "
            << session.expected().size() << " V5UA messages\n";
  return 0;
}
