// The V5.2 layer 3 protocols by their message types' groups, as the plug-in's
// element groups have them: one table for the store, the expert view and
// whoever else sorts messages by protocol.
#pragma once

#include <cstdint>

namespace output {

enum class Layer3Group : uint8_t { pstn, control, protection, bcc, link_control, none };

struct Layer3GroupRange {
  uint32_t first, last;  // message types, inclusive
  Layer3Group group;
  const char *name;
};

inline constexpr Layer3GroupRange layer3_groups[] = {
    {0x00, 0x0E, Layer3Group::pstn, "PSTN"},
    {0x10, 0x13, Layer3Group::control, "control"},
    {0x18, 0x1F, Layer3Group::protection, "protection"},
    {0x20, 0x2A, Layer3Group::bcc, "BCC"},
    {0x30, 0x31, Layer3Group::link_control, "link control"},
};

// The group of a message type; none outside the groups.
constexpr const Layer3GroupRange *layer3_group_of(uint32_t type) {
  for (const Layer3GroupRange &g : layer3_groups)
    if (type >= g.first && type <= g.last) return &g;
  return nullptr;
}

constexpr Layer3Group layer3_group(uint32_t type) {
  const Layer3GroupRange *g = layer3_group_of(type);
  return g ? g->group : Layer3Group::none;
}

}  // namespace output
