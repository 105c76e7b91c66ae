// Small builders of V5UA messages, V5.2 layer 3 messages and Q.931
// messages, so that the demo session reads as a list of messages rather
// than hex.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "capture_writer.h"

namespace demo {

using capture_writer::Bytes;

// ---- V5UA (standard layout) -----------------------------------------------------

namespace msg_class {
constexpr uint8_t management = 0, asp_state = 3, asp_traffic = 4, boundary_primitives = 9;
}

// Common header (version 1) with the length over the padded parameters.
Bytes v5ua_message(uint8_t message_class, uint8_t message_type, const std::vector<Bytes> &parameters = {});
// One parameter: tag, length over tag, length and value, zero padding to 4.
Bytes parameter(uint16_t tag, const Bytes &value);

Bytes interface_id(uint32_t link, uint8_t channel);
Bytes dlci(uint8_t sapi, uint8_t tei, uint16_t envelope_function_address);
Bytes protocol_data(const Bytes &layer3);
Bytes traffic_mode_type(uint32_t mode);
Bytes interface_range(uint32_t start, uint32_t end);
Bytes heartbeat_data(const Bytes &data);
Bytes status(uint16_t type, uint16_t identification);
Bytes error_code(uint32_t code);
Bytes diagnostic_info(const Bytes &data);
Bytes link_status(uint32_t status);
Bytes sa_bit_status(uint16_t bit_id, uint16_t bit_value);
Bytes error_reason(uint32_t reason);
Bytes release_reason(uint32_t reason);
Bytes info_string(std::string_view text);

// Draft layout: a boundary primitive whose tag-1 parameter's length counts
// the identifier only, followed by DLCI, address and the layer 3 content;
// the header's length counts the bytes behind the header.
Bytes draft_boundary_message(uint8_t message_type, uint32_t link, uint8_t channel, uint8_t sapi,
                             uint8_t tei, uint16_t envelope_function_address, const Bytes &layer3);

// Envelope function addresses of the V5 protocols.
namespace efa {
constexpr uint16_t pstn = 8176, control = 8177, bcc = 8178, protection = 8179, link_control = 8180;
}

// The info column text of a message of the given class and type.
std::string message_name(uint8_t message_class, uint8_t message_type);
// The whole info column a message gives: its name and a blank, then the name of
// the Q.931 message it carries, if any.
std::string expected_info(const Bytes &message);

// ---- V5.2 layer 3 -------------------------------------------------------------------

namespace l3 {
constexpr uint8_t establish = 0x00, establish_ack = 0x01, signal = 0x02, signal_ack = 0x03,
                  disconnect = 0x08, disconnect_complete = 0x09, port_control = 0x10,
                  port_control_ack = 0x11, common_control = 0x12, common_control_ack = 0x13,
                  switch_over_req = 0x18, switch_over_com = 0x19, switch_over_ack = 0x1B,
                  allocation = 0x20, allocation_complete = 0x21, de_allocation = 0x23,
                  de_allocation_complete = 0x24, link_control = 0x30, link_control_ack = 0x31;
}

// Protocol discriminator, two address octets, message type, elements.
Bytes layer3(uint8_t address_high, uint8_t address_low, uint8_t message_type,
             const std::vector<Bytes> &elements = {});
// The two address octets of a PSTN port (15 bits, the lowest bit of the
// upper octet set).
Bytes pstn_message(uint16_t port, uint8_t message_type, const std::vector<Bytes> &elements = {});
// A variable-length element: identifier, length, content.
Bytes element(uint8_t identifier, const Bytes &content);
// A single-octet element: identifier in the high nibble, value in the low.
Bytes single_octet(uint8_t identifier_nibble, uint8_t value);

Bytes sequence_number(uint8_t n);  // PSTN, 7 bits with the extension bit
Bytes steady_signal(uint8_t type_code);
Bytes pulsed_signal(uint8_t pulse_type, uint8_t duration, uint8_t pulses);
Bytes digit_signal(uint8_t digit, bool ack_requested);
Bytes cadenced_ringing(uint8_t type);
Bytes control_function_element(uint8_t function);
Bytes control_function_id(uint8_t function);
Bytes variant(uint8_t v);
Bytes l3_interface_id(uint32_t id);  // 24 bits
Bytes pstn_user_port(uint16_t port);
Bytes isdn_user_port(uint16_t efa_value);
Bytes isdn_port_channel(uint8_t time_slot);
Bytes v5_time_slot(uint8_t link, uint8_t time_slot);
Bytes protection_sequence_number(uint8_t n);
Bytes c_channel_id(uint8_t link, uint8_t time_slot);
Bytes link_control_function(uint8_t function);

// ---- Q.931 (one-octet call reference) -------------------------------------------------

namespace q931 {
constexpr uint8_t alerting = 0x01, call_proceeding = 0x02, setup = 0x05, connect = 0x07,
                  connect_ack = 0x0F, disconnect = 0x45, release = 0x4D, release_complete = 0x5A;
}
// `from_originator` clears the call reference flag (the side that chose it).
Bytes q931_message(uint8_t call_reference, bool from_originator, uint8_t message_type,
                   const std::vector<Bytes> &elements = {});

}  // namespace demo
