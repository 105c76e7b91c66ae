/*
 * Open requests live in a hash map, and a queue of key and serial beside it holds the order they
 * were opened in. Answering touches only the map, so a queue entry counts only while the map still
 * holds its serial; the walks over the queue skip the rest. Context fills in the finding when a
 * request opens, and timeout, overflow or end of capture sends it on, the last two under another
 * code.
 */
#include "state.h"

#include <algorithm>
#include <cstdint>

namespace expert {
namespace {

uint32_t milliseconds(TimeNs ns) {
  // 4'000'000'000 ns gives 4000; a negative span gives 0 and an overlong one UINT32_MAX instead of
  // wrapping.
  return uint32_t(std::clamp<TimeNs>(ns / 1'000'000, 0, UINT32_MAX));
}

}  // namespace

void PendingTable::open(const TableKey &k, Open request) {
  request.serial = next_serial_++;
  auto [it, fresh] = map_.try_emplace(k, request);
  // A repeat adds no queue entry, and the first request's time and serial stand.
  if (!fresh) return;
  order_.emplace_back(k, request.serial);
  if (map_.size() > settings_.max_open) drop_oldest();
}

std::optional<Open> PendingTable::answer(const TableKey &k) {
  auto it = map_.find(k);
  if (it == map_.end()) return std::nullopt;
  Open o = it->second;
  map_.erase(it);
  return o;
}

void PendingTable::drop_oldest() {
  while (!order_.empty()) {
    // A copy, since pop_front destroys the entry while the key is still needed.
    auto [k, serial] = order_.front();
    order_.pop_front();
    auto it = map_.find(k);
    if (it == map_.end() || it->second.serial != serial) continue;
    Finding f = it->second.unanswered;
    // The original code must be saved before f.code is overwritten below.
    f.args[3] = uint32_t(f.code);
    f.args[2] = uint32_t(settings_.max_open);
    f.code = Code::open_limit_dropped;
    sink_.add(f);
    map_.erase(it);
    return;
  }
}

void PendingTable::expire(TimeNs now_ns) {
  while (!order_.empty()) {
    auto [k, serial] = order_.front();
    auto it = map_.find(k);
    if (it == map_.end() || it->second.serial != serial) {
      order_.pop_front();
      continue;
    }
    // Stopping at the first young request relies on queue order being time order. One exactly as
    // old as the timeout still waits.
    if (now_ns - it->second.time_ns <= settings_.timeout_ns) return;
    sink_.add(it->second.unanswered);
    map_.erase(it);
    order_.pop_front();
  }
}

uint64_t PendingTable::oldest_frame() {
  while (!order_.empty()) {
    auto [k, serial] = order_.front();
    auto it = map_.find(k);
    if (it != map_.end() && it->second.serial == serial) return it->second.unanswered.frame;
    order_.pop_front();
  }
  return UINT64_MAX;
}

void PendingTable::finish(TimeNs now_ns) {
  // Requests past the timeout get their own code first; only the younger ones become
  // pending_at_end.
  expire(now_ns);
  for (auto &[k, serial] : order_) {
    auto it = map_.find(k);
    if (it == map_.end() || it->second.serial != serial) continue;
    Finding f = it->second.unanswered;
    f.args[3] = uint32_t(f.code);
    f.args[2] = milliseconds(now_ns - it->second.time_ns);
    f.code = Code::pending_at_end;
    sink_.add(f);
    map_.erase(it);
  }
  order_.clear();
}

void Context::report(Code code, Protocol protocol, const Key &key,
                     std::initializer_list<uint32_t> args) {
  Finding f;
  f.frame = frame->number;
  f.message_index = message_index;
  f.seconds = frame->seconds;
  f.nanoseconds = frame->nanoseconds;
  f.code = code;
  f.protocol = protocol;
  f.key = key;
  std::size_t i = 0;
  // Values beyond the fourth are dropped; those not given stay 0.
  for (uint32_t a : args)
    if (i < std::size(f.args)) f.args[i++] = a;
  sink.add(f);
}

void Context::open_request(const TableKey &k, Code code, Protocol protocol, const Key &key,
                           RequestKind kind, uint32_t what, const MessageFacts *with_slot) {
  Open o;
  Finding &f = o.unanswered;
  f.frame = frame->number;
  f.message_index = message_index;
  f.seconds = frame->seconds;
  f.nanoseconds = frame->nanoseconds;
  f.code = code;
  f.protocol = protocol;
  f.key = key;
  // args[3] stays free for the original code, which drop_oldest and finish put there.
  f.args[0] = uint32_t(kind);
  f.args[1] = what;
  f.args[2] = milliseconds(settings.timeout_ns);
  o.time_ns = now_ns;
  if (with_slot && with_slot->link_id && with_slot->time_slot) {
    o.has_slot = true;
    o.link = with_slot->link_id.v;
    o.slot = with_slot->time_slot.v;
  }
  pending.open(k, o);
}

Key interface_key(const MessageFacts &m) {
  Key k;
  k.kind = KeyKind::interface;
  k.association = m.association;
  if (m.interface_text) {
    k.interface = m.interface_text.v;
    k.interface_is_text = true;
  } else {
    k.interface = m.interface_integer.v;
  }
  return k;
}

Key data_link_key(const MessageFacts &m) {
  Key k = interface_key(m);
  k.kind = KeyKind::data_link;
  k.b = m.efa.v;
  return k;
}

Key address_key(const MessageFacts &m) {
  Key k;
  k.kind = KeyKind::address;
  k.association = m.association;
  k.b = m.l3_address();
  return k;
}

TableKey table_key(const Key &k, uint8_t kind, uint8_t d) {
  TableKey t;
  t.association = k.association;
  // The top bit keeps interned text 5 (0x80000005) apart from integer 5, given numbers below
  // 0x80000000. The key's own kind is not copied: the caller's `kind` separates entries.
  t.a = k.interface | (k.interface_is_text ? 0x80000000u : 0);
  t.b = k.b;
  t.c = k.c;
  t.kind = kind;
  t.d = d;
  return t;
}

}  // namespace expert
