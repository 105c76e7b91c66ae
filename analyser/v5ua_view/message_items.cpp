/*
 * Gives a V5UA item of the decoded tree one more child, whose fields hold whole numbers put
 * together from the plug-in's partial ones. register_message_fields() has to run before a
 * MessageItems is made: the constructor looks the ids up by name, and without the protocol's id
 * add() does nothing. After that the object is only read. any_of() and names_protocol() answer
 * questions about a list of field ids, while add() lets the Reader gather a message's values and
 * then writes them twice, as fields and as a one-line label.
 */
#include "message_items.h"

#include <iterator>
#include <string>

#include "registry.h"
#include "tree.h"

namespace v5ua_view {
namespace {

constexpr const char *PROTOCOL = "v5";

void add_number(host_node *tree, int32_t field, uint32_t value) {
  model::tree_add_field_value(tree, field, nullptr, 0, 0, value);
}

// Picks, among the four ids given, the one the address is stored under a second time. A group
// without an address gives -1, which add() rules out before calling.
int32_t address_field(Layer3Address address, int32_t port, int32_t bcc_ref, int32_t link,
                      int32_t c_channel) {
  switch (address) {
    case Layer3Address::port: return port;
    case Layer3Address::bcc_reference: return bcc_ref;
    case Layer3Address::link: return link;
    case Layer3Address::c_channel: return c_channel;
    case Layer3Address::none: break;
  }
  return -1;
}

}  // namespace

void register_message_fields() {
  model::Registry &reg = model::registry();
  // Finding the protocol by name is what tells a second call from the first; no flag is kept.
  if (reg.find_field(PROTOCOL) >= 0) return;
  const int32_t protocol = reg.register_protocol("V5.2 message values", "V5.2", PROTOCOL);
  int32_t ids[8];  // looked up by name by whoever adds them
  field_descriptor fields[] = {
      {&ids[0], "Layer 3 protocol", "v5.l3_protocol", FIELD_STRING, DISPLAY_NONE, nullptr, 0, "",
       HOST_MEMBERS},
      {&ids[1], "Layer 3 address", "v5.l3_address", FIELD_UINT32, DISPLAY_DECIMAL, nullptr, 0, "",
       HOST_MEMBERS},
      {&ids[2], "Port", "v5.port", FIELD_UINT32, DISPLAY_DECIMAL, nullptr, 0, "", HOST_MEMBERS},
      {&ids[3], "BCC reference", "v5.bcc_ref", FIELD_UINT32, DISPLAY_DECIMAL, nullptr, 0, "",
       HOST_MEMBERS},
      {&ids[4], "Link", "v5.link", FIELD_UINT32, DISPLAY_DECIMAL, nullptr, 0, "", HOST_MEMBERS},
      {&ids[5], "C-channel", "v5.c_channel", FIELD_UINT32, DISPLAY_DECIMAL, nullptr, 0, "",
       HOST_MEMBERS},
      {&ids[6], "Envelope function address", "v5.efa", FIELD_UINT16, DISPLAY_DECIMAL, nullptr, 0,
       "", HOST_MEMBERS},
      {&ids[7], "Interface identifier", "v5.interface_id", FIELD_UINT32, DISPLAY_DECIMAL, nullptr,
       0, "", HOST_MEMBERS},
  };
  static_assert(std::size(fields) == std::size(ids));
  reg.register_fields(protocol, fields, int32_t(std::size(fields)));
}

// The reader takes the parts the items need, such as link and channel for the interface identifier
// and both message types to tell ISDN from the other protocols. The ids are fetched once here, so
// add() makes no lookup by name for each packet.
MessageItems::MessageItems()
    : reader_({Field::text_interface, Field::link, Field::channel, Field::efa, Field::l3_msg_type,
               Field::l3_address_high, Field::l3_address_low, Field::q931_msg_type}) {
  const model::Registry &reg = model::registry();
  protocol_ = reg.find_field(PROTOCOL);
  l3_protocol_ = reg.find_field("v5.l3_protocol");
  l3_address_ = reg.find_field("v5.l3_address");
  port_ = reg.find_field("v5.port");
  bcc_ref_ = reg.find_field("v5.bcc_ref");
  link_ = reg.find_field("v5.link");
  c_channel_ = reg.find_field("v5.c_channel");
  efa_ = reg.find_field("v5.efa");
  interface_id_ = reg.find_field("v5.interface_id");
}

bool MessageItems::any_of(const std::vector<int32_t> &fields) const {
  if (protocol_ < 0) return false;
  const model::Registry &reg = model::registry();
  // valid() is tested before field(), so an id the registry does not know is passed over, not
  // looked up.
  for (int32_t id : fields)
    if (reg.valid(id) && id != protocol_ && reg.field(id).protocol == protocol_) return true;
  return false;
}

bool MessageItems::names_protocol(const std::vector<int32_t> &fields) const {
  if (protocol_ < 0) return false;
  for (int32_t id : fields)
    if (id == protocol_) return true;
  return false;
}

void MessageItems::add(model::Packet &packet) const {
  if (!packet.root || protocol_ < 0 || !model::keeps_item(packet.root, protocol_)) return;
  const int32_t v5ua = reader_.fields().v5ua;
  for (host_node *top = packet.root->first_child; top; top = top->next) {
    if (top->field != v5ua) continue;
    // ItemValues opens one message for this item, so the callback runs once, after the subtree has
    // been walked. Adding a child to top here therefore neither disturbs the walk nor feeds the
    // new values back into the message.
    reader_.for_each_message(ItemValues{top}, [&](const Message &m) {
      const Layer3Protocol protocol = m.l3_protocol();
      const std::optional<uint32_t> address = m.l3_address();
      const std::optional<uint32_t> efa = m.efa_raw();
      const std::optional<uint32_t> interface = m.interface_id();
      if (protocol == Layer3Protocol::none && !address && !efa && !interface) return;
      host_node *item = model::tree_add_field(top, protocol_, nullptr, 0, 0);
      if (!item) return;
      // "V5.2 message: PSTN port 5, EFA 8176, interface 112"
      std::string text;
      auto part = [&](std::string_view piece) {
        text += text.empty() ? "V5.2 message: " : ", ";
        text += piece;
      };
      // The field gets the bare name, such as PSTN; the address is appended to l3 afterwards, for
      // the label.
      std::string l3(layer3_protocol_name(protocol));
      if (!l3.empty()) model::add_text_field(item, l3_protocol_, nullptr, 0, 0, l3);
      // With type 0x01, upper bits 0 and lower octet 5, the address is 5 in the PSTN group:
      // v5.l3_address and v5.port both get 5 and the label says "PSTN port 5". Type 0x12 has a
      // group without an address, so v5.l3_address alone is added.
      if (address && m.l3_msg_type()) {
        add_number(item, l3_address_, *address);
        const Layer3Group *group = layer3_group_of(*m.l3_msg_type());
        if (group && group->address != Layer3Address::none) {
          add_number(item, address_field(group->address, port_, bcc_ref_, link_, c_channel_), *address);
          l3 += ' ';
          l3 += layer3_address_name(group->address);
          l3 += ' ';
          l3 += std::to_string(*address);
        }
      }
      if (!l3.empty()) part(l3);
      if (efa) {
        add_number(item, efa_, *efa);
        part("EFA " + std::to_string(*efa));
      }
      // Link 3 and channel 16 give 3 << 5 | 16 = 112.
      if (interface) {
        add_number(item, interface_id_, *interface);
        part("interface " + std::to_string(*interface));
      }
      item->has_text = true;
      model::text_append(&packet, item->text, text);
    });
  }
}

}  // namespace v5ua_view
