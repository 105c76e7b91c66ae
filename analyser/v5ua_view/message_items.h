// The analyser's own fields of a V5UA message, beside the plug-in's (as
// expert.* are): what the plug-in's fields hold only in parts or as a class,
// as one number to filter, export and store:
//   v5.l3_protocol   string: PSTN, Control, Protection, BCC, Link control, ISDN
//   v5.l3_address    the whole layer 3 address (upper seven bits, lower octet)
//   v5.port, v5.bcc_ref, v5.link, v5.c_channel
//                    the same address under what it names in its protocol
//   v5.efa           the envelope function address as sent (v5ua.efa holds its class)
//   v5.interface_id  the integer interface identifier (link << 5 | channel)
// Each V5UA message item of a tree gets one "V5.2 message" item holding
// those it has, as its last child.
#pragma once

#include <cstdint>
#include <vector>

#include "packet.h"
#include "v5ua_view.h"

namespace v5ua_view {

// Registers the protocol "v5" and its fields, once (a second call does
// nothing). After the plug-ins, so their field ids stay as they were.
void register_message_fields();

class MessageItems {
 public:
  // Looks the fields up: make it after register_message_fields().
  MessageItems();

  // Whether the fields are registered.
  bool registered() const { return protocol_ >= 0; }
  // Whether one of `fields` is one of these (a tree that keeps only them
  // then needs source_fields() too). The protocol alone does not count: a
  // reader of every protocol item (sctp,assoc) does not want the items.
  bool any_of(const std::vector<int32_t> &fields) const;
  // Whether `fields` names the protocol "v5" itself (a filter "v5").
  bool names_protocol(const std::vector<int32_t> &fields) const;
  // The plug-in's fields the items are made from.
  const std::vector<int32_t> &source_fields() const { return reader_.fields_read(); }
  // Adds the items to the packet's tree (nothing without a tree, or when the
  // tree keeps none of them).
  void add(model::Packet &packet) const;

 private:
  Reader reader_;
  int32_t protocol_ = -1, l3_protocol_ = -1, l3_address_ = -1, port_ = -1, bcc_ref_ = -1,
          link_ = -1, c_channel_ = -1, efa_ = -1, interface_id_ = -1;
};

}  // namespace v5ua_view
