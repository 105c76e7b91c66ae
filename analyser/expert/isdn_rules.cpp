// ISDN: Q.931 carried on a data link. A SETUP is answered by any message of
// the other side (same call reference, flag inverted); clearing messages
// with a cause other than normal call clearing (16) or "normal, unnamed" (31)
// are noted.
#include "state.h"

namespace expert {
namespace {

namespace q931 {
constexpr uint32_t setup = 0x05, disconnect = 0x45, release = 0x4D, release_complete = 0x5A;
}

}  // namespace

Key call_key(const MessageFacts &m) {
  Key k;
  k.kind = KeyKind::call;
  k.association = m.association;
  k.b = m.efa.v;
  k.c = m.q931.call_reference.v;
  return k;
}

void isdn_rules(Context &c, const MessageFacts &m) {
  const Q931Facts &q = m.q931;
  if (!q.message_type || !q.call_reference) return;
  const Key call = call_key(m);
  const uint8_t flag = uint8_t(q.flag.v ? 1 : 0);
  c.pending.answer(table_key(call, isdn_setup, uint8_t(1 - flag)));
  const uint32_t type = q.message_type.v;
  if (type == q931::setup)
    c.open_request(table_key(call, isdn_setup, flag), Code::isdn_setup_unanswered, Protocol::isdn,
                   call, RequestKind::q931, type);
  if ((type == q931::disconnect || type == q931::release || type == q931::release_complete) &&
      q.cause && q.cause.v != 16 && q.cause.v != 31)
    c.report(Code::isdn_call_failed, Protocol::isdn, call, {type, q.cause.v});
}

}  // namespace expert
