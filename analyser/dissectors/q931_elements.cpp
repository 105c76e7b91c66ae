/*
 * Decodes the contents of Q.931 variable-length information elements into tree fields and a short
 * summary on the element's item. find_element_decoder picks a decoder by identifier, and the
 * q931.cpp walk calls it with a buffer cut to the element's length. The decoders go octet by
 * octet, with bit 8 marking the last octet of a group, and pass unknown extension octets to
 * skip_rest_of_group. The returned position matters: the caller shows whatever lies between it and
 * the end of the content as extra octets. A read past the content throws, and the fields added
 * until then stay in the tree.
 */
#include "q931_elements.h"

#include "q931_fields.h"
#include "q931_values.h"

namespace dissectors::q931 {
namespace {

using model::buffer_length;
using model::buffer_u8;
using model::tree_add_field;

// The extension bit works in reverse: a clear bit 8 means that another octet of the group follows,
// so 0x21 continues and 0xA1 ends.
bool is_last_octet(uint8_t octet) { return (octet & 0x80) != 0; }

// The result goes straight into a %s, so a value without a table entry must still give a string
// and not null.
const char *text_or_unknown(const value_string *table, uint32_t value) {
  const char *text = value_text(table, value);
  return text ? text : "Unknown";
}

// Octets of a group the decoder does not know (extension octets of a later
// edition): shown raw up to the octet that ends the group. Returns the
// position behind them.
int32_t skip_rest_of_group(host_buffer *c, host_node *t, int32_t pos, uint8_t previous) {
  // `previous` is the last octet already decoded, and `pos` lies right behind it. With previous
  // 0x21 and the octets 0x05 0x83 at position 1, both are read and 3 is returned; with previous
  // 0xA1 nothing is read and pos comes back unchanged.
  int32_t start = pos;
  while (!is_last_octet(previous)) previous = buffer_u8(c, pos++);
  // A group that had already ended gets no empty raw field.
  if (pos > start) tree_add_field(t, field_ie_content, c, start, pos - start);
  return pos;
}

// ---- Bearer capability ---------------------------------------------------

// Octet 5b: its meaning depends on the rate adaption of octet 5.
void add_bearer_octet_5b(host_buffer *c, host_node *t, int32_t pos, uint8_t layer1_protocol) {
  // The extension bit is common to all forms of this octet, so it is added before the protocol
  // decides on the rest.
  tree_add_field(t, field_extension, c, pos, 1);
  if (layer1_protocol == 0x01) {  // V.110/X.30
    model::add_octet_fields(t, c, pos,
                            {field_intermediate_rate, field_nic_tx, field_nic_rx,
                             field_flow_control_tx, field_flow_control_rx});
  } else if (layer1_protocol == 0x08) {  // V.120
    model::add_octet_fields(
        t, c, pos,
        {field_rate_adaption_header, field_multiple_frame, field_protocol_sensitive,
         field_lli_negotiation, field_assignor, field_inband_negotiation});
  } else {
    tree_add_field(t, field_ie_content, c, pos, 1);
  }
}

// Octet 5 and its extensions 5a to 5d.
int32_t decode_bearer_layer1(host_buffer *c, host_node *t, int32_t pos) {
  // `octet` always holds the octet read last, since its bit 8 decides whether the loop goes on,
  // while `protocol` is kept from octet 5 for use at 5b. For 0x21 0x8F at position 2, the protocol
  // is 1, 0x8F is shown as 5a and ends the group, and 4 is returned.
  uint8_t octet = buffer_u8(c, pos);
  uint8_t protocol = octet & 0x1F;
  model::add_octet_fields(t, c, pos, {field_extension, field_layer_ident, field_layer1_protocol});
  ++pos;
  for (int sub = 0; sub < 4 && !is_last_octet(octet); ++sub, ++pos) {
    octet = buffer_u8(c, pos);
    switch (sub) {
      case 0:  // 5a
        model::add_octet_fields(
            t, c, pos, {field_extension, field_sync_async, field_negotiation, field_user_rate});
        break;
      case 1:
        add_bearer_octet_5b(c, t, pos, protocol);
        break;
      case 2:  // 5c
        model::add_octet_fields(t, c, pos,
                                {field_extension, field_stop_bits, field_data_bits, field_parity});
        break;
      default:  // 5d
        model::add_octet_fields(t, c, pos, {field_extension, field_duplex, field_modem_type});
        break;
    }
  }
  // Only matters when 5d still has bit 8 clear: the octets after it are shown raw.
  return skip_rest_of_group(c, t, pos, octet);
}

// Octet 6 (layer 2) or 7 (layer 3).
int32_t decode_bearer_layer2_or_3(host_buffer *c, host_node *t, int32_t pos, int32_t protocol) {
  uint8_t octet = buffer_u8(c, pos);
  // `protocol` is the id of the field to show, not a protocol value; it is all that differs
  // between the two layers.
  model::add_octet_fields(t, c, pos, {field_extension, field_layer_ident, protocol});
  return skip_rest_of_group(c, t, pos + 1, octet);
}

// For the contents 0x80 0x90 0xA3, octets 3 and 4 both end their groups, so there is no 4.1. Then
// 0xA3 has layer bits 01 and goes to decode_bearer_layer1 with protocol 3, and 3 is returned.
int32_t decode_bearer_capability(host_buffer *c, host_node *t, host_node *item) {
  uint8_t octet3 = buffer_u8(c, 0);
  model::add_octet_fields(t, c, 0, {field_extension, field_coding_standard, field_bearer_itc});
  model::item_append_format(item, ": %s",
                            text_or_unknown(transfer_capability_values, octet3 & 0x1F));
  int32_t pos = skip_rest_of_group(c, t, 1, octet3);

  uint8_t octet4 = buffer_u8(c, pos);
  model::add_octet_fields(t, c, pos, {field_extension, field_transfer_mode, field_transfer_rate});
  ++pos;
  if (!is_last_octet(octet4)) {  // 4.1
    // Reusing octet4 makes the skip below test the extension bit of 4.1; that of octet 4 is known
    // to be clear and would swallow the next group.
    octet4 = buffer_u8(c, pos);
    model::add_octet_fields(t, c, pos, {field_extension, field_rate_multiplier});
    pos = skip_rest_of_group(c, t, pos + 1, octet4);
  }

  // Octets 5 to 7 are each optional; the layer identification says which.
  while (pos < buffer_length(c)) {
    // Bits 7 and 6 name the layer. Every layer decoder moves pos on by at least one octet, so the
    // loop ends. The order of the layers is not checked.
    switch ((buffer_u8(c, pos) >> 5) & 0x3) {
      case 1:
        pos = decode_bearer_layer1(c, t, pos);
        break;
      case 2:
        pos = decode_bearer_layer2_or_3(c, t, pos, field_layer2_protocol);
        break;
      case 3:
        pos = decode_bearer_layer2_or_3(c, t, pos, field_layer3_protocol);
        break;
      default:  // not a layer octet: left to the caller as unexpected octets
        return pos;
    }
  }
  return pos;
}

// ---- Cause -----------------------------------------------------------------

int32_t decode_cause(host_buffer *c, host_node *t, host_node *item) {
  // The contents 0x80 0x90 have no octet 3a, and the cause value is 0x90 & 0x7F = 16.
  uint8_t octet3 = buffer_u8(c, 0);
  model::add_octet_fields(t, c, 0, {field_extension, field_coding_standard, field_cause_location});
  int32_t pos = 1;
  if (!is_last_octet(octet3)) {  // 3a
    uint8_t octet3a = buffer_u8(c, pos);
    model::add_octet_fields(t, c, pos, {field_extension, field_cause_recommendation});
    pos = skip_rest_of_group(c, t, pos + 1, octet3a);
  }
  uint8_t value = buffer_u8(c, pos) & 0x7F;
  model::add_octet_fields(t, c, pos, {field_extension, field_cause_class, field_cause_value});
  model::item_append_format(item, ": %s (%u)", text_or_unknown(cause_values, value), value);
  ++pos;
  // Diagnostics depend on the cause and are shown undivided. They take all that is left, hence the
  // full length as the result.
  if (pos < buffer_length(c)) tree_add_field(t, field_cause_diagnostics, c, pos, -1);
  return buffer_length(c);
}

// ---- Channel identification -----------------------------------------------

int32_t decode_channel_identification(host_buffer *c, host_node *t, host_node *item) {
  uint8_t octet3 = buffer_u8(c, 0);
  // 0xA9 has the primary bit set, the D-channel bit clear and selection 1, so octets 3.2 and 3.3
  // are read. With 0x83 0x95 behind it, the item gets ": channel 21". 0x89 is a basic interface
  // and ends after one octet.
  bool explicit_interface = (octet3 & 0x40) != 0;
  bool primary = (octet3 & 0x20) != 0;
  bool d_channel = (octet3 & 0x04) != 0;
  uint8_t selection = octet3 & 0x03;
  model::add_octet_fields(t, c, 0,
                          {field_extension, field_interface_id_present, field_interface_type,
                           field_preferred_exclusive, field_d_channel});
  // The same two selection bits have different meanings on the two interface types, so each has
  // its own field.
  tree_add_field(t, primary ? field_channel_selection_primary : field_channel_selection_basic, c, 0,
                 1);
  if (!primary)
    model::item_append_format(item, ": %s",
                              text_or_unknown(channel_selection_basic_values, selection));
  int32_t pos = 1;
  if (explicit_interface) {  // 3.1, as long as the extension bits say
    uint8_t octet;
    do {
      octet = buffer_u8(c, pos);
      model::add_octet_fields(t, c, pos, {field_extension, field_interface_id});
      ++pos;
    } while (!is_last_octet(octet));
  }
  // Octets 3.2 and 3.3 exist only when a primary rate channel is indicated.
  if (!primary || d_channel || selection != 1) return pos;
  uint8_t octet32 = buffer_u8(c, pos);
  model::add_octet_fields(
      t, c, pos, {field_extension, field_coding_standard, field_number_or_map, field_channel_type});
  pos = skip_rest_of_group(c, t, pos + 1, octet32);
  // This bit tells a slot map from channel numbers. The map has no extension bits to end it, so it
  // takes the rest of the content.
  if (octet32 & 0x10) {
    tree_add_field(t, field_channel_slot_map, c, pos, -1);
    return buffer_length(c);
  }
  const char *separator = ": channel ";
  uint8_t octet;
  do {  // one channel number per octet, the last one with bit 8 set
    octet = buffer_u8(c, pos);
    model::add_octet_fields(t, c, pos, {field_extension, field_channel_number});
    model::item_append_format(item, "%s%u", separator, octet & 0x7F);
    separator = ", ";
    ++pos;
  } while (!is_last_octet(octet));
  return pos;
}

// ---- Call state, progress indicator, restart indicator ---------------------

int32_t decode_call_state(host_buffer *c, host_node *t, host_node *item) {
  // The low six bits are the state. No extension bit is tested here, so exactly one octet is
  // decoded.
  uint8_t octet3 = buffer_u8(c, 0);
  model::add_octet_fields(t, c, 0, {field_call_state_coding, field_call_state});
  model::item_append_format(item, ": %s", text_or_unknown(call_state_values, octet3 & 0x3Fu));
  return 1;
}

int32_t decode_progress_indicator(host_buffer *c, host_node *t, host_node *item) {
  uint8_t octet3 = buffer_u8(c, 0);
  model::add_octet_fields(t, c, 0,
                          {field_extension, field_coding_standard, field_progress_location});
  int32_t pos = skip_rest_of_group(c, t, 1, octet3);
  // Read behind any extension octets of octet 3. For 0x82 0x88 the description is 8 and 2 is
  // returned.
  uint8_t description = buffer_u8(c, pos) & 0x7F;
  model::add_octet_fields(t, c, pos, {field_extension, field_progress_description});
  model::item_append_format(item, ": %s (%u)",
                            text_or_unknown(progress_description_values, description), description);
  return pos + 1;
}

int32_t decode_restart_indicator(host_buffer *c, host_node *t, host_node *item) {
  uint8_t octet3 = buffer_u8(c, 0);
  model::add_octet_fields(t, c, 0, {field_extension, field_restart_class});
  model::item_append_format(item, ": %s", text_or_unknown(restart_class_values, octet3 & 0x07u));
  return 1;
}

// ---- Texts and numbers -----------------------------------------------------

void append_quoted(host_node *item, host_buffer *c, int32_t pos) {
  // The octets have no terminating zero, so their count is passed as the precision. With none
  // left, no pointer is asked for and the item shows empty quotes.
  int32_t n = model::buffer_remaining(c, pos);
  const uint8_t *p = n ? model::buffer_bytes(c, pos, n) : nullptr;
  model::item_append_format(item, ": '%.*s'", int(n), p ? reinterpret_cast<const char *>(p) : "");
}

// The item is left without a summary; the text appears only in the subtree.
int32_t decode_display(host_buffer *c, host_node *t, host_node *) {
  tree_add_field(t, field_display_text, c, 0, -1);
  return buffer_length(c);
}

int32_t decode_keypad(host_buffer *c, host_node *t, host_node *item) {
  tree_add_field(t, field_keypad_text, c, 0, -1);
  append_quoted(item, c, 0);
  return buffer_length(c);
}

// Octet 3 (type of number, numbering plan), for calling and connected
// numbers the optional octet 3a (presentation, screening), then the digits.
int32_t decode_party_number(host_buffer *c, host_node *t, host_node *item, int32_t digits_field,
                            bool may_have_octet_3a) {
  uint8_t octet3 = buffer_u8(c, 0);
  model::add_octet_fields(t, c, 0, {field_extension, field_type_of_number, field_numbering_plan});
  int32_t pos = 1;
  // Without may_have_octet_3a, an octet following an open octet 3 is shown raw. In both cases 0x21
  // 0x83 puts the first digit at position 2.
  if (may_have_octet_3a && !is_last_octet(octet3)) {
    uint8_t octet3a = buffer_u8(c, pos);
    model::add_octet_fields(t, c, pos, {field_extension, field_presentation, field_screening});
    pos = skip_rest_of_group(c, t, pos + 1, octet3a);
  } else {
    pos = skip_rest_of_group(c, t, pos, octet3);
  }
  tree_add_field(t, digits_field, c, pos, -1);
  append_quoted(item, c, pos);
  return buffer_length(c);
}

// Called numbers have no presentation and screening octet, hence false.
int32_t decode_called_number(host_buffer *c, host_node *t, host_node *item) {
  return decode_party_number(c, t, item, field_called_number_digits, false);
}

int32_t decode_calling_number(host_buffer *c, host_node *t, host_node *item) {
  return decode_party_number(c, t, item, field_calling_number_digits, true);
}

int32_t decode_connected_number(host_buffer *c, host_node *t, host_node *item) {
  return decode_party_number(c, t, item, field_connected_number_digits, true);
}

// ---- Date/time --------------------------------------------------------------

// Year, month and day are always there; hour, minute and second each only
// when the length allows.
int32_t decode_date_time(host_buffer *c, host_node *t, host_node *item) {
  // The index of a part is also its offset in the content.
  const int32_t parts[] = {field_year, field_month,  field_day,
                           field_hour, field_minute, field_second};
  // Starting at 3 makes a content of fewer octets run into the bounds error. Five octets give 5;
  // eight give 6, and the caller shows the other two.
  int32_t present = 3;
  while (present < 6 && present < buffer_length(c)) ++present;
  for (int32_t i = 0; i < present; ++i) tree_add_field(t, parts[i], c, i, 1);
  model::item_append_format(item, ": %02u-%02u-%02u", buffer_u8(c, 0), buffer_u8(c, 1),
                            buffer_u8(c, 2));
  // A blank parts the date from the time, then colons part the time: 24, 3, 7, 14, 5 gives ":
  // 24-03-07 14:05".
  const char *separator = " ";
  for (int32_t i = 3; i < present; ++i) {
    model::item_append_format(item, "%s%02u", separator, buffer_u8(c, i));
    separator = ":";
  }
  return present;
}

struct DecoderRow {
  uint8_t identifier;
  element_decoder decode;
};

// Codeset 0 identifiers, all below 0x80, because the walk takes an octet with bit 8 set as a
// single-octet element. A new decoder needs a row here to be reached.
const DecoderRow decoders[] = {
    {0x04, &decode_bearer_capability},  {0x08, &decode_cause},
    {0x14, &decode_call_state},         {0x18, &decode_channel_identification},
    {0x1E, &decode_progress_indicator}, {0x28, &decode_display},
    {0x29, &decode_date_time},          {0x2C, &decode_keypad},
    {0x4C, &decode_connected_number},   {0x6C, &decode_calling_number},
    {0x70, &decode_called_number},      {0x79, &decode_restart_indicator},
};

}  // namespace

element_decoder find_element_decoder(uint8_t identifier) {
  for (const DecoderRow &row : decoders)
    if (row.identifier == identifier) return row.decode;
  // Null makes the caller show the content raw, without an error.
  return nullptr;
}

}  // namespace dissectors::q931
