// Reading literals as the values of a type.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "syntax.h"

namespace filter {

// 10, 0x1f, 017.
std::optional<uint64_t> parse_number(std::string_view text);
// aa:bb:cc, aa-bb-cc, aabbcc (also a single byte, 01).
std::optional<std::string> parse_byte_block(std::string_view text);
// 192.168.50.0/24, fe80::/10, 02:00:00:00:00:01 as bytes and prefix.
std::optional<Value> parse_address(Type type, std::string_view text);
std::string address_text(Type type, const Value &value);

}  // namespace filter
