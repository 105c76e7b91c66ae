// The V5UA layer: ASP maintenance, management errors and the boundary
// primitives of the data links.
#include "state.h"

namespace expert {
namespace {

namespace cls {
constexpr uint32_t management = 0, asp_state = 3, asp_traffic = 4, boundary = 9;
}
namespace primitive {
constexpr uint32_t data_request = 1, data_indication = 2, establish_request = 5,
                   establish_confirmation = 6, release_request = 8,
                   release_confirmation = 9, release_indication = 10, link_status_indication = 13;
}

// ASP requests and the ack that answers each (class << 8 | type).
struct AspPair {
  uint32_t request, ack;
};
// 0x301 is class 3, type 1. A request missing here is neither waited for nor answered by
// asp_rules.
constexpr AspPair asp_pairs[] = {
    {0x301, 0x304},  // ASP up
    {0x302, 0x305},  // ASP down
    {0x303, 0x306},  // Heartbeat
    {0x401, 0x403},  // ASP active
    {0x402, 0x404},  // ASP inactive
};

// Sets the association alone, for findings that concern it as a whole and not one link or
// interface.
Key association_key(const MessageFacts &m) {
  Key k;
  k.association = m.association;
  return k;
}

void asp_rules(Context &c, AssociationState &a, const MessageFacts &m, uint32_t id) {
  const Key key = association_key(m);
  for (const AspPair &p : asp_pairs) {
    if (id == p.request) {
      // The request's id goes into the key, so an ASP up and a heartbeat sent the same way wait
      // separately.
      TableKey k = table_key(key, asp_request, m.direction);
      k.b = p.request;
      c.open_request(k, Code::asp_no_ack, Protocol::v5ua, key, RequestKind::v5ua, id);
      a.last_request[m.direction] = k;
    } else if (id == p.ack) {
      // The ack travels against its request, so the direction is flipped: a 0x304 in direction 1
      // answers the 0x301 waiting in direction 0.
      TableKey k = table_key(key, asp_request, uint8_t(1 - m.direction));
      k.b = p.request;
      c.pending.answer(k);
    }
  }
}

// Covers 5 to 10. Data (1, 2) and link status (13) fall outside, so they don't replace the last
// event that the data check relies on.
bool established_family(uint32_t type) {
  return type >= primitive::establish_request && type <= primitive::release_indication;
}

void boundary_rules(Context &c, AssociationState &a, const MessageFacts &m, uint32_t type) {
  const Key link = data_link_key(m);
  switch (type) {
    case primitive::establish_request:
      c.open_request(table_key(link, link_establish, m.direction), Code::link_establish_unconfirmed,
                     Protocol::v5ua, link, RequestKind::v5ua, 0x900 | type);
      a.last_request[m.direction] = table_key(link, link_establish, m.direction);
      break;
    case primitive::establish_confirmation:
      c.pending.answer(table_key(link, link_establish, uint8_t(1 - m.direction)));
      break;
    case primitive::release_request:
      c.open_request(table_key(link, link_release, m.direction), Code::link_release_unconfirmed,
                     Protocol::v5ua, link, RequestKind::v5ua, 0x900 | type);
      a.last_request[m.direction] = table_key(link, link_release, m.direction);
      break;
    case primitive::release_confirmation:
      c.pending.answer(table_key(link, link_release, uint8_t(1 - m.direction)));
      break;
    case primitive::data_request:
    case primitive::data_indication:
      // Reports data only after a release was confirmed or indicated; a release request alone
      // doesn't count, nor does a link with no event seen yet. The finding carries the frame and
      // type of that last event.
      if (const DataLinkState *s = c.data_links.find(table_key(link, data_link_state)))
        if (s->last_event == primitive::release_confirmation ||
            s->last_event == primitive::release_indication)
          c.report(Code::data_on_released_link, Protocol::v5ua, link,
                   {uint32_t(RequestKind::v5ua), 0x900 | type, uint32_t(s->frame), 0x900 | s->last_event});
      break;
    case primitive::link_status_indication: {
      if (!m.link_status) break;
      // Status belongs to the interface, not to the data link, hence the other key.
      const Key iface = interface_key(m);
      const TableKey k = table_key(iface, interface_status);
      // The first status has nothing to compare with and is only stored. The comparison must come
      // before the store below, or no change would ever show.
      if (const uint32_t *last = c.link_status.find(k))
        if (*last != m.link_status.v)
          c.report(Code::link_status_change, Protocol::v5ua, iface, {*last, m.link_status.v});
      c.link_status.get(k) = m.link_status.v;
      break;
    }
    default: break;
  }
  // A new establish replaces an earlier release here, so data that follows it is no longer
  // reported.
  if (established_family(type)) {
    DataLinkState &s = c.data_links.get(table_key(link, data_link_state));
    s.last_event = type;
    s.frame = c.frame->number;
  }
}

}  // namespace

void v5ua_rules(Context &c, const MessageFacts &m) {
  if (!m.message_class || !m.message_type) return;
  const uint32_t klass = m.message_class.v, type = m.message_type.v;
  // Class 3 and type 1 give 0x301, the form used in asp_pairs.
  const uint32_t id = klass << 8 | type;
  const Key key = association_key(m);
  AssociationState &a = c.associations.get(table_key(key, association_state));
  // Only the association's first message decides this. If the capture starts later than the ASP
  // up, boundary messages aren't reported as early, since the ack may have passed before it began.
  if (!a.seen) {
    a.seen = true;
    a.started_with_asp_up = id == 0x301;
  }
  if (id == 0x403) a.active_ack_seen = true;
  if (klass == cls::boundary && a.started_with_asp_up && !a.active_ack_seen)
    c.report(Code::data_before_active, Protocol::v5ua, key, {uint32_t(RequestKind::v5ua), id});

  if (klass == cls::asp_state || klass == cls::asp_traffic) asp_rules(c, a, m, id);
  if (klass == cls::management && type == 0) {
    // An Error is the peer's answer to the request it refuses: the Error
    // finding stands for both, the request is no longer waiting.
    if (std::optional<TableKey> &asked = a.last_request[1 - m.direction]) {
      c.pending.answer(*asked);
      asked.reset();
    }
    // The last argument tells which code is carried: 1 for the draft's, used only when the regular
    // one is absent, and 0 for the regular one.
    if (m.draft_error_code && !m.error_code)
      c.report(Code::v5ua_error, Protocol::v5ua, key, {m.draft_error_code.v, 1});
    else
      c.report(Code::v5ua_error, Protocol::v5ua, key, {m.error_code.v, 0});
  }
  if (klass == cls::boundary) boundary_rules(c, a, m, type);
}

}  // namespace expert
