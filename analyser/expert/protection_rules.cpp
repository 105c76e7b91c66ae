// Protection: switch-overs, rejects, protocol errors and the sequence
// numbers of each direction. Every protection message goes out on both
// protection C-channels with the same number: a repeat of the last number is
// that copy. RESET SN COM and RESET SN ACK restart the numbering.
#include "state.h"

namespace expert {
namespace {

namespace l3 {
constexpr uint32_t switch_over_com = 0x19, os_switch_over_com = 0x1A, switch_over_reject = 0x1C,
                   protocol_error = 0x1D, reset_sn_com = 0x1E, reset_sn_ack = 0x1F;
}

void sequence(Context &c, const MessageFacts &m, const Key &key) {
  if (m.l3_type.v == l3::reset_sn_com || m.l3_type.v == l3::reset_sn_ack) {
    for (uint8_t d : {uint8_t(0), uint8_t(1)})
      if (SequenceState *s = c.protection_sequence.find(table_key(key, protection_direction, d)))
        s->valid = false;
    return;
  }
  if (!m.protection_sequence) return;
  const uint8_t number = uint8_t(m.protection_sequence.v & 0x7F);
  SequenceState &s = c.protection_sequence.get(table_key(key, protection_direction, m.direction));
  if (s.valid && number != s.last) {
    const uint8_t expected = uint8_t((s.last + 1) % 128);
    if (number != expected) {
      Key k = key;
      k.kind = KeyKind::direction;
      k.b = m.direction;
      c.report(Code::protection_sequence_error, Protocol::protection, k, {expected, number, m.l3_type.v});
    }
  }
  s.valid = true;
  s.last = number;
}

}  // namespace

void protection_rules(Context &c, const MessageFacts &m) {
  Key key;
  key.association = m.association;
  sequence(c, m, key);
  switch (m.l3_type.v) {
    case l3::switch_over_com:
    case l3::os_switch_over_com:
      c.report(Code::protection_switch_over, Protocol::protection, key,
               {m.l3_type.v, m.link_id.v, m.time_slot.v, uint32_t(m.link_id && m.time_slot)});
      break;
    case l3::switch_over_reject:
      c.report(Code::protection_switch_over_rejected, Protocol::protection, key);
      break;
    case l3::protocol_error:
      c.report(Code::protection_protocol_error, Protocol::protection, key);
      break;
    default: break;
  }
}

}  // namespace expert
