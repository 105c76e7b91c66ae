/*
 * Groups decoded messages into dialogs, one per call, port path, process or association, and keeps
 * their state within fixed limits. For each message add_frame builds a MessageRef, lets dialog_key
 * choose the dialog and dialog_for find or create it, then looks the message up in the step tables
 * to set the state. It also notes which dialogs a frame touched, and add_finding uses those notes
 * to place a finding, so a frame must be added before its findings and frames must come in
 * ascending order. The filter methods keep each message's matched flag and its dialog's count in
 * step.
 */
#include "dialogs.h"

#include <algorithm>

#include "layer3.h"

namespace tui {
namespace {

// What a message makes of its dialog's state: its text, and whether the
// dialog is then closed (nothing more is expected of it).
struct StateStep {
  DialogKind kind;
  uint8_t name_kind;  // expert::RequestKind
  // Compared with MessageRef::name, so a V5UA row holds class and type together: class 3, type 1
  // is 0x301.
  uint32_t value;
  const char *state;
  // False also reopens: a setup (0x05) that reaches a call already released (0x5A) makes the same
  // dialog open again.
  bool closed;
};

constexpr uint8_t V5UA = uint8_t(expert::RequestKind::v5ua);
constexpr uint8_t L3 = uint8_t(expert::RequestKind::layer3);
constexpr uint8_t Q931 = uint8_t(expert::RequestKind::q931);

// A message without a row for its dialog's kind changes neither the state nor whether the dialog
// is closed.
constexpr StateStep state_steps[] = {
    {DialogKind::pstn_path, L3, 0x00, "establishing", false},
    {DialogKind::pstn_path, L3, 0x01, "established", false},
    {DialogKind::pstn_path, L3, 0x08, "disconnecting", false},
    {DialogKind::pstn_path, L3, 0x09, "released", true},
    {DialogKind::control, L3, 0x10, "requested", false},
    {DialogKind::control, L3, 0x11, "acknowledged", true},
    {DialogKind::control, L3, 0x12, "requested", false},
    {DialogKind::control, L3, 0x13, "acknowledged", true},
    {DialogKind::protection, L3, 0x18, "requested", false},
    {DialogKind::protection, L3, 0x19, "switching", false},
    {DialogKind::protection, L3, 0x1A, "switching", false},
    {DialogKind::protection, L3, 0x1B, "switched", true},
    {DialogKind::protection, L3, 0x1C, "rejected", true},
    {DialogKind::protection, L3, 0x1D, "protocol error", true},
    {DialogKind::protection, L3, 0x1E, "resetting", false},
    {DialogKind::protection, L3, 0x1F, "reset", true},
    {DialogKind::bcc_process, L3, 0x20, "allocating", false},
    {DialogKind::bcc_process, L3, 0x21, "allocated", false},
    {DialogKind::bcc_process, L3, 0x22, "rejected", true},
    {DialogKind::bcc_process, L3, 0x23, "deallocating", false},
    {DialogKind::bcc_process, L3, 0x24, "released", true},
    {DialogKind::bcc_process, L3, 0x25, "dealloc rejected", false},
    {DialogKind::bcc_process, L3, 0x26, "auditing", false},
    {DialogKind::bcc_process, L3, 0x27, "audited", true},
    {DialogKind::bcc_process, L3, 0x28, "AN fault", false},
    {DialogKind::bcc_process, L3, 0x29, "fault acked", true},
    {DialogKind::bcc_process, L3, 0x2A, "protocol error", true},
    {DialogKind::link_control, L3, 0x30, "requested", false},
    {DialogKind::link_control, L3, 0x31, "acknowledged", true},
    {DialogKind::isdn_call, Q931, 0x05, "setup", false},
    {DialogKind::isdn_call, Q931, 0x02, "proceeding", false},
    {DialogKind::isdn_call, Q931, 0x01, "alerting", false},
    {DialogKind::isdn_call, Q931, 0x07, "connected", false},
    {DialogKind::isdn_call, Q931, 0x0F, "established", false},
    {DialogKind::isdn_call, Q931, 0x45, "disconnecting", false},
    {DialogKind::isdn_call, Q931, 0x4D, "releasing", false},
    {DialogKind::isdn_call, Q931, 0x5A, "released", true},
    {DialogKind::management, V5UA, 0x301, "ASP up sent", false},
    {DialogKind::management, V5UA, 0x304, "ASP up", false},
    {DialogKind::management, V5UA, 0x403, "ASP active", false},
    {DialogKind::management, V5UA, 0x404, "ASP inactive", false},
    {DialogKind::management, V5UA, 0x302, "ASP down sent", false},
    {DialogKind::management, V5UA, 0x305, "ASP down", true},
};

// A port's blocking, from the control function element its Port Control
// and the acknowledgement carry.
struct BlockingStep {
  uint32_t l3_type, function;
  const char *state;
};
constexpr BlockingStep blocking_steps[] = {
    {0x10, 0x13, "blocking"}, {0x11, 0x13, "blocked"},   {0x10, 0x11, "unblocking"},
    {0x11, 0x11, "unblocked"}, {0x10, 0x15, "block asked"},
};

// Null when the message has no control function element or the pair is not in the table; the
// caller then keeps the state it has.
const char *blocking_state(const expert::MessageFacts &m) {
  if (!m.control_function_element) return nullptr;
  // The element's top bit is masked off before comparing: 0x93 counts as 0x13, which with type
  // 0x11 gives "blocked".
  for (const BlockingStep &b : blocking_steps)
    if (b.l3_type == m.l3_type.v && b.function == (m.control_function_element.v & 0x7F)) return b.state;
  return nullptr;
}

// The dialog's kind has to match as well as the name, so a message filed under another kind of
// dialog cannot move its state.
const StateStep *state_step(DialogKind kind, const MessageRef &m) {
  for (const StateStep &s : state_steps)
    if (s.kind == kind && s.name_kind == m.name_kind && s.value == m.name) return &s;
  return nullptr;
}

// Must agree with the kinds dialog_key gives to messages: add_finding looks for a dialog of this
// kind in the finding's frame, and a mismatch would leave the finding unplaced.
DialogKind kind_of_protocol(expert::Protocol p) {
  switch (p) {
    case expert::Protocol::v5ua: return DialogKind::management;
    case expert::Protocol::pstn: return DialogKind::pstn_path;
    case expert::Protocol::control: return DialogKind::control;
    case expert::Protocol::bcc: return DialogKind::bcc_process;
    case expert::Protocol::protection: return DialogKind::protection;
    case expert::Protocol::link_control: return DialogKind::link_control;
    case expert::Protocol::isdn: return DialogKind::isdn_call;
  }
  return DialogKind::management;
}

// Drops the serials of dialogs gone (or reopened) from a queue that names
// them lazily, once it is twice as long as the table.
template <class Keep>
void compact(std::deque<uint64_t> &queue, std::size_t limit, Keep keep) {
  // With a limit of 1000, a queue of up to 2016 entries is left alone, so the full scan does not
  // run at each addition.
  if (queue.size() <= 2 * limit + 16) return;
  std::deque<uint64_t> kept;
  for (uint64_t s : queue)
    if (keep(s)) kept.push_back(s);
  queue.swap(kept);
}

}  // namespace

// The names are indexed by the enumerator's value, so their order must follow DialogKind; count
// and anything above it give "?".
const char *kind_name(DialogKind kind) {
  static const char *const names[] = {"PSTN path", "BCC", "ISDN call", "link ctrl",
                                      "protection", "control", "V5UA mgmt"};
  return kind < DialogKind::count ? names[std::size_t(kind)] : "?";
}

std::size_t DialogKeyHash::operator()(const DialogKey &k) const {
  // The small fields take separate high bits of the seed, so equal numbers in dialogs of different
  // kinds start from different hashes.
  uint64_t h = uint64_t(k.kind) << 56 ^ uint64_t(k.interface_is_text) << 48 ^ uint64_t(k.common) << 40;
  for (uint64_t x : {uint64_t(k.association), uint64_t(k.interface), uint64_t(k.a), uint64_t(k.b)})
    h = (h ^ x) * 0x9E3779B97F4A7C15ull, h ^= h >> 29;
  return std::size_t(h);
}

// Decides which messages share a dialog. The fields a kind does not use keep their defaults, so
// messages of one dialog always produce the same key.
DialogKey dialog_key(const expert::MessageFacts &m) {
  DialogKey k;
  k.association = m.association;
  // Tested before layer 3, so a Q.931 message with a call reference belongs to its call. One
  // without a reference goes on to the layer 3 test below.
  if (m.q931.present && m.q931.call_reference) {
    k.kind = DialogKind::isdn_call;
    k.a = m.efa.v;
    k.b = m.q931.call_reference.v;
    return k;
  }
  const v5ua_view::Layer3Group *group = m.has_layer3() ? v5ua_view::layer3_group_of(m.l3_type.v) : nullptr;
  if (!group) return k;  // the association's V5UA management
  k.b = m.l3_address();
  switch (group->protocol) {
    case v5ua_view::Layer3Protocol::pstn:
      k.kind = DialogKind::pstn_path;
      // The integer identifier wins when a message has both. For a text, k.interface holds the
      // text's id in the table, and the flag tells key_text which of the two it is.
      k.interface_is_text = !m.interface_integer && m.interface_text;
      k.interface = k.interface_is_text ? m.interface_text.v : m.interface_integer.v;
      break;
    case v5ua_view::Layer3Protocol::control:
      k.kind = DialogKind::control;
      // Common control addresses the whole interface, not a port.
      k.common = group->address == v5ua_view::Layer3Address::none;
      // The address set above is cleared, so that all common control of an association falls into
      // one dialog.
      if (k.common) k.b = 0;
      break;
    case v5ua_view::Layer3Protocol::protection: k.kind = DialogKind::protection; break;
    case v5ua_view::Layer3Protocol::bcc: k.kind = DialogKind::bcc_process; break;
    case v5ua_view::Layer3Protocol::link_control: k.kind = DialogKind::link_control; break;
    case v5ua_view::Layer3Protocol::isdn:
    // These groups have no dialog kind of their own; with the address cleared, the key equals that
    // of a message without a layer 3 group.
    case v5ua_view::Layer3Protocol::none: k.b = 0; break;
  }
  return k;
}

// A limit of 0 becomes 1, since dialog_for always has to hold the dialog it returns.
DialogTable::DialogTable(std::size_t max_dialogs) : max_dialogs_(std::max<std::size_t>(max_dialogs, 1)) {}

// Ids are positions in associations_: the first name gets 0, the next new one 1, and a known name
// gets its earlier id back.
uint32_t DialogTable::association_id(std::string_view name) {
  // The name of the previous call is answered here, without building a std::string for the map.
  // The size check covers a table that has no names yet.
  if (last_association_ < associations_.size() && associations_[last_association_] == name)
    return last_association_;
  auto [it, fresh] = association_ids_.try_emplace(std::string(name), uint32_t(associations_.size()));
  if (fresh) associations_.emplace_back(name);
  return last_association_ = it->second;
}

// Numbers texts as association_id numbers names, so that a key holds a small integer instead of a
// string.
uint32_t DialogTable::interface_id(const std::string &text) {
  auto [it, fresh] = interface_ids_.try_emplace(text, uint32_t(interface_texts_.size()));
  if (fresh) interface_texts_.push_back(text);
  return it->second;
}

// An id never given out yields an empty string rather than an access past the end.
const std::string &DialogTable::association_name(uint32_t id) const {
  static const std::string none;
  return id < associations_.size() ? associations_[id] : none;
}

const std::string &DialogTable::interface_text(uint32_t id) const {
  static const std::string none;
  return id < interface_texts_.size() ? interface_texts_[id] : none;
}

// Null once the dialog has been dropped. Adding a frame can drop dialogs, so keep the serial
// across such calls and look it up again, not the pointer.
const Dialog *DialogTable::find(uint64_t serial) const {
  auto it = dialogs_.find(serial);
  return it == dialogs_.end() ? nullptr : &it->second;
}

// Makes room for one dialog: the one that closed earliest if there is one, else the one created
// earliest. The queues may still name dialogs that are gone, so each serial is checked against the
// table first.
void DialogTable::drop_one() {
  while (!closed_.empty()) {
    const uint64_t s = closed_.front();
    closed_.pop_front();
    auto it = dialogs_.find(s);
    // A dialog reopened since it was queued is passed over. Losing this entry does no harm, as its
    // next close queues it again.
    if (it == dialogs_.end() || !it->second.closed) continue;
    // The key entry goes first: it points to the dialog, and the key used to find it is stored in
    // the dialog itself.
    by_key_.erase(it->second.key);
    dialogs_.erase(it);
    ++dropped_;
    return;
  }
  // None closed: the oldest open one goes, so that memory stays bounded.
  while (!created_.empty()) {
    const uint64_t s = created_.front();
    created_.pop_front();
    auto it = dialogs_.find(s);
    if (it == dialogs_.end()) continue;
    by_key_.erase(it->second.key);
    dialogs_.erase(it);
    ++dropped_;
    return;
  }
}

// The reference holds until that dialog is dropped, which a later call with a new key may do;
// add_frame therefore fetches it anew for each message.
Dialog &DialogTable::dialog_for(const DialogKey &key) {
  auto found = by_key_.find(key);
  if (found != by_key_.end()) return *found->second;
  // Room is made before the insertion, so the table does not grow past its limit even for a
  // moment.
  if (dialogs_.size() >= max_dialogs_) drop_one();
  const uint64_t serial = next_serial_++;
  created_.push_back(serial);
  compact(created_, max_dialogs_, [this](uint64_t s) { return dialogs_.count(s) != 0; });
  Dialog &d = dialogs_[serial];
  d.serial = serial;
  d.key = key;
  by_key_.emplace(key, &d);  // a map's elements stay where they are
  return d;
}

void DialogTable::add_frame(const expert::FrameMessages &facts) {
  saw_frame(facts.number);
  if (!has_start_) {  // times are shown since the first frame, as the summary lines show them
    has_start_ = true;
    start_seconds_ = facts.seconds;
    start_nanoseconds_ = facts.nanoseconds;
  }
  uint8_t position = 0;
  for (const expert::MessageFacts &m : facts.messages) {
    MessageRef ref;
    ref.frame = facts.number;
    ref.seconds = facts.seconds;
    ref.nanoseconds = facts.nanoseconds;
    // Stops at 255 instead of wrapping to 0: the 256th message of a frame and those after it share
    // that position.
    ref.position = position < 255 ? position++ : position;
    ref.direction = m.direction;
    // The innermost protocol names the message: Q.931 if its type was decoded, then layer 3, then
    // the V5UA class and type.
    if (m.q931.present && m.q931.message_type) {
      ref.name_kind = Q931;
      ref.name = uint16_t(m.q931.message_type.v);
    } else if (m.has_layer3()) {
      ref.name_kind = L3;
      ref.name = uint16_t(m.l3_type.v);
    } else {
      ref.name_kind = V5UA;
      ref.name = uint16_t(m.message_class.v << 8 | (m.message_type.v & 0xFF));
    }
    Dialog &d = dialog_for(dialog_key(m));
    // Looks at the total too, so that the start time is set by the dialog's first message only.
    if (d.messages.empty() && !d.total_messages) {
      d.first_seconds = ref.seconds;
      d.first_nanoseconds = ref.nanoseconds;
    }
    // Past the frames the filter was applied to, a message shows once it
    // is applied again (the view does that as frames come).
    ref.matched = !filtered_ || filter_.matches(ref.frame);
    d.matched += ref.matched;
    // A full list loses its oldest tenth at once, so that the costly shift of the rest is not
    // repeated for each new message. The matched count gives up the messages cut; total_messages
    // still includes them.
    if (d.messages.size() >= Dialog::MAX_MESSAGES) {
      const auto cut = d.messages.begin() + Dialog::MAX_MESSAGES / 10;
      for (auto i = d.messages.begin(); i != cut; ++i) d.matched -= i->matched;
      d.messages.erase(d.messages.begin(), cut);
    }
    d.messages.push_back(ref);
    ++d.total_messages;
    ++messages_;
    if (const StateStep *step = state_step(d.key.kind, ref)) {
      d.state = step->state;
      // Queued only on the change from open to closed, so a repeated release does not add the
      // serial again. The test needs the old flag and so comes before the assignment.
      if (step->closed && !d.closed) closed_.push_back(d.serial);
      d.closed = step->closed;
    }
    // Runs after the general step and replaces only its text: a port's 0x11 with function 0x13
    // reads "blocked" instead of "acknowledged", while the dialog stays closed.
    if (d.key.kind == DialogKind::control && !d.key.common)
      if (const char *blocking = blocking_state(m)) d.state = blocking;
    // Consecutive messages of one dialog in the same frame need a single entry.
    if (frame_index_.empty() || frame_index_.back() != std::pair{facts.number, d.serial})
      frame_index_.emplace_back(facts.number, d.serial);
  }
  while (frame_index_.size() > MAX_FRAME_INDEX) frame_index_.pop_front();
  compact(closed_, max_dialogs_, [this](uint64_t s) {
    auto it = dialogs_.find(s);
    return it != dialogs_.end() && it->second.closed;
  });
  ++version_;
}

// The first dialog in the finding's frame with the matching kind takes it. If the frame has left
// the index, or its dialog was dropped, the finding is not recorded and the version stays the
// same.
void DialogTable::add_finding(const expert::Finding &f) {
  const DialogKind kind = kind_of_protocol(f.protocol);
  // Serial 0 puts the search at the frame's first entry. Only frame numbers decide the result, so
  // the serials within one frame may be in any order.
  auto it = std::lower_bound(frame_index_.begin(), frame_index_.end(), std::pair{f.frame, uint64_t(0)});
  for (; it != frame_index_.end() && it->first == f.frame; ++it) {
    auto d = dialogs_.find(it->second);
    if (d == dialogs_.end() || d->second.key.kind != kind) continue;
    Dialog &dialog = d->second;
    const auto severity = std::size_t(f.severity());
    // Every placed finding is counted, while the list beside it stops growing at MAX_FINDINGS.
    ++dialog.findings[severity];
    if (dialog.finding_list.size() < Dialog::MAX_FINDINGS) dialog.finding_list.push_back(f);
    auto m = std::lower_bound(dialog.messages.begin(), dialog.messages.end(), f.frame,
                              [](const MessageRef &r, uint64_t frame) { return r.frame < frame; });
    // One bit per severity, set on the dialog's first message in that frame. If that message was
    // already cut from the list, the dialog's count alone shows the finding.
    if (m != dialog.messages.end() && m->frame == f.frame) m->findings |= uint8_t(1u << severity);
    ++version_;
    return;
  }
}

// The binary search requires frames in ascending order; first and last bound the range the filter
// was applied to, both included.
bool FilterResult::matches(uint64_t frame) const {
  return frame >= first && frame <= last && std::binary_search(frames.begin(), frames.end(), frame);
}

void DialogTable::set_filter(FilterResult result) {
  filter_ = std::move(result);
  filtered_ = true;
  for (auto &[serial, d] : dialogs_) {
    d.matched = 0;
    for (MessageRef &m : d.messages) {
      // Outside the range the result covers, a message keeps its earlier flag: after a result for
      // frames 100 to 200, one in frame 50 stays as it was. The count is rebuilt from all the
      // flags.
      if (m.frame >= filter_.first && m.frame <= filter_.last) m.matched = filter_.matches(m.frame);
      d.matched += m.matched;
    }
  }
  ++version_;
}

// Everything held matches again, and with filtered_ off add_frame marks new messages as matched
// too.
void DialogTable::clear_filter() {
  filter_ = {};
  filtered_ = false;
  for (auto &[serial, d] : dialogs_) {
    for (MessageRef &m : d.messages) m.matched = true;
    d.matched = uint32_t(d.messages.size());
  }
  ++version_;
}

// Needs the table that numbered the key's interface text, since the key itself holds only the id.
std::string key_text(const DialogKey &k, const DialogTable &table) {
  // The address as every output names it in its protocol: port, ref, link, C-channel.
  auto address = [&k](v5ua_view::Layer3Address a) {
    return std::string(v5ua_view::layer3_address_name(a)) + " " + std::to_string(k.b);
  };
  switch (k.kind) {
    case DialogKind::pstn_path: {
      std::string text = address(v5ua_view::Layer3Address::port);
      if (k.interface_is_text)
        return text + " if \"" + table.interface_text(k.interface) + "\"";
      // The low five bits are shown after the slash and the rest before it: 37 becomes "1/5".
      return text + " if " + std::to_string(k.interface >> 5) + "/" + std::to_string(k.interface & 0x1F);
    }
    case DialogKind::bcc_process: return address(v5ua_view::Layer3Address::bcc_reference);
    case DialogKind::isdn_call: return "efa " + std::to_string(k.a) + " cref " + std::to_string(k.b);
    case DialogKind::link_control: return address(v5ua_view::Layer3Address::link);
    case DialogKind::protection: return address(v5ua_view::Layer3Address::c_channel);
    case DialogKind::control: return k.common ? std::string("common") : address(v5ua_view::Layer3Address::port);
    case DialogKind::management:
    case DialogKind::count: break;
  }
  return "association";
}

std::string message_name(const MessageRef &m) { return expert::request_name(m.name_kind, m.name); }

}  // namespace tui
