// Link control: LINK CONTROL answered by LINK CONTROL ACK for the same link.
#include "state.h"

namespace expert {

void link_control_rules(Context &c, const MessageFacts &m) {
  constexpr uint32_t link_control = 0x30, link_control_ack = 0x31;
  const Key link = address_key(m);
  if (m.l3_type.v == link_control)
    c.open_request(table_key(link, link_control_request, m.direction), Code::link_control_unanswered,
                   Protocol::link_control, link, RequestKind::layer3, link_control);
  else if (m.l3_type.v == link_control_ack)
    c.pending.answer(table_key(link, link_control_request, uint8_t(1 - m.direction)));
}

}  // namespace expert
