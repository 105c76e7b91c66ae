/*
 * Builds the per-port and per-call tables as messages arrive and turns them into rows on request.
 * A port's counters are updated in place under its association, protocol and address. Path
 * sessions and calls stay in memory while open; the message that ends one packs it into a spool
 * record and removes it from the open map. Each row maker passes one callback over the spooled
 * records and then over the open entries, so both kinds get the same formatting. Writer and reader
 * share no field tags, so the order and width of the fields must be the same on both sides.
 */
#include "tables.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "expert.h"
#include "layer3.h"
#include "registry.h"
#include "time_text.h"

namespace expert {
namespace {


// Returns 0xFF for ISDN and for types outside layer 3, and PortsTable::message makes no row for
// these.
uint8_t protocol_of(uint32_t l3_type) {
  switch (v5ua_view::layer3_protocol_of(l3_type)) {
    case v5ua_view::Layer3Protocol::pstn: return uint8_t(Protocol::pstn);
    case v5ua_view::Layer3Protocol::control: return uint8_t(Protocol::control);
    case v5ua_view::Layer3Protocol::protection: return uint8_t(Protocol::protection);
    case v5ua_view::Layer3Protocol::bcc: return uint8_t(Protocol::bcc);
    case v5ua_view::Layer3Protocol::link_control: return uint8_t(Protocol::link_control);
    case v5ua_view::Layer3Protocol::isdn:
    case v5ua_view::Layer3Protocol::none: break;
  }
  return 0xFF;
}

// Clamps before narrowing, so an end earlier than its start gives "0.000 s". Milliseconds are cut,
// not rounded: 29'001'999'999 ns gives 29 and 29001 % 1000 = 1, so "29.001 s".
std::string duration_text(TimeNs wide) {
  const int64_t ns = int64_t(std::clamp<TimeNs>(wide, 0, INT64_MAX));
  return text_printf("%lld.%03lld s", (long long)(ns / 1'000'000'000), (long long)(ns / 1'000'000 % 1000));
}

// Completed sessions and calls as the bytes of a spool's record: numbers as
// they are in memory (the file is read back by the run that wrote it), then
// the lists and texts, each after its length.
class RecordWriter {
 public:
  // Clears the target, so one scratch string serves record after record. The string must outlive
  // the writer.
  explicit RecordWriter(std::string &out) : out_(out) { out_.clear(); }
  // The argument's own type sets how many bytes are written. Changing a stored field's type
  // therefore means changing the matching number<T>() in the reader too.
  template <class T>
  RecordWriter &number(T v) {
    out_.append(reinterpret_cast<const char *>(&v), sizeof v);
    return *this;
  }
  RecordWriter &bytes(std::string_view v) {
    number(uint32_t(v.size()));
    out_.append(v);
    return *this;
  }

 private:
  std::string &out_;
};

// Reads what RecordWriter wrote; the spool hands back each record whole.
class RecordReader {
 public:
  explicit RecordReader(std::string_view in) : in_(in) {}
  // Copies with memcpy because a field may start at an unaligned offset. If the record is too
  // short, the bytes not found stay zero.
  template <class T>
  T number() {
    T v{};
    std::memcpy(&v, in_.data(), std::min(sizeof v, in_.size()));
    in_.remove_prefix(std::min(sizeof v, in_.size()));
    return v;
  }
  // number() takes the length off in_ before substr runs, so the view starts just after the
  // length; substr also cuts a length that exceeds what is left. The view points into the record
  // and is good only as long as the record's bytes are.
  std::string_view bytes() {
    const std::string_view v = in_.substr(0, number<uint32_t>());
    in_.remove_prefix(v.size());
    return v;
  }

 private:
  std::string_view in_;
};

// A value the registry has no text for is shown in hex, 5 as "0x05".
std::string value_text(const char *field, uint32_t value) {
  const model::Registry &reg = model::registry();
  if (const auto text = reg.value_text(reg.find_field(field), value)) return std::string(*text);
  return text_printf("0x%02x", value);
}

}  // namespace

// ---- -z v5ua,ports ----------------------------------------------------------

void PortsTable::message(const MessageFacts &m, const FrameMessages &frame) {
  if (!m.has_layer3()) return;
  const uint8_t protocol = protocol_of(m.l3_type.v);
  if (protocol == 0xFF) return;
  const uint32_t address = m.l3_address();
  Row &r = rows_[{m.association, protocol, address}];
  ++r.messages;
  // Set before `first`, which copies it when this is the row's first message. A row made earlier
  // by finding() still has first.frame 0 and is filled here too.
  r.last = {frame.number, frame.seconds, frame.nanoseconds};
  if (!r.first.frame) r.first = r.last;
  const uint32_t t = m.l3_type.v;
  // The path state follows the latest of these types, whatever the state before. The sequence
  // 0x00, 0x01, 0x08, 0x09 ends in null with opened and closed both 1.
  if (protocol == uint8_t(Protocol::pstn)) {
    if (t == 0x00) r.path = Path::initiated;
    if (t == 0x01) r.path = Path::active, ++r.opened;
    if (t == 0x08) r.path = Path::disconnect_requested;
    if (t == 0x09) r.path = Path::null, ++r.closed;
  }
  if (protocol == uint8_t(Protocol::bcc) && t == 0x21) ++r.allocations;
  if (protocol == uint8_t(Protocol::control) && t == 0x10 && m.control_function_element) {
    // The mask drops the top bit, so 0x93 and 0x13 both count as 0x13. Function elements other
    // than the two below leave the blocking state as it was.
    const uint32_t f = m.control_function_element.v & 0x7F;
    if (f == 0x13) blocked_[{m.association, address}] = 1;
    if (f == 0x11) blocked_[{m.association, address}] = 2;
  }
}

void PortsTable::finding(const Finding &f) {
  // Findings on whole associations, links or calls have no port to be counted under. One with an
  // address makes the row if needed, so a row can have findings and no messages.
  if (f.key.kind != KeyKind::address) return;
  Row &r = rows_[{f.key.association, uint8_t(f.protocol), f.key.b}];
  ++r.findings[std::size_t(f.severity())];
}

void PortsTable::for_each_row(const std::function<void(const PortRow &)> &row) const {
  // Indexed by the Path enum, so the texts must stay in its order.
  static const char *const paths[] = {"unknown", "null", "path initiated", "path active",
                                      "disconnect requested"};
  for (const auto &[key, r] : rows_) {
    const auto &[association, protocol, address] = key;
    PortRow out{association, Protocol(protocol), address, r.messages, r.opened, r.closed, r.allocations,
                nullptr, nullptr, {r.findings[0], r.findings[1], r.findings[2]}, r.first, r.last};
    if (protocol == uint8_t(Protocol::pstn)) out.state = paths[std::size_t(r.path)];
    // Blocking is kept without the protocol, so what a Control message sets also shows in the PSTN
    // row of the same address. Looked up with find, since this must not add entries.
    if (protocol == uint8_t(Protocol::pstn) || protocol == uint8_t(Protocol::control)) {
      auto it = blocked_.find({association, address});
      const uint8_t b = it == blocked_.end() ? 0 : it->second;
      out.blocked = b == 0 ? "unknown" : b == 1 ? "yes" : "no";
    }
    row(out);
  }
}

// ---- -z v5ua,calls ----------------------------------------------------------

void CallsTable::message(const MessageFacts &m, const FrameMessages &frame, int32_t message_index) {
  const Moment now{frame.number, time_ns(frame.seconds, frame.nanoseconds)};
  // The type stays 0 here; pstn() or isdn() fills it in when this message opens an entry.
  FirstSeen seen{{frame.number, frame.seconds, frame.nanoseconds}, message_index, 0};
  if (m.has_layer3() && m.l3_type.v <= 0x0E) pstn(m, now, seen);
  if (m.q931.present && m.q931.call_reference && m.q931.message_type) isdn(m, now, seen);
}

// Dates the finding at the entry's first message, not at the one that pushed it out, so it can
// point to an earlier frame than the current one.
void CallsTable::dropped(Protocol protocol, const Key &key, const FirstSeen &first) {
  Finding f;
  f.frame = first.at.frame;
  f.message_index = first.message_index;
  f.seconds = first.at.seconds;
  f.nanoseconds = first.at.nanoseconds;
  f.code = Code::open_limit_dropped;
  f.protocol = protocol;
  f.key = key;
  f.args[0] = uint32_t(protocol == Protocol::isdn ? RequestKind::q931 : RequestKind::layer3);
  f.args[1] = first.type;
  f.args[2] = uint32_t(max_open_);
  f.args[3] = uint32_t(Code::count);  // no request: a path session or call of the table
  sink_.add(f);
}

void CallsTable::pstn(const MessageFacts &m, const Moment &now, const FirstSeen &seen) {
  const std::pair<uint32_t, uint32_t> key{m.association, m.l3_address()};
  const uint32_t t = m.l3_type.v;
  PathSession *open = open_paths_.find(key);
  if (!open) {
    if (t != 0x00 && t != 0x01) return;  // a session starts at ESTABLISH (or its ACK)
    PathSession s;
    s.association = m.association;
    s.port = m.l3_address();
    s.start = now;
    s.first = seen;
    s.first.type = t;
    // When the map is full, the callback runs on the oldest session just before that is erased, so
    // it must not keep the reference. The address of the new entry stays good while others come
    // and go, as map nodes don't move.
    open = &open_paths_.open(key, std::move(s), [this](const PathSession &old) {
      Key k;
      k.kind = KeyKind::address;
      k.association = old.association;
      k.b = old.port;
      dropped(Protocol::pstn, k, old.first);
    });
  }
  PathSession &s = *open;
  // Signals past the 32nd are ignored, which bounds the size of a session that stays open for
  // long.
  if (m.steady_signal && s.signals.size() < 32) s.signals.push_back(uint8_t(m.steady_signal.v));
  if (t == 0x09) {
    s.end = now;
    // The order here is the one each_path reads. `first` is left out, as it only serves the note
    // for a dropped open session.
    RecordWriter(scratch_)
        .number(s.association)
        .number(s.port)
        .number(s.start.frame)
        .number(s.start.ns)
        .number(s.end.frame)
        .number(s.end.ns)
        .bytes({reinterpret_cast<const char *>(s.signals.data()), s.signals.size()});
    // Must come before close(), which destroys the entry that `s` refers to.
    paths_.add(scratch_);
    open_paths_.close(key);
  }
}

void CallsTable::isdn(const MessageFacts &m, const Moment &now, const FirstSeen &seen) {
  const std::tuple<uint32_t, uint32_t, uint32_t> key{m.association, m.efa.v, m.q931.call_reference.v};
  const uint32_t t = m.q931.message_type.v;
  Call *open = open_calls_.find(key);
  if (!open) {
    // Any message type opens a call, unlike a path session. A lone 0x5A thus opens and completes
    // one at once, with an end frame but start frame 0, so its duration stays empty.
    Call c;
    c.association = m.association;
    c.efa = m.efa.v;
    c.reference = m.q931.call_reference.v;
    if (t == 0x05) c.start = now;  // else the capture began within the call
    c.first = seen;
    c.first.type = t;
    open = &open_calls_.open(key, std::move(c), [this](const Call &old) {
      Key k;
      k.kind = KeyKind::call;
      k.association = old.association;
      k.b = old.efa;
      k.c = old.reference;
      dropped(Protocol::isdn, k, old.first);
    });
  }
  Call &c = *open;
  // The first digits and the first cause win; later messages only fill what is still missing.
  // has_cause tells a cause of 0 from none.
  if (c.called.empty()) c.called = m.q931.called_digits;
  if (c.calling.empty()) c.calling = m.q931.calling_digits;
  if (m.q931.cause && !c.has_cause) c.cause = m.q931.cause.v, c.has_cause = true;
  if (t == 0x5A) {
    c.end = now;
    // each_call reads the fields in this order. has_cause is written as one byte to match its
    // number<uint8_t>().
    RecordWriter(scratch_)
        .number(c.association)
        .number(c.efa)
        .number(c.reference)
        .number(c.start.frame)
        .number(c.start.ns)
        .number(c.end.frame)
        .number(c.end.ns)
        .number(c.cause)
        .number(uint8_t(c.has_cause))
        .bytes(c.called)
        .bytes(c.calling);
    calls_.add(scratch_);
    open_calls_.close(key);
  }
}

void CallsTable::each_path(const std::function<void(const PathSession &)> &each) const {
  RecordSpool::Reader reader(paths_);
  // Reused for each record, so a callback must copy what it wants to keep. All stored fields are
  // overwritten each time; `first` keeps its defaults.
  PathSession p;
  for (std::string_view record; reader.next(record);) {
    RecordReader r(record);
    p.association = r.number<uint32_t>();
    p.port = r.number<uint32_t>();
    p.start.frame = r.number<uint64_t>();
    p.start.ns = r.number<TimeNs>();
    p.end.frame = r.number<uint64_t>();
    p.end.ns = r.number<TimeNs>();
    const std::string_view signals = r.bytes();
    p.signals.assign(signals.begin(), signals.end());
    each(p);
  }
  open_paths_.for_each(each);
}

void CallsTable::each_call(const std::function<void(const Call &)> &each) const {
  RecordSpool::Reader reader(calls_);
  Call c;
  for (std::string_view record; reader.next(record);) {
    RecordReader r(record);
    // These types must match the widths isdn() wrote, or every later field of the record shifts.
    c.association = r.number<uint32_t>();
    c.efa = r.number<uint32_t>();
    c.reference = r.number<uint32_t>();
    c.start.frame = r.number<uint64_t>();
    c.start.ns = r.number<TimeNs>();
    c.end.frame = r.number<uint64_t>();
    c.end.ns = r.number<TimeNs>();
    c.cause = r.number<uint32_t>();
    c.has_cause = r.number<uint8_t>() != 0;
    c.called = r.bytes();
    c.calling = r.bytes();
    each(c);
  }
  open_calls_.for_each(each);
}

void CallsTable::for_each_path_session(const std::function<void(const PathSessionRow &)> &row) const {
  auto emit = [&](const PathSession &p) {
    PathSessionRow r{p.association, p.port, p.start.frame, p.end.frame, {}, {}};
    // Frame 0 means not seen, so a session still open gets no duration.
    if (p.start.frame && p.end.frame) r.duration = duration_text(p.end.ns - p.start.ns);
    for (uint8_t s : p.signals)
      r.signals += (r.signals.empty() ? "" : ", ") + value_text("v5ua.l3_steady_signal", s);
    row(r);
  };
  each_path(emit);
}

void CallsTable::for_each_isdn_call(const std::function<void(const IsdnCallRow &)> &row) const {
  auto emit = [&](const Call &c) {
    IsdnCallRow r{c.association, c.efa, c.reference, c.start.frame, c.end.frame, {}, c.called, c.calling, {}};
    if (c.start.frame && c.end.frame) r.duration = duration_text(c.end.ns - c.start.ns);
    // With no text in the registry, cause 16 reads "0x10 (16)".
    if (c.has_cause) r.cause = value_text("q931.cause_value", c.cause) + text_printf(" (%u)", c.cause);
    row(r);
  };
  each_call(emit);
}

void CallsTable::rows(const Names &names, const std::function<void(const CallRow &)> &row) const {
  // Gives 0.0 when either end is unseen, so the frames, not the seconds, tell whether the length
  // is known.
  auto seconds = [](const Moment &a, const Moment &b) {
    return a.frame && b.frame ? double(b.ns - a.ns) / 1e9 : 0.0;
  };
  auto emit_path = [&](const PathSession &p) {
    CallRow r{"PSTN path", names.association(p.association) + " port " + std::to_string(p.port),
              p.start.frame, p.end.frame, seconds(p.start, p.end), {}, {}, {}, {}};
    for (uint8_t s : p.signals)
      r.detail += (r.detail.empty() ? "" : ", ") + value_text("v5ua.l3_steady_signal", s);
    r.port = p.port;
    row(r);
  };
  each_path(emit_path);
  auto emit_call = [&](const Call &c) {
    CallRow r{"ISDN call",
              names.association(c.association) + text_printf(" efa %u cref %u", c.efa, c.reference),
              c.start.frame, c.end.frame, seconds(c.start, c.end), {}, {}, {}, {}};
    r.efa = c.efa;
    r.call_ref = c.reference;
    // A missing number is shown as "-", for example "called 123, calling -".
    r.detail = "called " + (c.called.empty() ? std::string("-") : c.called) + ", calling " +
               (c.calling.empty() ? std::string("-") : c.calling);
    if (c.has_cause) r.detail += ", cause " + value_text("q931.cause_value", c.cause) + text_printf(" (%u)", c.cause);
    row(r);
  };
  each_call(emit_call);
}

void Expert::for_each_call_row(const std::function<void(const CallRow &)> &row) const {
  // Without a calls table there are no rows, and the callback isn't run.
  if (calls_) calls_->rows(names_, row);
}

}  // namespace expert
