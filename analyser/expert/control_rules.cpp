// Control: PORT CONTROL and COMMON CONTROL with their acks, and the blocking
// state a PORT CONTROL block or unblock gives a port (the request, not its ack).
#include "state.h"

namespace expert {
namespace {

namespace l3 {
constexpr uint32_t port_control = 0x10, port_control_ack = 0x11, common_control = 0x12,
                   common_control_ack = 0x13;
}
namespace function {
constexpr uint32_t unblock = 0x11, block = 0x13;  // FE201/202, FE203/204
}

}  // namespace

void control_rules(Context &c, const MessageFacts &m) {
  const Key port = address_key(m);
  const uint8_t other = uint8_t(1 - m.direction);
  switch (m.l3_type.v) {
    case l3::port_control: {
      c.open_request(table_key(port, port_control, m.direction), Code::control_unanswered,
                     Protocol::control, port, RequestKind::layer3, l3::port_control);
      if (!m.control_function_element) break;
      const uint32_t f = m.control_function_element.v & 0x7F;
      if (f != function::block && f != function::unblock) break;
      PortState &s = c.ports.get(table_key(port, port_state));
      s.blocking = f == function::block ? PortState::Blocking::blocked : PortState::Blocking::unblocked;
      s.blocked_frame = c.frame->number;
      break;
    }
    case l3::port_control_ack:
      c.pending.answer(table_key(port, port_control, other));
      break;
    case l3::common_control:
      c.open_request(table_key(port, common_control, m.direction), Code::control_unanswered,
                     Protocol::control, port, RequestKind::layer3, l3::common_control);
      break;
    case l3::common_control_ack:
      c.pending.answer(table_key(port, common_control, other));
      break;
    default: break;
  }
}

}  // namespace expert
