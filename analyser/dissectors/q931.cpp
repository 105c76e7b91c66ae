// The analyser's own ITU-T Q.931 decoder: message header, the walk over the
// information elements with codeset shifts, and the info column summary.
#include "q931.h"

#include <cstdio>
#include <optional>
#include <string>

#include "errors.h"
#include "packet.h"
#include "q931_elements.h"
#include "q931_fields.h"
#include "q931_values.h"
#include "registry.h"
#include "tree.h"

namespace dissectors {
namespace q931 {
namespace {

using model::buffer_length;
using model::buffer_u8;
using model::tree_add_field;

constexpr uint8_t discriminator_q931 = 0x08;
constexpr uint8_t message_type_escape = 0x00;

// The message name goes behind whatever the caller put in the info column,
// one blank apart.
void append_info(packet_info *pinfo, const char *name) {
  if (!pinfo || !pinfo->columns || !pinfo->columns->writable[COLUMN_INFO]) return;
  std::string &info = pinfo->columns->text[COLUMN_INFO];
  if (!info.empty() && info.back() != ' ') info += ' ';
  info += name;
}

void append_message_type_info(packet_info *pinfo, uint8_t message_type) {
  if (const char *name = value_text(message_type_values, message_type)) {
    append_info(pinfo, name);
    return;
  }
  char unknown[40];
  std::snprintf(unknown, sizeof unknown, "Unknown message type 0x%02x", message_type);
  append_info(pinfo, unknown);
}

// The call reference value without the flag bit. Q.931 uses one or two
// octets; a longer one does not fit the field and is shown octet by octet.
void add_call_reference(host_buffer *b, host_node *t, int32_t length) {
  if (length == 0) {
    model::tree_add_label(t, b, 2, 0, "Dummy call reference");
    return;
  }
  model::check_read(b, 2, length);
  tree_add_field(t, field_call_ref_flag, b, 2, 1);
  if (length > 4) {
    host_node *item = model::tree_add_label(t, b, 2, length, "Call reference value:");
    for (int32_t i = 0; i < length; ++i) {
      unsigned octet = buffer_u8(b, 2 + i);
      model::item_append_format(item, " %02x", i == 0 ? octet & 0x7Fu : octet);
    }
    model::item_append_text(item, " (longer than four octets)");
    return;
  }
  uint32_t value = buffer_u8(b, 2) & 0x7Fu;
  for (int32_t i = 1; i < length; ++i) value = (value << 8) | buffer_u8(b, 2 + i);
  model::tree_add_field_value(t, field_call_ref, b, 2, length, value);
}

// Which codeset an element belongs to: the locked one, or for the element
// right behind a non-locking shift, the one that shift names.
struct CodesetState {
  uint8_t locked = 0;
  bool locked_by_shift = false;
  bool non_locking_pending = false;
  uint8_t non_locking = 0;
};

struct ElementCodeset {
  uint8_t codeset;
  bool from_shift;
};

ElementCodeset next_element_codeset(CodesetState &state) {
  if (state.non_locking_pending) {
    state.non_locking_pending = false;
    return {state.non_locking, true};
  }
  return {state.locked, state.locked_by_shift};
}

void add_element_identifier(host_node *sub, host_buffer *b, int32_t offset, uint8_t identifier,
                            const char *name) {
  model::tree_add_field_value_text(sub, field_ie_id, b, offset, 1, identifier,
                                   "Information element: %s (0x%02x)", name, identifier);
}

void add_element_codeset(host_node *sub, host_buffer *b, int32_t offset, ElementCodeset codeset) {
  if (codeset.from_shift)
    model::tree_add_field_value(sub, field_codeset, b, offset, 0, codeset.codeset);
}

const char *single_octet_name(uint8_t octet, uint8_t codeset) {
  uint8_t key = (octet & 0xF0) == 0xA0 ? octet : uint8_t(octet & 0xF0);
  // The shift keeps its meaning in every codeset; the others are codeset 0's.
  if (key != 0x90 && codeset != 0) return nullptr;
  return value_text(single_octet_element_values, key);
}

void decode_single_octet_element(host_buffer *b, int32_t offset, host_node *t,
                                 ElementCodeset codeset, CodesetState &state) {
  uint8_t octet = buffer_u8(b, offset);
  const char *known = single_octet_name(octet, codeset.codeset);
  const char *name = known ? known : "Unknown single-octet information element";
  host_node *item = model::tree_add_label(t, b, offset, 1, name);
  host_node *sub = model::item_open_subtree(item, subtree_element);
  add_element_identifier(sub, b, offset, octet, name);
  add_element_codeset(sub, b, offset, codeset);

  switch (known ? (octet & 0xF0) : 0) {
    case 0x90: {
      bool non_locking = (octet & 0x08) != 0;
      auto target = uint8_t(octet & 0x07);
      tree_add_field(sub, field_shift_type, b, offset, 1);
      tree_add_field(sub, field_shift_codeset, b, offset, 1);
      model::item_append_format(item, ": %s to codeset %u", non_locking ? "non-locking" : "locking",
                                target);
      if (non_locking) {
        state.non_locking_pending = true;
        state.non_locking = target;
      } else {
        state.locked = target;
        state.locked_by_shift = true;
      }
      break;
    }
    case 0xB0:
      tree_add_field(sub, field_congestion_level, b, offset, 1);
      break;
    case 0xD0:
      tree_add_field(sub, field_repeat_indicator, b, offset, 1);
      break;
    default:
      break;
  }
}

const char *variable_element_name(uint8_t identifier, uint8_t codeset, char (&scratch)[48]) {
  if (codeset == 0) {
    if (const char *name = value_text(information_element_values, identifier)) return name;
    return "Unknown information element";
  }
  std::snprintf(scratch, sizeof scratch, "Codeset %u information element", codeset);
  return scratch;
}

// Decodes the content of one element. A content shorter than the element's
// fields leaves what was decoded, a clear mark, and the error for the caller
// to raise once the walk is done: the next element's position is known.
void decode_element_content(host_buffer *content, uint8_t identifier, ElementCodeset codeset,
                            host_node *sub, host_node *item,
                            std::optional<model::BoundsError> &first_error) {
  element_decoder decode = codeset.codeset == 0 ? find_element_decoder(identifier) : nullptr;
  int32_t length = buffer_length(content);
  if (!decode) {
    if (length > 0) tree_add_field(sub, field_ie_content, content, 0, -1);
    return;
  }
  try {
    int32_t decoded = decode(content, sub, item);
    if (decoded < length) {
      host_node *extra = tree_add_field(sub, field_ie_content, content, decoded, -1);
      model::item_append_text(extra, " (octets behind the element's fields)");
    }
  } catch (const model::BoundsError &error) {
    model::tree_add_labelf(sub, content, 0, -1, "[Element too short for its fields: length %d]",
                           int(length));
    model::item_append_text(item, " [too short]");
    if (!first_error) first_error = error;
  }
}

// Returns the offset behind the element.
int32_t decode_variable_element(host_buffer *b, int32_t offset, host_node *t,
                                ElementCodeset codeset,
                                std::optional<model::BoundsError> &first_error) {
  uint8_t identifier = buffer_u8(b, offset);
  char scratch[48];
  const char *name = variable_element_name(identifier, codeset.codeset, scratch);
  int32_t left = buffer_length(b) - offset;
  if (left < 2) {
    host_node *item = model::tree_add_label(t, b, offset, 1, name);
    model::item_append_text(item, " [length octet missing]");
    host_node *sub = model::item_open_subtree(item, subtree_element);
    add_element_identifier(sub, b, offset, identifier, name);
    model::throw_bounds(b, offset + 1, 1);
  }
  int32_t length = buffer_u8(b, offset + 1);
  bool overlong = length > left - 2;
  host_node *item = model::tree_add_label(t, b, offset, overlong ? -1 : 2 + length, name);
  host_node *sub = model::item_open_subtree(item, subtree_element);
  add_element_identifier(sub, b, offset, identifier, name);
  host_node *length_item = tree_add_field(sub, field_ie_length, b, offset + 1, 1);
  add_element_codeset(sub, b, offset, codeset);
  if (overlong) {
    // Nothing behind it can be placed: show what is there and end the message.
    model::item_append_format(length_item, " (only %d octets follow)", int(left - 2));
    model::item_append_text(item, " [length past the end of the message]");
    if (left > 2) tree_add_field(sub, field_ie_content, b, offset + 2, -1);
    model::throw_bounds(b, offset + 2, length);
  }
  host_buffer *content = model::buffer_slice(b, offset + 2, length, length);
  decode_element_content(content, identifier, codeset, sub, item, first_error);
  return offset + 2 + length;
}

void decode_elements(host_buffer *b, int32_t offset, host_node *t) {
  CodesetState state;
  std::optional<model::BoundsError> first_error;
  while (offset < buffer_length(b)) {
    ElementCodeset codeset = next_element_codeset(state);
    if (buffer_u8(b, offset) & 0x80) {
      decode_single_octet_element(b, offset, t, codeset, state);
      ++offset;
    } else {
      offset = decode_variable_element(b, offset, t, codeset, first_error);
    }
  }
  if (first_error) throw *first_error;
}

void decode_q931(host_buffer *b, packet_info *pinfo, host_node *tree) {
  host_node *protocol_item = tree_add_field(tree, proto_q931, b, 0, -1);
  host_node *t = model::item_open_subtree(protocol_item, subtree_message);

  uint8_t discriminator = buffer_u8(b, 0);
  tree_add_field(t, field_disc, b, 0, 1);
  if (discriminator != discriminator_q931) {
    // Not call control: nothing of it can be read as Q.931.
    if (buffer_length(b) > 1) tree_add_field(t, field_message_body, b, 1, -1);
    return;
  }
  int32_t call_ref_length = buffer_u8(b, 1) & 0x0F;
  tree_add_field(t, field_call_ref_len, b, 1, 1);
  add_call_reference(b, t, call_ref_length);
  int32_t type_offset = 2 + call_ref_length;
  uint8_t message_type = buffer_u8(b, type_offset);
  tree_add_field(t, field_message_type, b, type_offset, 1);
  append_message_type_info(pinfo, message_type);

  if (!t) return;  // the summary is all a tree-less decode shows
  int32_t body = type_offset + 1;
  if (message_type == message_type_escape) {
    // The nationally specific type and its contents follow; their layout is not ours.
    if (body < buffer_length(b)) tree_add_field(t, field_message_body, b, body, -1);
    return;
  }
  decode_elements(b, body, t);
}

}  // namespace
}  // namespace q931

void register_q931() {
  int32_t protocol = q931::register_fields();
  model::registry().register_dissector("q931", &q931::decode_q931, protocol);
}

}  // namespace dissectors
