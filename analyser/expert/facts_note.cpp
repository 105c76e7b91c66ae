#include "facts_note.h"

#include <cstring>

namespace expert {
namespace {

// The presence bits: message_values, then q931_values, then these.
constexpr uint32_t Q931_FIRST_BIT = std::size(message_values);
constexpr uint32_t INTERFACE_TEXT_BIT = Q931_FIRST_BIT + std::size(q931_values);
constexpr uint32_t Q931_PRESENT_BIT = INTERFACE_TEXT_BIT + 1;
static_assert(Q931_PRESENT_BIT < 32);

constexpr uint8_t FROM_HIGHER = 1;           // direction 1
constexpr uint8_t SAME_ASSOCIATION = 2;      // as the message before it

template <class T>
void put(std::string &out, T v) {
  out.append(reinterpret_cast<const char *>(&v), sizeof v);
}
void put_text(std::string &out, std::string_view text) {
  put(out, uint16_t(std::min<std::size_t>(text.size(), UINT16_MAX)));
  out.append(text.substr(0, UINT16_MAX));
}

struct In {
  std::string_view rest;
  bool ok = true;
  template <class T>
  T get() {
    T v{};
    if (rest.size() < sizeof v) {
      ok = false;
      return v;
    }
    std::memcpy(&v, rest.data(), sizeof v);
    rest.remove_prefix(sizeof v);
    return v;
  }
  std::string_view text() {
    const uint16_t n = get<uint16_t>();
    if (rest.size() < n) {
      ok = false;
      return {};
    }
    std::string_view t = rest.substr(0, n);
    rest.remove_prefix(n);
    return t;
  }
};

}  // namespace

void encode_facts(const FrameMessages &facts, const Extractor &names, std::string &note) {
  put(note, facts.seconds);
  put(note, facts.nanoseconds);
  put(note, uint32_t(facts.piece_frames.size()));
  for (uint64_t p : facts.piece_frames) put(note, p);
  put(note, uint32_t(facts.messages.size()));
  for (std::size_t i = 0; i < facts.messages.size(); ++i) {
    const MessageFacts &m = facts.messages[i];
    const bool same = i > 0 && facts.messages[i - 1].association == m.association;
    put(note, uint8_t((m.direction ? FROM_HIGHER : 0) | (same ? SAME_ASSOCIATION : 0)));
    if (!same) put_text(note, names.association_name(m.association));
    uint32_t present = 0;
    for (std::size_t b = 0; b < std::size(message_values); ++b)
      if (m.*message_values[b]) present |= 1u << b;
    for (std::size_t b = 0; b < std::size(q931_values); ++b)
      if (m.q931.*q931_values[b]) present |= 1u << (Q931_FIRST_BIT + b);
    if (m.interface_text) present |= 1u << INTERFACE_TEXT_BIT;
    if (m.q931.present) present |= 1u << Q931_PRESENT_BIT;
    put(note, present);
    for (std::size_t b = 0; b < std::size(message_values); ++b)
      if (m.*message_values[b]) put(note, (m.*message_values[b]).v);
    for (std::size_t b = 0; b < std::size(q931_values); ++b)
      if (m.q931.*q931_values[b]) put(note, (m.q931.*q931_values[b]).v);
    if (m.interface_text) put_text(note, names.interface_text(m.interface_text.v));
    if (m.q931.present) {
      put_text(note, m.q931.called_digits);
      put_text(note, m.q931.calling_digits);
    }
  }
}

bool FactsDecoder::decode(std::string_view note, uint64_t number, Extractor &names,
                          FrameMessages &facts) {
  In in{note};
  facts.clear();
  facts.number = number;
  facts.seconds = in.get<int64_t>();
  facts.nanoseconds = in.get<uint32_t>();
  const uint32_t pieces = in.get<uint32_t>();
  for (uint32_t i = 0; i < pieces && in.ok; ++i) facts.piece_frames.push_back(in.get<uint64_t>());
  const uint32_t messages = in.get<uint32_t>();
  for (uint32_t i = 0; i < messages && in.ok; ++i) {
    MessageFacts &m = facts.messages.emplace_back();
    const uint8_t flags = in.get<uint8_t>();
    m.direction = flags & FROM_HIGHER ? 1 : 0;
    if (!(flags & SAME_ASSOCIATION)) {
      const std::string_view name = in.text();
      if (!has_last_ || name != last_association_) {
        last_association_.assign(name);
        last_association_id_ = names.association_id(last_association_);
        has_last_ = true;
      }
    }
    m.association = last_association_id_;
    const uint32_t present = in.get<uint32_t>();
    for (std::size_t b = 0; b < std::size(message_values); ++b)
      if (present & (1u << b)) (m.*message_values[b]).set(in.get<uint32_t>());
    for (std::size_t b = 0; b < std::size(q931_values); ++b)
      if (present & (1u << (Q931_FIRST_BIT + b))) (m.q931.*q931_values[b]).set(in.get<uint32_t>());
    if (present & (1u << INTERFACE_TEXT_BIT))
      m.interface_text.set(names.interface_text_id(std::string(in.text())));
    if (present & (1u << Q931_PRESENT_BIT)) {
      m.q931.present = true;
      m.q931.called_digits = in.text();
      m.q931.calling_digits = in.text();
    }
  }
  return in.ok && in.rest.empty();
}

}  // namespace expert
