/*
 * Looks up the registry ids of the fields once, when V5uaFields is built, and then fills a
 * V5uaMessage from one tree node at a time by comparing ids. The has_ flags let the first
 * occurrence win, so nodes must be passed in tree order and each message must start from a fresh
 * V5uaMessage.
 */
#include "v5ua_message.h"

#include "registry.h"

namespace stats {

namespace {

int32_t id(const char *filter_name) { return model::registry().find_field(filter_name); }

}  // namespace

V5uaFields::V5uaFields()
    : protocol(id("v5ua")),
      msg_class(id("v5ua.msg_class")),
      msg_type_id(id("v5ua.msg_type_id")),
      efa(id("v5ua.efa")),
      l3_msg_type(id("v5ua.l3_msg_type")),
      q931_protocol(id("q931")),
      q931_msg_type(id("q931.message_type")),
      link_identifier(id("v5ua.link_identifier")),
      channel_identifier(id("v5ua.channel_identifier")),
      text_interface(id("v5ua.text_interface_identifier")),
      link_status(id("v5ua.link_status")) {}

std::vector<int32_t> V5uaFields::ids() const {
  return {protocol,        msg_class,          msg_type_id,    efa,        l3_msg_type,
          q931_protocol,   q931_msg_type,      link_identifier, channel_identifier,
          text_interface,  link_status};
}

std::string value_text(int32_t field, uint32_t value, std::string_view otherwise) {
  const model::Registry &registry = model::registry();
  // An unregistered field (-1) has no value table to search and gives `otherwise`, as does a value
  // missing from the table.
  if (registry.valid(field))
    for (const auto &row : registry.field(field).value_texts)
      if (row.value == value) return std::string(row.text);
  return std::string(otherwise);
}

// The first occurrence of each field counts; a message has one of each.
void read_v5ua_field(const host_node *n, const V5uaFields &f, V5uaMessage &m) {
  const int32_t field = n->field;
  // Unregistered fields have the id -1, so a node with a negative field would otherwise match one
  // of them.
  if (field < 0) return;
  // Guarded by has_type since the class has no flag of its own: once a type id has been read, a
  // later class item is ignored.
  if (field == f.msg_class && !m.has_type) {
    m.msg_class = n->value;
  } else if (field == f.msg_type_id && !m.has_type) {
    m.type_id = n->value;
    m.has_type = true;
  } else if (field == f.efa && !m.has_efa) {
    m.efa = n->value;
    m.has_efa = true;
  } else if (field == f.l3_msg_type && !m.has_l3) {
    m.l3_msg_type = n->value;
    m.has_l3 = true;
  } else if (field == f.q931_msg_type && !m.has_q931) {
    m.q931_msg_type = n->value;
    m.has_q931 = true;
  } else if (field == f.link_identifier && !m.has_link) {
    m.link = n->value;
    m.has_link = true;
  } else if (field == f.channel_identifier && !m.has_channel) {
    m.channel = n->value;
    // An empty view means not found yet. Only the view is stored, so it is valid no longer than
    // the node's bytes.
    m.has_channel = true;
  } else if (field == f.text_interface && m.text_interface.empty() && n->bytes) {
    m.text_interface = {reinterpret_cast<const char *>(n->bytes), std::size_t(n->bytes_length)};
  } else if (field == f.link_status && !m.has_link_status) {
    m.link_status = n->value;
    m.has_link_status = true;
  }
}

}  // namespace stats
