// An SCTP association pair played out as Ethernet frames: handshakes,
// DATA with per-stream sequence numbers and TSNs, SACKs, heartbeats and
// shutdown; it records the info text of every V5UA message it sends in the
// frame that completes it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "capture_writer.h"

namespace demo {

using capture_writer::Bytes;

struct Host {
  capture_writer::MacAddress mac;
  capture_writer::Ipv4Address ip;
  uint16_t next_ip_id;
};

struct Endpoint {
  Host *host;
  uint16_t port;
  uint32_t own_tag;   // the initiate tag it announced
  uint32_t next_tsn;  // its next TSN to send
  std::map<uint16_t, uint16_t> next_ssn;
  uint32_t received_cumulative_tsn = 0;
  bool owes_sack = false;
};

struct Association {
  Endpoint access_network;    // the signalling gateway side
  Endpoint local_exchange;    // the application server process side
  Bytes cookie;
  Bytes last_heartbeat_info;
};

enum class Direction { le_to_an, an_to_le };

enum class Action {
  init, init_ack, cookie_echo, cookie_ack,
  data,             // every message a DATA chunk of its own, all in one packet
  data_fragmented,  // one message over three DATA chunks in three packets
  sack, heartbeat, heartbeat_ack, shutdown, shutdown_ack, shutdown_complete
};

struct Message {
  uint16_t stream;
  Bytes bytes;
};

struct Step {
  uint32_t at_us;  // from the start of the capture
  Association *association;
  Direction direction;
  Action action;
  std::vector<Message> messages = {};
};

struct ExpectedMessage {
  size_t frame;  // 1-based
  std::string info;
};

class Session {
 public:
  Session(uint64_t start_seconds, uint32_t ppi) : start_seconds_(start_seconds), ppi_(ppi) {}
  void play(const Step &step);
  const std::vector<capture_writer::Frame> &frames() const { return frames_; }
  const std::vector<ExpectedMessage> &expected() const { return expected_; }

 private:
  void send(const Step &step, uint32_t at_us, uint32_t verification_tag, const std::vector<Bytes> &chunks);
  void play_data(const Step &step, Endpoint &sender, Endpoint &receiver);
  void play_fragmented(const Step &step, Endpoint &sender, Endpoint &receiver);
  Bytes take_sack(Endpoint &sender);
  void expect(const Bytes &message);

  uint64_t start_seconds_;
  uint32_t ppi_;
  std::vector<capture_writer::Frame> frames_;
  std::vector<ExpectedMessage> expected_;
};

}  // namespace demo
