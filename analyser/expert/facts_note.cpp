/*
 * Packs a frame's facts into a byte string and reads them back, field by field in the same order.
 * Each message carries a mask of the values it has, and only those follow, so encoder and decoder
 * must change together. Ids are swapped for texts on the way out and for the reading side's ids on
 * the way in. The frame number is not in the note: the caller of decode() supplies it.
 */
#include "facts_note.h"

#include "packed.h"

namespace expert {
namespace {

// The presence bits: message_values, then q931_values, then these.
constexpr uint32_t Q931_FIRST_BIT = std::size(message_values);
constexpr uint32_t INTERFACE_TEXT_BIT = Q931_FIRST_BIT + std::size(q931_values);
constexpr uint32_t Q931_PRESENT_BIT = INTERFACE_TEXT_BIT + 1;
// With 19 message values and 4 Q.931 values, the Q.931 bits are 19 to 22, the interface text is 23
// and Q.931 presence is 24. The whole mask has to fit one 32-bit number.
static_assert(Q931_PRESENT_BIT < 32);

constexpr uint8_t FROM_HIGHER = 1;           // direction 1
constexpr uint8_t SAME_ASSOCIATION = 2;      // as the message before it

}  // namespace

void encode_facts(const FrameMessages &facts, const Extractor &names, std::string &note) {
  packing::Packer out(note);
  out.number(facts.seconds).number(facts.nanoseconds).number(uint32_t(facts.piece_frames.size()));
  for (uint64_t p : facts.piece_frames) out.number(p);
  out.number(uint32_t(facts.messages.size()));
  for (std::size_t i = 0; i < facts.messages.size(); ++i) {
    const MessageFacts &m = facts.messages[i];
    // The first message of a note always spells its association out, so a note can be read without
    // the one before it.
    const bool same = i > 0 && facts.messages[i - 1].association == m.association;
    out.number(uint8_t((m.direction ? FROM_HIGHER : 0) | (same ? SAME_ASSOCIATION : 0)));
    if (!same) out.text(names.association_name(m.association));
    uint32_t present = 0;
    for (std::size_t b = 0; b < std::size(message_values); ++b)
      if (m.*message_values[b]) present |= 1u << b;
    for (std::size_t b = 0; b < std::size(q931_values); ++b)
      if (m.q931.*q931_values[b]) present |= 1u << (Q931_FIRST_BIT + b);
    if (m.interface_text) present |= 1u << INTERFACE_TEXT_BIT;
    if (m.q931.present) present |= 1u << Q931_PRESENT_BIT;
    // The mask goes ahead of the values because the decoder needs it to know which ones to read.
    out.number(present);
    for (std::size_t b = 0; b < std::size(message_values); ++b)
      if (m.*message_values[b]) out.number((m.*message_values[b]).v);
    for (std::size_t b = 0; b < std::size(q931_values); ++b)
      if (m.q931.*q931_values[b]) out.number((m.q931.*q931_values[b]).v);
    if (m.interface_text) out.text(names.interface_text(m.interface_text.v));
    // Both digit strings are written whenever Q.931 is present, even if empty, as the decoder then
    // reads two.
    if (m.q931.present) out.text(m.q931.called_digits).text(m.q931.calling_digits);
  }
}

NameIds name_ids_of(Extractor &names) {
  return {[&names](std::string_view name) { return names.association_id(std::string(name)); },
          [&names](std::string_view text) { return names.interface_text_id(std::string(text)); }};
}

bool FactsDecoder::decode(std::string_view note, uint64_t number, FrameMessages &facts) {
  packing::Unpacker in(note);
  facts.clear();
  facts.number = number;
  facts.seconds = in.number<int64_t>();
  facts.nanoseconds = in.number<uint32_t>();
  const uint32_t pieces = in.number<uint32_t>();
  // The ok() test ends the loop when the note runs out, whatever count was read.
  for (uint32_t i = 0; i < pieces && in.ok(); ++i) facts.piece_frames.push_back(in.number<uint64_t>());
  const uint32_t messages = in.number<uint32_t>();
  for (uint32_t i = 0; i < messages && in.ok(); ++i) {
    MessageFacts &m = facts.messages.emplace_back();
    const uint8_t flags = in.number<uint8_t>();
    m.direction = flags & FROM_HIGHER ? 1 : 0;
    if (!(flags & SAME_ASSOCIATION)) {
      const std::string_view name = in.text();
      // The last name and id are kept between notes too, so a run of frames on one association
      // asks for its id once.
      if (!has_last_ || name != last_association_) {
        last_association_.assign(name);
        last_association_id_ = ids_.association(last_association_);
        has_last_ = true;
      }
    }
    m.association = last_association_id_;
    const uint32_t present = in.number<uint32_t>();
    for (std::size_t b = 0; b < std::size(message_values); ++b)
      if (present & (1u << b)) (m.*message_values[b]).set(in.number<uint32_t>());
    for (std::size_t b = 0; b < std::size(q931_values); ++b)
      if (present & (1u << (Q931_FIRST_BIT + b))) (m.q931.*q931_values[b]).set(in.number<uint32_t>());
    if (present & (1u << INTERFACE_TEXT_BIT)) m.interface_text.set(ids_.interface_text(in.text()));
    if (present & (1u << Q931_PRESENT_BIT)) {
      m.q931.present = true;
      m.q931.called_digits = in.text();
      m.q931.calling_digits = in.text();
    }
  }
  // On false, facts may be partly filled and should not be used.
  return in.whole();
}

}  // namespace expert
