// The values of one V5UA message that the V5UA statistics count by, read
// from the message's subtree in one walk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "packet.h"
#include "tree_walk.h"

namespace stats {

// The registry ids of the fields read; -1 for those not registered (no
// plug-in loaded), which are then never found.
struct V5uaFields {
  V5uaFields();
  std::vector<int32_t> ids() const;
  int32_t protocol, msg_class, msg_type_id, efa, l3_msg_type, q931_protocol, q931_msg_type,
      link_identifier, channel_identifier, text_interface, link_status;
};

struct V5uaMessage {
  uint32_t msg_class = 0;
  uint32_t type_id = 0;  // class * 256 + type
  bool has_type = false;
  bool has_efa = false;
  uint32_t efa = 0;      // the address class the plug-in gives (8176: PSTN, ...)
  bool has_l3 = false;   // a V5.2 layer 3 message type
  uint32_t l3_msg_type = 0;
  bool has_q931 = false;
  uint32_t q931_msg_type = 0;
  bool has_link = false;  // an integer interface identifier
  bool has_channel = false;
  uint32_t link = 0, channel = 0;
  std::string_view text_interface;  // a text interface identifier; in the packet's arena
  bool has_link_status = false;
  uint32_t link_status = 0;
};

// A field's value-table text for `value`, or `otherwise`.
std::string value_text(int32_t field, uint32_t value, std::string_view otherwise);

// Data messages carry layer 3: Data and Unit data request and indication.
inline bool is_data_message(const V5uaMessage &m) {
  return m.has_type && m.msg_class == 9 && (m.type_id & 0xff) >= 1 && (m.type_id & 0xff) <= 4;
}

// Takes the values of one node of a message's subtree into m.
void read_v5ua_field(const host_node *n, const V5uaFields &f, V5uaMessage &m);

// Calls visit(message) for each V5UA message of the frame, in tree order, in
// one walk over the tree: a message's nodes are those after its protocol item
// that lie deeper than it.
template <class Visit>
void for_each_v5ua_message(const model::Packet &packet, const V5uaFields &f, Visit &&visit) {
  if (f.protocol < 0) return;
  V5uaMessage m;
  int32_t message_depth = -1;  // -1: outside any message
  model::for_each_node(packet.root, [&](const host_node *n) {
    if (message_depth >= 0 && n->depth <= message_depth) {
      visit(m);
      message_depth = -1;
    }
    if (n->field == f.protocol) {
      m = V5uaMessage{};
      message_depth = n->depth;
    } else if (message_depth >= 0) {
      read_v5ua_field(n, f, m);
    }
  });
  if (message_depth >= 0) visit(m);
}

}  // namespace stats
