// The V5.2 layer 3 protocols, by their message types' groups: the one table
// the layer 3 column, the statistics, the store and the expert view sort
// messages by, and the protocols' names as every output spells them.
#pragma once

#include <cstdint>
#include <string_view>

namespace v5ua_view {

enum class Layer3Protocol : uint8_t { none, isdn, pstn, control, protection, bcc, link_control };

// What a message's layer 3 address names in its protocol.
enum class Layer3Address : uint8_t { port, none, c_channel, bcc_reference, link };

struct Layer3Group {
  uint32_t first, last;  // message types, inclusive
  Layer3Protocol protocol;
  Layer3Address address;
};

// The high nibble of the message type chooses the group, as it chooses the
// information elements a message is decoded with; within 0x10-0x1F the
// control protocol has the lower half, protection the upper. Common control
// (0x12 up) addresses the whole interface, not a port.
inline constexpr Layer3Group layer3_groups[] = {
    {0x00, 0x0F, Layer3Protocol::pstn, Layer3Address::port},
    {0x10, 0x11, Layer3Protocol::control, Layer3Address::port},
    {0x12, 0x17, Layer3Protocol::control, Layer3Address::none},
    {0x18, 0x1F, Layer3Protocol::protection, Layer3Address::c_channel},
    {0x20, 0x2F, Layer3Protocol::bcc, Layer3Address::bcc_reference},
    {0x30, 0x3F, Layer3Protocol::link_control, Layer3Address::link},
};

// The group of a V5.2 layer 3 message type; null outside the groups.
constexpr const Layer3Group *layer3_group_of(uint32_t message_type) {
  for (const Layer3Group &g : layer3_groups)
    if (message_type >= g.first && message_type <= g.last) return &g;
  return nullptr;
}

constexpr Layer3Protocol layer3_protocol_of(uint32_t message_type) {
  const Layer3Group *g = layer3_group_of(message_type);
  return g ? g->protocol : Layer3Protocol::none;
}

// "ISDN", "PSTN", "Control", "Protection", "BCC", "Link control"; "" for none.
constexpr std::string_view layer3_protocol_name(Layer3Protocol protocol) {
  switch (protocol) {
    case Layer3Protocol::isdn: return "ISDN";
    case Layer3Protocol::pstn: return "PSTN";
    case Layer3Protocol::control: return "Control";
    case Layer3Protocol::protection: return "Protection";
    case Layer3Protocol::bcc: return "BCC";
    case Layer3Protocol::link_control: return "Link control";
    case Layer3Protocol::none: break;
  }
  return "";
}

// The class of an envelope function address as the V5.2 system defines
// them, by the number the plug-in's table names it with: 0-8175 are ISDN
// user ports (8175), 8176 PSTN, 8177 control, 8178 BCC, 8179 protection,
// 8180 link control, 8181-8191 reserved (8191); what lies above keeps its
// number (no class). The plug-in gives the address 0 of a DLCI without one.
constexpr uint32_t efa_class(uint32_t efa) {
  if (efa < 8175) return 8175;
  if (efa >= 8181 && efa < 8191) return 8191;
  return efa;
}

// "port", "C-channel", "ref", "link"; "" where the address is not shown.
constexpr std::string_view layer3_address_name(Layer3Address address) {
  switch (address) {
    case Layer3Address::port: return "port";
    case Layer3Address::c_channel: return "C-channel";
    case Layer3Address::bcc_reference: return "ref";
    case Layer3Address::link: return "link";
    case Layer3Address::none: break;
  }
  return "";
}

}  // namespace v5ua_view
