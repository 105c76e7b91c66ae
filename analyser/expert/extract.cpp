/*
 * Turns one decoded tree into the plain values the rules run on. The constructor maps field ids to
 * roles once, and extract() then walks the top items in order, remembering the latest addresses
 * and ports until a V5UA item takes them as its association. Addresses and ports therefore have to
 * come before the message they carry. Associations and text interface identifiers become small
 * integer ids that mean something only to the extractor that issued them, and these id tables grow
 * as long as it lives.
 */
#include "extract.h"

#include <iterator>

#include "registry.h"
#include "tree_walk.h"

namespace expert {
namespace {

// What the expert reads below a frame's V5UA messages (the lower layers).
enum Role : uint8_t {
  none, ip_source, ip_destination, sctp_source_port, sctp_destination_port, piece_frame,
};

struct FieldRole {
  const char *name;
  Role role;
};

// Both IP versions share the source and destination roles, so an association is named the same way
// for either. A name the registry lacks matches no id and adds nothing.
constexpr FieldRole transport_roles[] = {
    {"ip.src", ip_source},
    {"ip.dst", ip_destination},
    {"ipv6.src", ip_source},
    {"ipv6.dst", ip_destination},
    {"sctp.srcport", sctp_source_port},
    {"sctp.dstport", sctp_destination_port},
    {"sctp.fragment", piece_frame},
    {"ip.fragment", piece_frame},
    {"ipv6.fragment", piece_frame},
};

// The element values the rules read beside a message's own values, by their
// position in Message::extra.
enum Extra : uint8_t {
  // The order has to match extra_fields entry for entry, because the reader reports an extra value
  // by its position there. Everything up to protection_sequence also has to match by_extra.
  error_code, draft_error_code, pstn_sequence, cause_type, steady_signal,
  control_function_element, link_id, time_slot, reject_cause, bcc_protocol_cause,
  protection_sequence, q931_cause, called_digits, calling_digits, extra_count,
};

constexpr const char *extra_fields[] = {
    "v5ua.error_code",
    "v5ua.draft_error_code",
    "v5ua.l3_pstn_sequence_number",
    "v5ua.l3_cause_type",
    "v5ua.l3_steady_signal",
    "v5ua.l3_control_function_element",
    "v5ua.l3_link_id",
    "v5ua.l3_v5_time_slot",
    "v5ua.l3_reject_cause_type",
    "v5ua.l3_bcc_protocol_cause",
    "v5ua.l3_sequence_number",
    "q931.cause_value",
    "q931.called_number_digits",
    "q931.calling_number_digits",
};
// This compares the counts only; the order of the two lists has to be kept by hand.
static_assert(std::size(extra_fields) == extra_count);

// The result is a view of the node's own bytes, so it is valid only while the packet's tree is. A
// node without bytes gives an empty view.
std::string_view string_value(const host_node *n) {
  if (!n->bytes) return {};
  return {reinterpret_cast<const char *>(n->bytes), std::size_t(n->bytes_length)};
}

// An absent source leaves the target as it was, and a target already set keeps its first value.
void set(Value &to, const std::optional<uint32_t> &from) {
  if (from) to.set(*from);
}

// by_extra covers positions 0 to 10, and the Q.931 values from 11 on are handled by name in
// take_message(). A new element inserted before q931_cause trips this check.
static_assert(protection_sequence == 10 && q931_cause == 11, "by_extra follows Extra");

}  // namespace

Extractor::Extractor()
    : reader_({v5ua_view::Field::msg_class, v5ua_view::Field::msg_type, v5ua_view::Field::link,
               v5ua_view::Field::channel, v5ua_view::Field::text_interface, v5ua_view::Field::efa,
               v5ua_view::Field::link_status, v5ua_view::Field::l3_msg_type,
               v5ua_view::Field::l3_address_high, v5ua_view::Field::l3_address_low,
               v5ua_view::Field::q931, v5ua_view::Field::q931_msg_type, v5ua_view::Field::call_ref,
               v5ua_view::Field::call_ref_flag},
              extra_fields) {
  const model::Registry &reg = model::registry();
  // The table is as long as the registry is now; extract() ignores the ids of fields registered
  // later.
  roles_.assign(reg.size(), none);
  for (const FieldRole &f : transport_roles) {
    // Every field registered under the name (a name may have two descriptors).
    for (std::size_t id = 0; id < reg.size(); ++id)
      if (reg.field(int32_t(id)).filter_name == f.name && roles_[id] == none) {
        roles_[id] = f.role;
        fields_read_.push_back(int32_t(id));
      }
  }
  // The reader's own fields join the list, so that a tree pruned to fields_read() still holds the
  // V5UA values as well as the lower layers.
  fields_read_.insert(fields_read_.end(), reader_.fields_read().begin(), reader_.fields_read().end());
}

uint32_t Extractor::intern(std::vector<std::string> &names,
                           std::unordered_map<std::string, uint32_t> &ids, std::string name) {
  // The new id is the name's position in the vector: the first name gets 0, the second 1. The
  // vector has to grow exactly when the map does, or ids and names drift apart.
  auto [it, fresh] = ids.try_emplace(std::move(name), uint32_t(names.size()));
  // The name was moved into the map, so the copy is taken from the map's key.
  if (fresh) names.push_back(it->first);
  return it->second;
}

namespace {

// MessageFacts members by Value and by extra, for copying what a message
// holds in one loop over what is present.
constexpr Value MessageFacts::*const by_value[] = {
    &MessageFacts::message_class,   &MessageFacts::message_type,   nullptr /* type id */,
    nullptr /* link */,             nullptr /* channel */,         nullptr /* efa class */,
    &MessageFacts::efa,             &MessageFacts::link_status,    &MessageFacts::l3_type,
    &MessageFacts::l3_address_high, &MessageFacts::l3_address_low, nullptr /* Q.931 type */,
    nullptr /* call reference */,   nullptr /* its flag */,
};
// by_value is indexed by v5ua_view::Value, so a value added there needs an entry here, nullptr if
// the facts do not hold it.
static_assert(std::size(by_value) == v5ua_view::VALUE_COUNT);

constexpr Value MessageFacts::*const by_extra[] = {
    &MessageFacts::error_code,   &MessageFacts::draft_error_code,
    &MessageFacts::pstn_sequence, &MessageFacts::cause_type,
    &MessageFacts::steady_signal, &MessageFacts::control_function_element,
    &MessageFacts::link_id,      &MessageFacts::time_slot,
    &MessageFacts::reject_cause, &MessageFacts::bcc_protocol_cause,
    &MessageFacts::protection_sequence,
};

}  // namespace

// Copies what the reader found into the facts. Numbers go through Value::set, so if the reader
// reports a value twice for the same facts the first one stays, while the digit strings take the
// last.
void Extractor::take_message(const v5ua_view::Message &v, MessageFacts &m) {
  v.for_each_present(
      [&](v5ua_view::Value which, uint32_t number) {
        // A null entry is skipped. The Q.931 type, call reference and flag are among these, and
        // are copied through their accessors further down.
        if (Value MessageFacts::*member = by_value[std::size_t(which)]) (m.*member).set(number);
      },
      [&](std::size_t i, uint32_t number, std::string_view text) {
        if (i < std::size(by_extra)) (m.*by_extra[i]).set(number);
        else if (i == q931_cause) m.q931.cause.set(number);
        else if (i == called_digits) m.q931.called_digits = text;
        else if (i == calling_digits) m.q931.calling_digits = text;
      });
  set(m.interface_integer, v.interface_id());
  // The facts carry an id in place of the text, so two messages with the same text identifier
  // compare equal as integers.
  if (v.interface_text())
    m.interface_text.set(intern(interface_texts_, interface_ids_, std::string(*v.interface_text())));
  m.q931.present = v.q931;
  set(m.q931.message_type, v.q931_msg_type());
  set(m.q931.call_reference, v.call_ref());
  set(m.q931.flag, v.call_ref_flag());
}

void Extractor::extract(const model::Packet &packet, uint64_t number, int64_t seconds,
                        uint32_t nanoseconds, FrameMessages &facts) {
  // The caller's object is reused from frame to frame, so the previous frame's messages and pieces
  // have to go first. Number and time are filled in even when there is no tree.
  facts.clear();
  facts.number = number;
  facts.seconds = seconds;
  facts.nanoseconds = nanoseconds;
  if (!packet.root) return;
  // Starts empty for each frame, so addresses never carry over from one packet to the next. Its
  // views point into this packet's tree.
  Transport t;
  const std::size_t known = roles_.size();
  const int32_t v5ua = reader_.fields().v5ua;
  // The lower layers come before the messages they carry, each a top item.
  for (const host_node *top = packet.root->first_child; top; top = top->next) {
    // Each top-level V5UA item gets one MessageFacts with the transport seen so far. Its nodes are
    // not searched for transport roles.
    if (v5ua >= 0 && top->field == v5ua) {
      MessageFacts &m = facts.messages.emplace_back();
      assign_association(t, m);
      reader_.for_each_message(v5ua_view::ItemValues{top},
                               [&](const v5ua_view::Message &v) { take_message(v, m); });
      continue;
    }
    // A later address or port overwrites an earlier one, so with IP inside IP the inner addresses
    // name the association.
    auto visit = [&](const host_node *n) {
      if (n->field < 0 || std::size_t(n->field) >= known) return;
      const uint32_t v = n->value;
      switch (Role(roles_[std::size_t(n->field)])) {
        case ip_source: t.source = string_value(n); return;
        case ip_destination: t.destination = string_value(n); return;
        case sctp_source_port: t.source_port = v; return;
        case sctp_destination_port: t.destination_port = v; return;
        case piece_frame:
          // If frame 12 completes a message from pieces in 10, 11 and 12, only 10 and 11 are
          // recorded.
          if (v != number) facts.piece_frames.push_back(v);
          return;
        case none: return;
      }
    };
    visit(top);
    model::for_each_node(top, visit);
  }
}

void Extractor::assign_association(const Transport &t, MessageFacts &m) {
  // A fresh last_ equals a transport with no addresses and ports 0, so the check for an empty
  // table keeps id 0 from being handed out before a name has it.
  if (t.source == last_.source && t.destination == last_.destination &&
      t.source_port == last_.source_port && t.destination_port == last_.destination_port &&
      !associations_.empty()) {
    m.direction = last_direction_;
    m.association = last_association_;
    return;
  }
  std::string a = std::string(t.source) + ":" + std::to_string(t.source_port);
  std::string b = std::string(t.destination) + ":" + std::to_string(t.destination_port);
  // The order is that of the texts, not of the numbers: from "A:9" to "A:10" the source is the
  // higher one, as '1' sorts before '9', giving direction 1 and the name "A:10-A:9". The reply
  // gets direction 0 and the same name, hence the same id.
  const bool lower_first = a <= b;
  m.direction = lower_first ? 0 : 1;
  m.association = intern(associations_, association_ids_, lower_first ? a + "-" + b : b + "-" + a);
  // The views in t end with the packet, so the texts are copied and last_ is pointed at the
  // copies. Assigning the strings can move their storage, which is why last_ is rebuilt after
  // them.
  last_source_.assign(t.source);
  last_destination_.assign(t.destination);
  last_ = {last_source_, last_destination_, t.source_port, t.destination_port};
  last_direction_ = m.direction;
  last_association_ = m.association;
}

}  // namespace expert
