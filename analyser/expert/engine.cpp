#include <cstdio>

#include "expert.h"
#include "extract.h"
#include "layer3.h"
#include "tables.h"
#include "text_tree.h"

namespace expert {
namespace {

// The layer 3 protocol by the message type's group.
void layer3_rules(Context &c, const MessageFacts &m) {
  switch (v5ua_view::layer3_protocol_of(m.l3_type.v)) {
    case v5ua_view::Layer3Protocol::pstn: pstn_rules(c, m); break;
    case v5ua_view::Layer3Protocol::control: control_rules(c, m); break;
    case v5ua_view::Layer3Protocol::protection: protection_rules(c, m); break;
    case v5ua_view::Layer3Protocol::bcc: bcc_rules(c, m); break;
    case v5ua_view::Layer3Protocol::link_control: link_control_rules(c, m); break;
    case v5ua_view::Layer3Protocol::isdn:
    case v5ua_view::Layer3Protocol::none: break;
  }
}

}  // namespace

Expert::Expert(const Settings &settings, Wanted wanted)
    : settings_(settings), context_(settings_, sink_), extractor_(std::make_unique<Extractor>()) {
  names_.association = [this](uint32_t id) -> const std::string & {
    return extractor_->association_name(id);
  };
  names_.interface_text = [this](uint32_t id) -> const std::string & {
    return extractor_->interface_text(id);
  };
  keep_reassembled_in_ = wanted.reassembled_in;
  if (wanted.ports) ports_ = std::make_unique<PortsTable>();
  if (wanted.calls) calls_ = std::make_unique<CallsTable>();
  set_listener({});
}

Expert::~Expert() = default;

const std::vector<int32_t> &Expert::fields_read() const { return extractor_->fields_read(); }

void Expert::set_listener(std::function<void(const Finding &)> listener) {
  sink_.set_listener([this, listener = std::move(listener)](const Finding &f) {
    if (ports_) ports_->finding(f);
    if (listener) listener(f);
  });
}

void Expert::add(const model::Packet &packet, uint64_t number, int64_t seconds,
                 uint32_t nanoseconds) {
  extractor_->extract(packet, number, seconds, nanoseconds, facts_);
  add(facts_);
}

void Expert::add(const FrameMessages &facts) {
  context_.frame = &facts;
  context_.now_ns = time_ns(facts.seconds, facts.nanoseconds);
  last_ns_ = context_.now_ns;
  context_.pending.expire(context_.now_ns);
  if (keep_reassembled_in_)
    for (uint64_t piece : facts.piece_frames) reassembled_in_[piece] = facts.number;
  context_.message_index = 0;
  for (const MessageFacts &m : facts.messages) {
    message(m);
    ++context_.message_index;
  }
  context_.message_index = -1;
}

void Expert::message(const MessageFacts &m) {
  v5ua_rules(context_, m);
  if (m.has_layer3()) layer3_rules(context_, m);
  if (m.q931.present) isdn_rules(context_, m);
  if (ports_) ports_->message(m, *context_.frame);
  if (calls_) calls_->message(m, *context_.frame);
}

void Expert::finish() { context_.pending.finish(last_ns_); }

void Expert::write_ports_table(std::string &out) const {
  if (ports_) ports_->write(out, names_);
}

void Expert::write_calls_table(std::string &out) const {
  if (calls_) calls_->write(out, names_);
}

std::string finding_line(const Finding &f, const Names &names) {
  // For a terminal: the packet's bytes in the key and text escaped.
  return "v5ua-decode: expert: frame " + std::to_string(f.frame) + ": " + severity_name(f.severity()) +
         " " + code_info(f.code).name + " [" + protocol_name(f.protocol) + " " +
         output::display_text(key_text(f, names)) + "] " + output::display_text(finding_text(f));
}

}  // namespace expert
