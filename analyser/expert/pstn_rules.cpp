// PSTN: path set-up and clearing, SIGNAL sequence numbers, status enquiries
// and causes. A port's path state is unknown until its first ESTABLISH,
// ESTABLISH ACK, DISCONNECT or DISCONNECT COMPLETE.
#include "state.h"

namespace expert {
namespace {

namespace l3 {
constexpr uint32_t establish = 0x00, establish_ack = 0x01, signal = 0x02, disconnect = 0x08,
                   disconnect_complete = 0x09, status_enquiry = 0x0C, status = 0x0D;
}

// Directions are 0 and 1, so this turns one into the other; the sequence arrays in signal() rely
// on the same range.
uint8_t other(uint8_t direction) { return uint8_t(1 - direction); }

void establish(Context &c, const MessageFacts &m, const Key &port, PortState &s) {
  if (s.blocking == PortState::Blocking::blocked)
    c.report(Code::pstn_establish_on_blocked_port, Protocol::pstn, port, {uint32_t(s.blocked_frame)});
  // Requests are keyed by direction, so both sides' ESTABLISH can be open at once, and the peer's
  // is looked up here. This must come before open_request, which may erase the entry o points to
  // when the table passes its limit.
  if (const Open *o = c.pending.find(table_key(port, pstn_establish, other(m.direction))))
    c.report(Code::pstn_establish_collision, Protocol::pstn, port, {uint32_t(o->unanswered.frame)});
  c.open_request(table_key(port, pstn_establish, m.direction), Code::pstn_establish_unanswered,
                 Protocol::pstn, port, RequestKind::layer3, l3::establish);
}

void signal(Context &c, const MessageFacts &m, const Key &port, PortState &s) {
  // An unknown path is let through, since its set-up may lie before the first frame seen.
  if (s.path == PortState::Path::closed)
    c.report(Code::pstn_signal_without_path, Protocol::pstn, port, {uint32_t(s.closed_frame)});
  if (!m.pstn_sequence) return;
  const uint8_t d = m.direction;
  const uint8_t number = uint8_t(m.pstn_sequence.v & 0x7F);
  if (s.sequence_valid[d]) {
    // Numbers wrap at 128: after 127 the next expected is 0. The received number is stored even on
    // a mismatch, so after 5 a jump to 8 gives one finding and 9 is then in order.
    const uint8_t expected = uint8_t((s.last_sequence[d] + 1) % 128);
    if (number != expected)
      c.report(Code::pstn_sequence_error, Protocol::pstn, port, {expected, number});
  }
  s.sequence_valid[d] = true;
  s.last_sequence[d] = number;
}

}  // namespace

void pstn_rules(Context &c, const MessageFacts &m) {
  const Key port = address_key(m);
  PortState &s = c.ports.get(table_key(port, port_state));
  const uint32_t type = m.l3_type.v;
  // Bit 7 is masked off: 0x83 counts as cause 3, and 0x80 as cause 0, which is not reported.
  if ((type == l3::status || type == l3::disconnect) && m.cause_type && (m.cause_type.v & 0x7F) != 0)
    c.report(Code::pstn_cause, Protocol::pstn, port, {type, m.cause_type.v & 0x7F});
  switch (type) {
    case l3::establish:
      establish(c, m, port, s);
      break;
    case l3::establish_ack:
      // Either side's ESTABLISH is settled, a collision's loser too.
      c.pending.answer(table_key(port, pstn_establish, other(m.direction)));
      c.pending.answer(table_key(port, pstn_establish, m.direction));
      s.path = PortState::Path::open;
      // The first SIGNAL of either direction on the new path may carry any number.
      s.sequence_valid[0] = s.sequence_valid[1] = false;
      break;
    case l3::signal:
      signal(c, m, port, s);
      break;
    case l3::disconnect:
      // A DISCONNECT from either side ends a set-up still waiting, which would otherwise time out
      // as unanswered.
      c.pending.answer(table_key(port, pstn_establish, 0));
      c.pending.answer(table_key(port, pstn_establish, 1));
      c.open_request(table_key(port, pstn_disconnect, m.direction), Code::pstn_disconnect_unanswered,
                     Protocol::pstn, port, RequestKind::layer3, l3::disconnect);
      // An open path stays open until DISCONNECT COMPLETE, so a SIGNAL in between is not reported
      // as lacking a path; a closed one stays closed.
      if (s.path == PortState::Path::unknown) s.path = PortState::Path::open;
      break;
    case l3::disconnect_complete:
      c.pending.answer(table_key(port, pstn_disconnect, other(m.direction)));
      s.path = PortState::Path::closed;
      s.closed_frame = c.frame->number;
      break;
    case l3::status_enquiry:
      c.open_request(table_key(port, pstn_status, m.direction), Code::pstn_status_unanswered,
                     Protocol::pstn, port, RequestKind::layer3, l3::status_enquiry);
      break;
    case l3::status:
      c.pending.answer(table_key(port, pstn_status, other(m.direction)));
      break;
    default: break;
  }
}

}  // namespace expert
