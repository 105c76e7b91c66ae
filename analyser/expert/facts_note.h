// A frame's facts as bytes, so that the thread that read them from a tree
// can hand them to the thread that runs the rules in frame order (the expert
// run's writer, the terminal view's). Names (associations, text interface
// identifiers) travel as texts: each side has ids of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "extract.h"
#include "facts.h"

namespace expert {

// Appends `facts` (named by `names`) to `note`; never empty.
void encode_facts(const FrameMessages &facts, const Extractor &names, std::string &note);

// Where the reading side gives the names a note carries their ids.
struct NameIds {
  std::function<uint32_t(std::string_view)> association;
  std::function<uint32_t(std::string_view)> interface_text;
};
// The extractor's own ids (the expert run's rules).
NameIds name_ids_of(Extractor &names);

// Reads back what encode_facts wrote into `facts`, its names given ids by
// `ids`; false when the note is cut short (a fault of this program).
class FactsDecoder {
 public:
  explicit FactsDecoder(NameIds ids) : ids_(std::move(ids)) {}
  bool decode(std::string_view note, uint64_t number, FrameMessages &facts);

 private:
  NameIds ids_;
  std::string last_association_;  // most messages repeat it
  uint32_t last_association_id_ = 0;
  bool has_last_ = false;
};

}  // namespace expert
