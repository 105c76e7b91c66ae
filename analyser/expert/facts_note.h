// A frame's facts as bytes, so that the thread that read them from a tree
// can hand them to the thread that runs the rules in frame order. Names
// (associations, text interface identifiers) travel as texts: each side's
// extractor has ids of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "extract.h"
#include "facts.h"

namespace expert {

// Appends `facts` (named by `names`) to `note`; never empty.
void encode_facts(const FrameMessages &facts, const Extractor &names, std::string &note);

// Reads back what encode_facts wrote into `facts`, its names interned in
// `names`; false when the note is cut short (a fault of this program).
class FactsDecoder {
 public:
  bool decode(std::string_view note, uint64_t number, Extractor &names, FrameMessages &facts);

 private:
  std::string last_association_;  // most messages repeat it
  uint32_t last_association_id_ = 0;
  bool has_last_ = false;
};

}  // namespace expert
