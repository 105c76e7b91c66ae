/*
 * Turns scripted steps into time-stamped Ethernet frames that together form consistent SCTP
 * associations. play works out which end sends, builds the chunks for the action and hands them to
 * send, which adds the SCTP, IPv4 and Ethernet layers and appends the frame. The counters live in
 * the endpoints of each association and carry over from step to step, so steps must be played in
 * order, with the handshake first. Steps with data also record the text expected for each message,
 * tied to its frame number.
 */
#include "session.h"

#include <algorithm>
#include <stdexcept>

#include "v5ua_builders.h"

namespace demo {
namespace cw = capture_writer;

namespace {

constexpr uint32_t receive_window = 65536;
constexpr uint16_t stream_count = 16;
constexpr size_t ethernet_mtu = 1500;
constexpr size_t minimum_ethernet_frame = 60;  // without the frame check sequence
// These 48 bytes leave 1500 - 48 = 1452 for the payload of a DATA chunk that travels alone.
constexpr size_t data_chunk_overhead = 20 + 12 + 16;  // IPv4, SCTP common header, DATA header

Bytes ipv4_address_parameter(const cw::Ipv4Address &ip) {
  constexpr uint16_t ipv4_address = 5;
  return cw::sctp_parameter(ipv4_address, Bytes(ip.begin(), ip.end()));
}

}  // namespace

// Clears the debt as it builds the chunk, so the caller must send the result. The sender here is
// the end that acknowledges, with what it has received itself.
Bytes Session::take_sack(Endpoint &sender) {
  sender.owes_sack = false;
  return cw::sack_chunk(sender.received_cumulative_tsn, receive_window);
}

// Call this after send: the count of frames is then the number, from 1, of the frame just added.
void Session::expect(const Bytes &message) {
  expected_.push_back({frames_.size(), expected_info(message)});
}

// The time is a parameter of its own because the pieces of a fragmented message leave later than
// step.at_us.
void Session::send(const Step &step, uint32_t at_us, uint32_t verification_tag,
                   const std::vector<Bytes> &chunks) {
  Association &a = *step.association;
  const bool from_le = step.direction == Direction::le_to_an;
  Endpoint &sender = from_le ? a.local_exchange : a.access_network;
  Endpoint &receiver = from_le ? a.access_network : a.local_exchange;
  cw::Ipv4Header ip_header;
  ip_header.identification = sender.host->next_ip_id++;
  Bytes packet = cw::sctp_packet(sender.port, receiver.port, verification_tag, chunks);
  Bytes frame = cw::ethernet(receiver.host->mac, sender.host->mac, cw::ethertype::ipv4,
                             cw::ipv4(sender.host->ip, receiver.host->ip, cw::ip_protocol::sctp, packet, ip_header));
  // A COOKIE ACK makes 14 + 20 + 12 + 4 = 50 bytes, so ten zeros follow. They come after the IPv4
  // packet is built and are no part of it.
  if (frame.size() < minimum_ethernet_frame) frame.resize(minimum_ethernet_frame, 0);
  // Sub-microsecond digits vary per frame so that nanosecond stamps show.
  const uint32_t nanoseconds = (at_us % 1000000u) * 1000u + uint32_t(frames_.size() * 137u % 1000u);
  frames_.push_back({start_seconds_ + at_us / 1000000u, nanoseconds, std::move(frame)});
}

void Session::play_data(const Step &step, Endpoint &sender, Endpoint &receiver) {
  std::vector<Bytes> chunks;
  // SCTP wants control chunks ahead of DATA chunks in a packet, so the SACK goes first.
  if (sender.owes_sack) chunks.push_back(take_sack(sender));
  for (const auto &m : step.messages) {
    chunks.push_back(cw::data_chunk(sender.next_tsn, m.stream, sender.next_ssn[m.stream]++, ppi_,
                                    cw::data_flag::complete, m.bytes));
    // Delivery is taken as certain: the receiver's acknowledgement point moves as the chunk is
    // built.
    receiver.received_cumulative_tsn = sender.next_tsn++;
  }
  receiver.owes_sack = true;
  send(step, step.at_us, receiver.own_tag, chunks);
  for (const auto &m : step.messages) expect(m.bytes);
}

void Session::play_fragmented(const Step &step, Endpoint &sender, Endpoint &receiver) {
  if (step.messages.size() != 1) throw std::invalid_argument("a fragmented step carries one message");
  const Message &m = step.messages.front();
  const size_t piece = ethernet_mtu - data_chunk_overhead;
  if (m.bytes.size() <= 2 * piece || m.bytes.size() > 3 * piece)
    throw std::invalid_argument("the fragmented message must need exactly three DATA chunks");
  // The three pieces share one stream sequence number but take consecutive TSNs, which is how a
  // receiver knows they belong together.
  const uint16_t ssn = sender.next_ssn[m.stream]++;
  for (size_t i = 0; i < 3; ++i) {
    const size_t from = i * piece, to = std::min(m.bytes.size(), from + piece);
    const uint8_t flags = i == 0 ? cw::data_flag::begin : i == 2 ? cw::data_flag::end : uint8_t(0);
    std::vector<Bytes> chunks;
    if (sender.owes_sack) chunks.push_back(take_sack(sender));
    chunks.push_back(cw::data_chunk(sender.next_tsn, m.stream, ssn, ppi_, flags,
                                    Bytes(m.bytes.begin() + ptrdiff_t(from), m.bytes.begin() + ptrdiff_t(to))));
    receiver.received_cumulative_tsn = sender.next_tsn++;
    send(step, step.at_us + uint32_t(i) * 40u, receiver.own_tag, chunks);
  }
  receiver.owes_sack = true;
  // The message is complete only with its last piece, so the third frame is the one recorded.
  expect(m.bytes);
}

void Session::play(const Step &step) {
  Association &a = *step.association;
  const bool from_le = step.direction == Direction::le_to_an;
  Endpoint &sender = from_le ? a.local_exchange : a.access_network;
  Endpoint &receiver = from_le ? a.access_network : a.local_exchange;
  switch (step.action) {
    case Action::init:
      // An INIT carries verification tag 0, as the peer's tag is not known yet. Later packets
      // carry the receiver's own tag.
      send(step, step.at_us, 0,
           {cw::init_chunk(cw::chunk_type::init, sender.own_tag, receive_window, stream_count, stream_count,
                           sender.next_tsn, ipv4_address_parameter(sender.host->ip))});
      // Nothing has arrived yet, so the point is one before the first TSN: 999 when that is 1000.
      receiver.received_cumulative_tsn = sender.next_tsn - 1;
      break;
    case Action::init_ack: {
      constexpr uint16_t state_cookie = 7;
      send(step, step.at_us, receiver.own_tag,
           {cw::init_chunk(cw::chunk_type::init_ack, sender.own_tag, receive_window, stream_count, stream_count,
                           sender.next_tsn, cw::concat({ipv4_address_parameter(sender.host->ip),
                                                        cw::sctp_parameter(state_cookie, a.cookie)}))});
      receiver.received_cumulative_tsn = sender.next_tsn - 1;
      break;
    }
    case Action::cookie_echo:
      send(step, step.at_us, receiver.own_tag, {cw::sctp_chunk(cw::chunk_type::cookie_echo, 0, a.cookie)});
      break;
    case Action::cookie_ack:
      send(step, step.at_us, receiver.own_tag, {cw::sctp_chunk(cw::chunk_type::cookie_ack, 0, {})});
      break;
    case Action::data:
      play_data(step, sender, receiver);
      break;
    case Action::data_fragmented:
      play_fragmented(step, sender, receiver);
      break;
    case Action::sack:
      send(step, step.at_us, receiver.own_tag, {take_sack(sender)});
      break;
    case Action::heartbeat: {
      // Heartbeat information: the sender's own time stamp and the path's address.
      Bytes info(8);
      // Most significant byte first: 1000000 is 0x000F4240 and gives 00 0F 42 40.
      for (size_t i = 0; i < 4; ++i) info[i] = uint8_t(step.at_us >> (24 - 8 * i));
      std::copy(receiver.host->ip.begin(), receiver.host->ip.end(), info.begin() + 4);
      // The acknowledgement must return these bytes, so its step has to follow this one. Only the
      // latest heartbeat is kept.
      a.last_heartbeat_info = info;
      send(step, step.at_us, receiver.own_tag, {cw::heartbeat_chunk(cw::chunk_type::heartbeat, info)});
      break;
    }
    case Action::heartbeat_ack:
      send(step, step.at_us, receiver.own_tag,
           {cw::heartbeat_chunk(cw::chunk_type::heartbeat_ack, a.last_heartbeat_info)});
      break;
    case Action::shutdown:
      // SHUTDOWN itself carries the cumulative TSN, so an owed SACK is settled by it.
      sender.owes_sack = false;
      send(step, step.at_us, receiver.own_tag, {cw::shutdown_chunk(sender.received_cumulative_tsn)});
      break;
    case Action::shutdown_ack:
      send(step, step.at_us, receiver.own_tag, {cw::sctp_chunk(cw::chunk_type::shutdown_ack, 0, {})});
      break;
    case Action::shutdown_complete:
      send(step, step.at_us, receiver.own_tag, {cw::sctp_chunk(cw::chunk_type::shutdown_complete, 0, {})});
      break;
  }
}

}  // namespace demo
