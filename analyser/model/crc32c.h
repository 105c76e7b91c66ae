// CRC32c (Castagnoli), the checksum of SCTP common headers: reflected
// polynomial 0x82F63B78, initial value and final XOR 0xFFFFFFFF.
#pragma once

#include <cstddef>
#include <cstdint>

namespace model {

// The checksum of `length` bytes at `data`.
uint32_t crc32c(const uint8_t *data, size_t length);

// Incremental form: start from crc32c_init(), feed any number of pieces with
// crc32c_update(), finish with crc32c_final(). Feeding the pieces of a buffer
// in order gives the same result as crc32c() over the whole.
constexpr uint32_t crc32c_init() { return 0xFFFFFFFFu; }
uint32_t crc32c_update(uint32_t state, const uint8_t *data, size_t length);
constexpr uint32_t crc32c_final(uint32_t state) { return state ^ 0xFFFFFFFFu; }

}  // namespace model
