#include "extract.h"

#include "registry.h"
#include "tree_walk.h"

namespace expert {
namespace {

enum Role : uint8_t {
  none,
  ip_source, ip_destination, sctp_source_port, sctp_destination_port, piece_frame,
  v5ua_message, message_class, message_type, link_identifier, channel_identifier, text_interface,
  efa, error_code, draft_error_code, link_status,
  l3_type, l3_address_high, l3_address_low, pstn_sequence, cause_type, steady_signal,
  control_function_element, link_id, time_slot, reject_cause, bcc_protocol_cause,
  protection_sequence,
  q931_message, call_reference, call_reference_flag, q931_type, q931_cause, called_digits,
  calling_digits,
};

struct FieldRole {
  const char *name;
  Role role;
};

constexpr FieldRole field_roles[] = {
    {"ip.src", ip_source},
    {"ip.dst", ip_destination},
    {"ipv6.src", ip_source},
    {"ipv6.dst", ip_destination},
    {"sctp.srcport", sctp_source_port},
    {"sctp.dstport", sctp_destination_port},
    {"sctp.fragment", piece_frame},
    {"ip.fragment", piece_frame},
    {"ipv6.fragment", piece_frame},
    {"v5ua", v5ua_message},
    {"v5ua.msg_class", message_class},
    {"v5ua.msg_type", message_type},
    {"v5ua.link_identifier", link_identifier},
    {"v5ua.channel_identifier", channel_identifier},
    {"v5ua.text_interface_identifier", text_interface},
    {"v5ua.efa", efa},
    {"v5ua.error_code", error_code},
    {"v5ua.draft_error_code", draft_error_code},
    {"v5ua.link_status", link_status},
    {"v5ua.l3_msg_type", l3_type},
    {"v5ua.l3_adress", l3_address_high},
    {"v5ua.l3_low_adress", l3_address_low},
    {"v5ua.l3_pstn_sequence_number", pstn_sequence},
    {"v5ua.l3_cause_type", cause_type},
    {"v5ua.l3_steady_signal", steady_signal},
    {"v5ua.l3_control_function_element", control_function_element},
    {"v5ua.l3_link_id", link_id},
    {"v5ua.l3_v5_time_slot", time_slot},
    {"v5ua.l3_reject_cause_type", reject_cause},
    {"v5ua.l3_bcc_protocol_cause", bcc_protocol_cause},
    {"v5ua.l3_sequence_number", protection_sequence},
    {"q931", q931_message},
    {"q931.call_ref", call_reference},
    {"q931.call_ref_flag", call_reference_flag},
    {"q931.message_type", q931_type},
    {"q931.cause_value", q931_cause},
    {"q931.called_number_digits", called_digits},
    {"q931.calling_number_digits", calling_digits},
};

std::string_view string_value(const host_node *n) {
  if (!n->bytes) return {};
  return {reinterpret_cast<const char *>(n->bytes), std::size_t(n->bytes_length)};
}


}  // namespace

Extractor::Extractor() {
  const model::Registry &reg = model::registry();
  roles_.assign(reg.size(), none);
  for (const FieldRole &f : field_roles) {
    // Every field registered under the name (a name may have two descriptors).
    for (std::size_t id = 0; id < reg.size(); ++id)
      if (reg.field(int32_t(id)).filter_name == f.name && roles_[id] == none) {
        roles_[id] = f.role;
        fields_read_.push_back(int32_t(id));
      }
  }
}

uint32_t Extractor::intern(std::vector<std::string> &names,
                           std::unordered_map<std::string, uint32_t> &ids, std::string name) {
  auto [it, fresh] = ids.try_emplace(std::move(name), uint32_t(names.size()));
  if (fresh) names.push_back(it->first);
  return it->second;
}

void Extractor::extract(const model::Packet &packet, uint64_t number, int64_t seconds,
                        uint32_t nanoseconds, FrameMessages &facts) {
  facts.clear();
  facts.number = number;
  facts.seconds = seconds;
  facts.nanoseconds = nanoseconds;
  Transport t;
  MessageFacts *m = nullptr;
  const std::size_t known = roles_.size();
  model::for_each_node(packet.root, [&](const host_node *n) {
    if (n->field < 0 || std::size_t(n->field) >= known) return;
    const Role role = Role(roles_[std::size_t(n->field)]);
    if (role == none) return;
    const uint32_t v = n->value;
    switch (role) {
      case ip_source: t.source = string_value(n); return;
      case ip_destination: t.destination = string_value(n); return;
      case sctp_source_port: t.source_port = v; return;
      case sctp_destination_port: t.destination_port = v; return;
      case piece_frame:
        if (v != number) facts.piece_frames.push_back(v);
        return;
      case v5ua_message: {
        m = &facts.messages.emplace_back();
        if (t.source == last_.source && t.destination == last_.destination &&
            t.source_port == last_.source_port && t.destination_port == last_.destination_port &&
            !associations_.empty()) {
          m->direction = last_direction_;
          m->association = last_association_;
          return;
        }
        std::string a = std::string(t.source) + ":" + std::to_string(t.source_port);
        std::string b = std::string(t.destination) + ":" + std::to_string(t.destination_port);
        const bool lower_first = a <= b;
        m->direction = lower_first ? 0 : 1;
        m->association = intern(associations_, association_ids_,
                                lower_first ? a + "-" + b : b + "-" + a);
        last_source_.assign(t.source);
        last_destination_.assign(t.destination);
        last_ = {last_source_, last_destination_, t.source_port, t.destination_port};
        last_direction_ = m->direction;
        last_association_ = m->association;
        return;
      }
      default: break;
    }
    if (!m) return;
    switch (role) {
      case message_class: m->message_class.set(v); break;
      case message_type: m->message_type.set(v); break;
      case link_identifier:
        if (!m->interface_integer) m->interface_integer.set(v << 5);
        break;
      case channel_identifier:
        if (m->interface_integer && !(m->interface_integer.v & 0x1F))
          m->interface_integer.v |= v & 0x1F;
        break;
      case text_interface:
        if (!m->interface_text)
          m->interface_text.set(intern(interface_texts_, interface_ids_, std::string(string_value(n))));
        break;
      case efa:
        if (n->bytes && n->bytes_length == 2) m->efa.set(uint32_t(n->bytes[0] << 8 | n->bytes[1]));
        break;
      case error_code: m->error_code.set(v); break;
      case draft_error_code: m->draft_error_code.set(v); break;
      case link_status: m->link_status.set(v); break;
      case l3_type: m->l3_type.set(v); break;
      case l3_address_high: m->l3_address_high.set(v); break;
      case l3_address_low: m->l3_address_low.set(v); break;
      case pstn_sequence: m->pstn_sequence.set(v); break;
      case cause_type: m->cause_type.set(v); break;
      case steady_signal: m->steady_signal.set(v); break;
      case control_function_element: m->control_function_element.set(v); break;
      case link_id: m->link_id.set(v); break;
      case time_slot: m->time_slot.set(v); break;
      case reject_cause: m->reject_cause.set(v); break;
      case bcc_protocol_cause: m->bcc_protocol_cause.set(v); break;
      case protection_sequence: m->protection_sequence.set(v); break;
      case q931_message: m->q931.present = true; break;
      case call_reference: m->q931.call_reference.set(v); break;
      case call_reference_flag: m->q931.flag.set(v); break;
      case q931_type: m->q931.message_type.set(v); break;
      case q931_cause: m->q931.cause.set(v); break;
      case called_digits:
        if (m->q931.called_digits.empty()) m->q931.called_digits = string_value(n);
        break;
      case calling_digits:
        if (m->q931.calling_digits.empty()) m->q931.calling_digits = string_value(n);
        break;
      default: break;
    }
  });
}

}  // namespace expert
