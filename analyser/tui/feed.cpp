#include "feed.h"

#include <cstring>

#include "extract.h"

namespace tui {
namespace {

using expert::MessageFacts;
using expert::Q931Facts;
using expert::Value;
using expert::message_values;
using expert::q931_values;

template <class T>
void put(std::string &out, T v) {
  out.append(reinterpret_cast<const char *>(&v), sizeof v);
}
void put_text(std::string &out, std::string_view s) {
  put(out, uint32_t(s.size()));
  out.append(s);
}
void put_value(std::string &out, const Value &v) {
  put(out, uint8_t(v.present));
  if (v.present) put(out, v.v);
}

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  template <class T>
  bool get(T &v) {
    if (s_.size() < sizeof v) return false;
    std::memcpy(&v, s_.data(), sizeof v);
    s_.remove_prefix(sizeof v);
    return true;
  }
  bool text(std::string_view &t) {
    uint32_t n = 0;
    if (!get(n) || s_.size() < n) return false;
    t = s_.substr(0, n);
    s_.remove_prefix(n);
    return true;
  }
  // A presence octet, then the 32 bits when present, set in `v` (which
  // starts empty: a new message's).
  bool value(Value &v) {
    uint8_t present = 0;
    uint32_t bits = 0;
    if (!get(present) || (present && !get(bits))) return false;
    if (present) v.set(bits);
    return true;
  }
  std::string_view rest() const { return s_; }

 private:
  std::string_view s_;
};

enum NoteFlags : uint8_t { with_frame = 1 };
// Whether a note carries its frame's bytes too (live: for the ring).
enum class FrameBytes : uint8_t { dropped, kept };

// Reads each frame's values on the worker that decoded it.
class FeedPart : public pipeline::WorkerPart {
 public:
  FeedPart(FrameBytes bytes, const std::atomic<bool> &leaving)
      : keep_frames_(bytes == FrameBytes::kept), leaving_(leaving) {}
  pipeline::Verdict frame(const pipeline::DecodedFrame &f, std::string &, std::string &note) override {
    if (leaving_.load(std::memory_order_relaxed)) return pipeline::Verdict::stop;
    const dissectors::FrameRecord &r = f.record;
    extractor_.extract(f.packet, r.number, r.seconds, r.nanoseconds, facts_);
    put(note, uint8_t(keep_frames_ ? with_frame : 0));
    if (keep_frames_) {
      put(note, r.link_type);
      put(note, r.seconds);
      put(note, r.nanoseconds);
      put(note, r.wire_length);
      put_text(note, std::string_view(reinterpret_cast<const char *>(r.data), r.captured));
    }
    encode_facts(facts_, extractor_, note);
    return pipeline::Verdict::show;
  }

 private:
  bool keep_frames_;
  const std::atomic<bool> &leaving_;
  expert::Extractor extractor_;
  expert::FrameMessages facts_;
};

}  // namespace

void encode_facts(const expert::FrameMessages &facts, const expert::Extractor &names, std::string &note) {
  put(note, facts.number);
  put(note, facts.seconds);
  put(note, facts.nanoseconds);
  put(note, uint32_t(facts.piece_frames.size()));
  for (uint64_t p : facts.piece_frames) put(note, p);
  put(note, uint32_t(facts.messages.size()));
  for (const MessageFacts &m : facts.messages) {
    put_text(note, names.association_name(m.association));
    put(note, m.direction);
    put(note, uint8_t(bool(m.interface_text)));
    if (m.interface_text) put_text(note, names.interface_text(m.interface_text.v));
    for (auto member : message_values) put_value(note, m.*member);
    put(note, uint8_t(m.q931.present));
    for (auto member : q931_values) put_value(note, m.q931.*member);
    put_text(note, m.q931.called_digits);
    put_text(note, m.q931.calling_digits);
  }
}

bool decode_facts(std::string_view note, DialogTable &table, expert::FrameMessages &facts) {
  Reader r(note);
  facts.clear();
  uint32_t pieces = 0, messages = 0;
  if (!r.get(facts.number) || !r.get(facts.seconds) || !r.get(facts.nanoseconds) || !r.get(pieces))
    return false;
  for (uint32_t i = 0; i < pieces; ++i) {
    uint64_t p = 0;
    if (!r.get(p)) return false;
    facts.piece_frames.push_back(p);
  }
  if (!r.get(messages)) return false;
  for (uint32_t i = 0; i < messages; ++i) {
    MessageFacts &m = facts.messages.emplace_back();
    std::string_view text;
    uint8_t has_text = 0, q931 = 0;
    if (!r.text(text) || !r.get(m.direction) || !r.get(has_text)) return false;
    m.association = table.association_id(text);
    if (has_text) {
      if (!r.text(text)) return false;
      m.interface_text.set(table.interface_id(std::string(text)));
    }
    for (auto member : message_values)
      if (!r.value(m.*member)) return false;
    if (!r.get(q931)) return false;
    m.q931.present = q931 != 0;
    for (auto member : q931_values)
      if (!r.value(m.q931.*member)) return false;
    if (!r.text(text)) return false;
    m.q931.called_digits = text;
    if (!r.text(text)) return false;
    m.q931.calling_digits = text;
  }
  return true;
}

Feed::Feed(SharedModel &model, const expert::Settings &settings, FrameRing *ring)
    : model_(model), ring_(ring), expert_(settings) {
  fields_ = expert::Extractor().fields_read();
  expert_.set_listener([this](const expert::Finding &f) { model_.table.add_finding(f); });
}

pipeline::Consumer Feed::consumer() {
  const FrameBytes bytes = ring_ ? FrameBytes::kept : FrameBytes::dropped;
  pipeline::Needs needs;
  needs.tree = true;  // values only, of the fields the extractor reads
  needs.fields = fields_;
  return {needs,
          [bytes, this](const pipeline::WorkerInfo &) -> std::unique_ptr<pipeline::WorkerPart> {
            return std::make_unique<FeedPart>(bytes, leaving_);
          },
          this};
}

void Feed::frame(uint64_t number, std::string_view note) {
  Reader r(note);
  uint8_t flags = 0;
  if (!r.get(flags)) return;
  if (flags & with_frame) {
    dissectors::FrameRecord record;
    std::string_view bytes;
    if (!r.get(record.link_type) || !r.get(record.seconds) || !r.get(record.nanoseconds) ||
        !r.get(record.wire_length) || !r.text(bytes))
      return;
    record.number = number;
    record.data = reinterpret_cast<const uint8_t *>(bytes.data());
    record.captured = uint32_t(bytes.size());
    if (ring_) ring_->add(record);
  }
  std::lock_guard<std::mutex> lock(model_.mutex);
  if (!decode_facts(r.rest(), model_.table, facts_)) return;
  // The table first, so that a finding at this frame finds its dialog.
  model_.table.add_frame(facts_);
  expert_.add(facts_);
}

void Feed::finish(const std::vector<pipeline::WorkerPart *> &) {
  std::lock_guard<std::mutex> lock(model_.mutex);
  expert_.finish();
}

}  // namespace tui
