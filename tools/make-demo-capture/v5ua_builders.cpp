/*
 * Composes V5UA messages from the inside out: elements are joined behind a layer 3 or Q.931
 * header, the result becomes a parameter's value, and the padded parameters go behind a common
 * header whose length is worked out last. The builders share no mutable state and return new
 * values, so calls can nest freely. In the other direction, expected_info reads a finished message
 * back and gives its info text.
 */
#include "v5ua_builders.h"

#include <stdexcept>

namespace demo {
namespace {

// Big-endian; bits above the low 16 are dropped, so 0x12345 comes out as 23 45.
Bytes u16(uint32_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
Bytes u32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
// The left side is taken by value, so a chain keeps its written order and leaves named operands
// unchanged.
Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr uint8_t protocol_discriminator_v5 = 0x48, protocol_discriminator_q931 = 0x08;
constexpr uint8_t extension_bit = 0x80;

// Message names by class and type, as the info column shows them.
struct MessageName {
  uint8_t message_class, message_type;
  const char *text;
};
constexpr MessageName message_names[] = {
    {0, 0, "Error"},
    {0, 1, "Notify"},
    {0, 2, "TEI status request"},
    {0, 3, "TEI status confirmation"},
    {0, 4, "TEI status indication"},
    {1, 1, "TEI status request"},
    {1, 2, "TEI status confimation"},
    {1, 3, "TEI status indication"},
    {3, 1, "ASP up"},
    {3, 2, "ASP down"},
    {3, 3, "Heartbeat"},
    {3, 4, "ASP up ack"},
    {3, 5, "ASP down ack"},
    {3, 6, "Heartbeat ack"},
    {4, 1, "ASP active"},
    {4, 2, "ASP inactive"},
    {4, 3, "ASP active ack"},
    {4, 4, "ASP inactive ack"},
    {9, 1, "Data request"},
    {9, 2, "Data indication"},
    {9, 3, "Unit data request"},
    {9, 4, "Unit data indication"},
    {9, 5, "Establish request"},
    {9, 6, "Establish confirmation"},
    {9, 7, "Establish indication"},
    {9, 8, "Release request"},
    {9, 9, "Release confirmation"},
    {9, 10, "Release indication"},
    {9, 11, "Link status start reporting"},
    {9, 12, "Link status stop reporting"},
    {9, 13, "Link status indication"},
    {9, 14, "Sa-Bit set request"},
    {9, 15, "Sa-Bit set confirm"},
    {9, 16, "Sa-Bit status request"},
    {9, 17, "Sa-Bit status indication"},
    {9, 18, "Error indication"},
};

}  // namespace

// ---- V5UA ------------------------------------------------------------------------

Bytes parameter(uint16_t tag, const Bytes &value) {
  // The length is fixed before the padding, so it tells the true size of the value: 5 bytes give
  // length 9 and 12 bytes in all. A reader has to round the length up to reach the next parameter.
  Bytes out = u16(tag) + u16(uint32_t(4 + value.size())) + value;
  while (out.size() % 4) out.push_back(0);
  return out;
}

Bytes v5ua_message(uint8_t message_class, uint8_t message_type, const std::vector<Bytes> &parameters) {
  Bytes body = capture_writer::concat(parameters);
  // The parameters are already padded, so their zeros count too. A single interface_id takes 8
  // bytes and gives length 16.
  return Bytes{1, 0, message_class, message_type} + u32(uint32_t(8 + body.size())) + body;
}

// The link takes the upper 27 bits and the channel the lower 5: link 1 with channel 16 gives 32 +
// 16 = 48. The mask keeps a large channel from spilling into the link number.
Bytes interface_id(uint32_t link, uint8_t channel) { return parameter(1, u32(link << 5 | (channel & 0x1Fu))); }

namespace {
// Both layouts use these four octets. SAPI 0 with TEI 0 gives 00 01, which decode_dlci takes to
// mean that there is no envelope function address.
Bytes dlci_octets(uint8_t sapi, uint8_t tei, uint16_t envelope_function_address) {
  return Bytes{uint8_t(sapi << 2), uint8_t(tei << 1 | 1)} + u16(envelope_function_address);
}
}  // namespace

Bytes dlci(uint8_t sapi, uint8_t tei, uint16_t envelope_function_address) {
  return parameter(5, dlci_octets(sapi, tei, envelope_function_address));
}
Bytes protocol_data(const Bytes &layer3_content) { return parameter(14, layer3_content); }
Bytes traffic_mode_type(uint32_t mode) { return parameter(11, u32(mode)); }
// One pair makes length 12, from which the decoder gets (12 - 4) / 8 = 1 range.
Bytes interface_range(uint32_t start, uint32_t end) { return parameter(8, u32(start) + u32(end)); }
Bytes heartbeat_data(const Bytes &data) { return parameter(9, data); }
Bytes status(uint16_t type, uint16_t identification) { return parameter(13, u16(type) + u16(identification)); }
Bytes error_code(uint32_t code) { return parameter(12, u32(code)); }
Bytes diagnostic_info(const Bytes &data) { return parameter(7, data); }
Bytes link_status(uint32_t s) { return parameter(17, u32(s)); }
Bytes sa_bit_status(uint16_t bit_id, uint16_t bit_value) { return parameter(18, u16(bit_id) + u16(bit_value)); }
Bytes error_reason(uint32_t reason) { return parameter(19, u32(reason)); }
Bytes release_reason(uint32_t reason) { return parameter(15, u32(reason)); }
Bytes info_string(std::string_view text) { return parameter(4, Bytes(text.begin(), text.end())); }

Bytes draft_boundary_message(uint8_t message_type, uint32_t link, uint8_t channel, uint8_t sapi,
                             uint8_t tei, uint16_t envelope_function_address, const Bytes &layer3_content) {
  constexpr uint16_t identifier_length = 4;
  // The layer 3 content has no length of its own here. With 5 bytes of it the body is 4 + 4 + 4 +
  // 5 = 17, padded to 20, and the header says 20 for a message of 28 bytes.
  Bytes body = u16(1) + u16(identifier_length) + u32(link << 5 | (channel & 0x1Fu)) +
               dlci_octets(sapi, tei, envelope_function_address) + layer3_content;
  while (body.size() % 4) body.push_back(0);
  return Bytes{1, 0, msg_class::boundary_primitives, message_type} + u32(uint32_t(body.size())) + body;
}

std::string message_name(uint8_t message_class, uint8_t message_type) {
  for (const auto &m : message_names)
    if (m.message_class == message_class && m.message_type == message_type) return m.text;
  return "UNKNOWN";
}

namespace {

struct Q931Name {
  uint8_t message_type;
  const char *text;
};
constexpr Q931Name q931_names[] = {
    {q931::alerting, "ALERTING"},     {q931::call_proceeding, "CALL PROCEEDING"},
    {q931::setup, "SETUP"},           {q931::connect, "CONNECT"},
    {q931::connect_ack, "CONNECT ACKNOWLEDGE"}, {q931::disconnect, "DISCONNECT"},
    {q931::release, "RELEASE"},       {q931::release_complete, "RELEASE COMPLETE"},
};

// The Q.931 message carried in a standard-layout protocol data parameter, or null.
const char *carried_q931_name(const Bytes &message) {
  constexpr uint16_t protocol_data_tag = 14;
  // Starts behind the 8-byte common header; the condition covers the tag and length read next.
  for (size_t at = 8; at + 4 <= message.size();) {
    const uint16_t tag = uint16_t(message[at] << 8 | message[at + 1]);
    const uint16_t length = uint16_t(message[at + 2] << 8 | message[at + 3]);
    // A length counts its own 4 header bytes, and a length of 0 would keep the walk in place
    // forever.
    if (length < 4) return nullptr;
    if (tag == protocol_data_tag && length >= 8 && message[at + 4] == protocol_discriminator_q931) {
      // Skips the parameter header, the discriminator, the reference length octet and the call
      // reference. Behind interface_id and dlci the parameter starts at 24, so with a one-octet
      // reference the type is at 24 + 4 + 2 + 1 = 31.
      const size_t type_at = at + 4 + 2 + (message[at + 5] & 0x0F);
      if (type_at >= message.size()) return nullptr;
      for (const auto &q : q931_names)
        if (q.message_type == message[type_at]) return q.text;
      return nullptr;
    }
    // Steps over the padding as well: length 9 moves the walk by 12.
    at += (length + 3u) & ~3u;
  }
  return nullptr;
}

}  // namespace

std::string expected_info(const Bytes &message) {
  // at() throws std::out_of_range on a message shorter than 4 bytes. The blank stays even when no
  // Q.931 name follows, because decode_common_header appends it too.
  std::string info = message_name(message.at(2), message.at(3)) + " ";
  if (const char *q931_name = carried_q931_name(message)) info += q931_name;
  return info;
}

// ---- V5.2 layer 3 -------------------------------------------------------------------

Bytes layer3(uint8_t address_high, uint8_t address_low, uint8_t message_type,
             const std::vector<Bytes> &elements) {
  return Bytes{protocol_discriminator_v5, address_high, address_low, message_type} +
         capture_writer::concat(elements);
}

Bytes pstn_message(uint16_t port, uint8_t message_type, const std::vector<Bytes> &elements) {
  // Port 300 (0x12C) becomes 03 2C. A port above 32767 loses its top bit in the shift.
  return layer3(uint8_t((port >> 8) << 1 | 1), uint8_t(port), message_type, elements);
}

Bytes element(uint8_t identifier, const Bytes &content) {
  // The length has one octet; 256 would wrap to 0 and no longer match the content.
  if (content.size() > 255) throw std::length_error("element content longer than 255 octets");
  return Bytes{identifier, uint8_t(content.size())} + content;
}

// An identifier nibble of 8 or more sets the top bit, by which the decoder tells these from
// elements with a length octet: 0x8 with value 3 gives 83.
Bytes single_octet(uint8_t identifier_nibble, uint8_t value) {
  return {uint8_t(identifier_nibble << 4 | (value & 0x0F))};
}

// The number wraps at 128: 1 gives the element 00 01 81, and 128 is sent as 0.
Bytes sequence_number(uint8_t n) { return element(0x00, {uint8_t(extension_bit | (n & 0x7F))}); }
Bytes cadenced_ringing(uint8_t type) { return element(0x01, {uint8_t(extension_bit | (type & 0x7F))}); }
Bytes pulsed_signal(uint8_t pulse_type, uint8_t duration, uint8_t pulses) {
  // Octet 4 without its extension bit: octet 5 (pulse count) follows.
  return element(0x02, {pulse_type, uint8_t(duration & 0x1F), uint8_t(extension_bit | (pulses & 0x1F))});
}
Bytes steady_signal(uint8_t type_code) { return element(0x03, {uint8_t(extension_bit | type_code)}); }
Bytes digit_signal(uint8_t digit, bool ack_requested) {
  // Digit 5 gives 0x85, or 0xC5 with the acknowledgement request in bit 0x40.
  return element(0x04, {uint8_t(extension_bit | (ack_requested ? 0x40 : 0) | (digit & 0x0F))});
}
Bytes control_function_element(uint8_t function) { return element(0x20, {uint8_t(extension_bit | function)}); }
Bytes control_function_id(uint8_t function) { return element(0x21, {uint8_t(extension_bit | function)}); }
Bytes variant(uint8_t v) { return element(0x22, {v}); }
Bytes l3_interface_id(uint32_t id) { return element(0x23, {uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id)}); }
Bytes pstn_user_port(uint16_t port) { return element(0x40, {uint8_t((port >> 8) << 1 | 1), uint8_t(port)}); }
// Shares identifier 0x40 with pstn_user_port; the clear lowest bit of the first octet marks ISDN.
// Address 300 gives 08 58: 300 >> 7 is 2, shifted to 8, and 300 & 0x7F is 44, doubled to 88.
Bytes isdn_user_port(uint16_t efa_value) {
  // Upper six bits of the 13-bit address, then the lower seven.
  return element(0x40, {uint8_t((efa_value >> 7) << 2), uint8_t((efa_value & 0x7F) << 1)});
}
Bytes isdn_port_channel(uint8_t time_slot) { return element(0x41, {uint8_t(extension_bit | (time_slot & 0x1F))}); }
Bytes v5_time_slot(uint8_t link, uint8_t time_slot) { return element(0x42, {link, uint8_t(time_slot & 0x1F)}); }
Bytes protection_sequence_number(uint8_t n) { return element(0x50, {uint8_t(extension_bit | (n & 0x7F))}); }
Bytes c_channel_id(uint8_t link, uint8_t time_slot) { return element(0x51, {link, uint8_t(time_slot & 0x1F)}); }
Bytes link_control_function(uint8_t function) { return element(0x30, {uint8_t(extension_bit | function)}); }

// ---- Q.931 ----------------------------------------------------------------------------

Bytes q931_message(uint8_t call_reference, bool from_originator, uint8_t message_type,
                   const std::vector<Bytes> &elements) {
  // Reference 5 is sent as 05 by the side that chose it and as 85 by the other, so both directions
  // carry the same 7-bit number.
  const uint8_t flag = from_originator ? 0x00 : 0x80;
  return Bytes{protocol_discriminator_q931, 1, uint8_t(flag | (call_reference & 0x7F)), message_type} +
         capture_writer::concat(elements);
}

}  // namespace demo
