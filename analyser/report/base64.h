// The page carries the frames' bytes as base64 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace report {

// Standard base64 (RFC 4648), appended.
void append_base64(const uint8_t *data, std::size_t length, std::string &out);

}  // namespace report
