// BCC: allocation and de-allocation of V5 time slots by BCC reference, audits,
// AN faults, rejects and protocol errors. A time slot's state is unknown until
// its first completed allocation or de-allocation.
#include "state.h"

namespace expert {
namespace {

namespace l3 {
constexpr uint32_t allocation = 0x20, allocation_complete = 0x21, allocation_reject = 0x22,
                   de_allocation = 0x23, de_allocation_complete = 0x24, de_allocation_reject = 0x25,
                   audit = 0x26, audit_complete = 0x27, an_fault = 0x28, an_fault_ack = 0x29,
                   protocol_error = 0x2A;
}

// Puts the link in b and the slot in c, the order in which key_text prints them as link/slot.
Key slot_key(uint32_t association, uint32_t link, uint32_t slot) {
  Key k;
  k.kind = KeyKind::time_slot;
  k.association = association;
  k.b = link;
  k.c = slot;
  return k;
}

// Link and slot come from the answered request, not from m, which gives only the association. A
// request that named no slot changes nothing.
void allocation_completed(Context &c, const MessageFacts &m, const Open &request) {
  if (!request.has_slot) return;
  const Key slot = slot_key(m.association, request.link, request.slot);
  SlotState &s = c.slots.get(table_key(slot, slot_state));
  // This test has to come before the two writes below: the finding names the frame stored by the
  // earlier change, which is then replaced.
  if (s.allocated) c.report(Code::bcc_timeslot_in_use, Protocol::bcc, slot, {uint32_t(s.frame)});
  s.allocated = true;
  s.frame = c.frame->number;
}

void deallocation_completed(Context &c, const MessageFacts &m, const Open &request) {
  if (!request.has_slot) return;
  // The slot becomes free whatever was recorded before, and the stored frame is the one a later
  // finding about a free slot names.
  SlotState &s = c.slots.get(table_key(slot_key(m.association, request.link, request.slot), slot_state));
  s.allocated = false;
  s.frame = c.frame->number;
}

void deallocation(Context &c, const MessageFacts &m) {
  if (!m.link_id || !m.time_slot) return;
  const Key slot = slot_key(m.association, m.link_id.v, m.time_slot.v);
  // Uses find, so a slot with no entry is passed over: its state is unknown, which is not the same
  // as free.
  if (const SlotState *s = c.slots.find(table_key(slot, slot_state)))
    if (!s->allocated)
      c.report(Code::bcc_deallocation_of_free_slot, Protocol::bcc, slot, {uint32_t(s->frame)});
}

}  // namespace

void bcc_rules(Context &c, const MessageFacts &m) {
  const Key ref = address_key(m);
  const uint8_t other = uint8_t(1 - m.direction);
  const uint32_t type = m.l3_type.v;
  auto open = [&](uint8_t kind) {
    c.open_request(table_key(ref, kind, m.direction), Code::bcc_unanswered, Protocol::bcc, ref,
                   RequestKind::layer3, type, &m);
  };
  // An answer travels the opposite way to its request, so the lookup uses the other direction. A
  // request opened with direction 0 is answered by a message with direction 1, for which other is
  // 1 - 1 = 0.
  auto answer = [&](uint8_t kind) { return c.pending.answer(table_key(ref, kind, other)); };
  switch (type) {
    case l3::allocation: open(bcc_allocation); break;
    case l3::allocation_complete:
      if (auto request = answer(bcc_allocation)) allocation_completed(c, m, *request);
      break;
    case l3::de_allocation:
      // Only compares the request with the recorded state. The slot is marked free when the
      // completion arrives, so a rejected de-allocation leaves it as it was.
      deallocation(c, m);
      open(bcc_deallocation);
      break;
    case l3::de_allocation_complete:
      if (auto request = answer(bcc_deallocation)) deallocation_completed(c, m, *request);
      break;
    case l3::allocation_reject:
    case l3::de_allocation_reject:
      answer(type == l3::allocation_reject ? bcc_allocation : bcc_deallocation);
      // The last argument tells a missing cause from a cause of 0, since v is 0 in both cases.
      c.report(Code::bcc_rejected, Protocol::bcc, ref,
               {type, m.reject_cause.v & 0x7F, uint32_t(bool(m.reject_cause))});
      break;
    case l3::audit: open(bcc_audit); break;
    case l3::audit_complete: answer(bcc_audit); break;
    case l3::an_fault:
      c.report(Code::bcc_an_fault, Protocol::bcc, ref);
      open(bcc_an_fault);
      break;
    case l3::an_fault_ack: answer(bcc_an_fault); break;
    case l3::protocol_error:
      c.report(Code::bcc_protocol_error, Protocol::bcc, ref,
               {m.bcc_protocol_cause.v & 0x7F, uint32_t(bool(m.bcc_protocol_cause))});
      break;
    default: break;
  }
}

}  // namespace expert
