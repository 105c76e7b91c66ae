/*
 * Runs the expert rules over a capture frame by frame and keeps what they find, sorted by frame. A
 * packet is first extracted into facts_, then its messages go through the rules, and after them to
 * the ports and calls tables if wanted. Findings come back through sink_ to found, which stores,
 * counts and passes them on. Rules share context_, whose frame, clock and message index must be
 * set before they run. After the last add, finish settles the requests still open, at the last
 * frame's time.
 */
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
    // ISDN needs no rule here: message calls isdn_rules itself whenever a Q.931 part is present.
    case v5ua_view::Layer3Protocol::isdn:
    case v5ua_view::Layer3Protocol::none: break;
  }
}

// Frames in flight are far fewer (batches of 64, twice the threads): a frame
// this far behind the one asked for was never decoded (the run stopped).
constexpr uint64_t AHEAD_FRAMES = 1 << 20;

}  // namespace

Expert::Expert(const Settings &settings, Wanted wanted)
    : settings_(settings), context_(settings_, sink_), extractor_(std::make_unique<Extractor>()),
      findings_(settings.window, settings.temp_folder), links_(settings.window, settings.temp_folder) {
  // Both lookups capture this, so names_ is tied to this object's address. The spelled-out return
  // type hands back the extractor's own string; without it the lambda would return a copy.
  names_.association = [this](uint32_t id) -> const std::string & {
    return extractor_->association_name(id);
  };
  names_.interface_text = [this](uint32_t id) -> const std::string & {
    return extractor_->interface_text(id);
  };
  keep_reassembled_in_ = wanted.reassembled_in;
  if (wanted.ports) ports_ = std::make_unique<PortsTable>();
  if (wanted.calls)
    calls_ = std::make_unique<CallsTable>(settings_, sink_);
  // Set after the optional tables are made, since found looks at ports_.
  sink_.set_listener([this](const Finding &f) { found(f); });
}

Expert::~Expert() = default;

const std::vector<int32_t> &Expert::fields_read() const { return extractor_->fields_read(); }

void Expert::set_listener(std::function<void(const Finding &)> listener) {
  listener_ = std::move(listener);
}

void Expert::found(const Finding &f) {
  findings_.add(f);
  ++by_code_[std::size_t(f.code)];
  if (ports_) ports_->finding(f);
  if (listener_) listener_(f);
}

// The first store with an error wins: findings, then calls, then links.
const std::string &Expert::error() const {
  if (!findings_.error().empty()) return findings_.error();
  if (calls_ && !calls_->error().empty()) return calls_->error();
  return links_.error();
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
  // Must come before settled_before: a request expiring now can still give a finding for its own,
  // older frame.
  context_.pending.expire(context_.now_ns);
  // Every finding to come is of this frame or of a request still open.
  findings_.settled_before(std::min(facts.number, context_.pending.oldest_frame()));
  // Pieces in frames 5 and 7 completed by frame 9 give the links 5 to 9 and 7 to 9.
  if (keep_reassembled_in_)
    for (uint64_t piece : facts.piece_frames) links_.add({piece, facts.number});
  context_.message_index = 0;
  for (const MessageFacts &m : facts.messages) {
    message(m);
    ++context_.message_index;
  }
  // Outside the loop no message is current, so finish does not run with a stale index.
  context_.message_index = -1;
}

void Expert::message(const MessageFacts &m) {
  v5ua_rules(context_, m);
  if (m.has_layer3()) layer3_rules(context_, m);
  if (m.q931.present) isdn_rules(context_, m);
  if (ports_) ports_->message(m, *context_.frame);
  if (calls_) calls_->message(m, *context_.frame, context_.message_index);
}

void Expert::finish() { context_.pending.finish(last_ns_); }

void Expert::for_each_finding(const std::function<void(const Finding &)> &each) const {
  FrameSorted<Finding>::Reader reader(findings_);
  while (const Finding *f = reader.next()) each(*f);
}

// Threads may ask for frames out of order, while the readers only move forward. If 12 is asked for
// before 10, the findings of 10 are set aside in findings_ahead_ and handed over when 10 is asked
// for. An answer is given once: a second call for the same frame finds nothing. A completed_in of
// 0 means no link.
void Expert::take_frame(uint64_t frame, std::vector<Finding> &found, uint64_t &completed_in) {
  found.clear();
  completed_in = 0;
  std::lock_guard<std::mutex> lock(take_mutex_);
  if (!finding_reader_) {
    finding_reader_ = std::make_unique<FrameSorted<Finding>::Reader>(findings_);
    link_reader_ = std::make_unique<FrameSorted<PieceLink>::Reader>(links_);
  }
  // Read up to the frame, keeping what belongs to frames another thread
  // has still to ask for.
  while (finding_reader_->peek_frame() <= frame) {
    const Finding *f = finding_reader_->take();
    if (f->frame == frame)
      found.push_back(*f);
    else
      findings_ahead_[f->frame].push_back(*f);
  }
  while (link_reader_->peek_frame() <= frame) {
    const PieceLink *l = link_reader_->take();
    if (l->frame == frame)
      completed_in = l->completed;
    else
      links_ahead_[l->frame] = l->completed;  // the last completion counts
  }
  if (auto it = findings_ahead_.find(frame); it != findings_ahead_.end()) {
    // What was set aside was read earlier than anything just found, so it goes in front.
    found.insert(found.begin(), it->second.begin(), it->second.end());
    findings_ahead_.erase(it);
  }
  if (auto it = links_ahead_.find(frame); it != links_ahead_.end()) {
    completed_in = it->second;
    links_ahead_.erase(it);
  }
  // Frames before this one that nobody took (hidden, or never decoded)
  // need not be kept once far behind.
  while (!findings_ahead_.empty() && findings_ahead_.begin()->first + AHEAD_FRAMES < frame)
    findings_ahead_.erase(findings_ahead_.begin());
  // An entry for frame 10 goes once a frame above 1048586 is asked for. Adding on the left avoids
  // the unsigned wrap that frame - AHEAD_FRAMES would give early in a capture.
  while (!links_ahead_.empty() && links_ahead_.begin()->first + AHEAD_FRAMES < frame)
    links_ahead_.erase(links_ahead_.begin());
}

std::string finding_line(const Finding &f, const Names &names) {
  // For a terminal: the packet's bytes in the key and text escaped.
  return "v5ua-decode: expert: frame " + std::to_string(f.frame) + ": " + severity_name(f.severity()) +
         " " + code_info(f.code).name + " [" + protocol_name(f.protocol) + " " +
         output::display_text(key_text(f, names)) + "] " + output::display_text(finding_text(f));
}

}  // namespace expert
