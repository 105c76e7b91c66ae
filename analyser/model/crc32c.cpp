// Slicing-by-8: eight table lookups per eight input bytes instead of one per
// byte; the checksum of every SCTP packet is computed on the decode path.
#include "crc32c.h"

#include <array>

namespace model {
namespace {

constexpr uint32_t reflected_polynomial = 0x82F63B78u;

using SliceTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr SliceTables make_slice_tables() {
  SliceTables tables{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) ? reflected_polynomial : 0u);
    tables[0][byte] = crc;
  }
  // tables[k][b]: the CRC of byte b followed by k zero bytes.
  for (size_t k = 1; k < 8; ++k)
    for (size_t byte = 0; byte < 256; ++byte) {
      uint32_t previous = tables[k - 1][byte];
      tables[k][byte] = (previous >> 8) ^ tables[0][previous & 0xFFu];
    }
  return tables;
}

constexpr SliceTables slice_tables = make_slice_tables();

uint32_t little_endian_u32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

uint32_t crc32c_update(uint32_t state, const uint8_t *data, size_t length) {
  const auto &t = slice_tables;
  uint32_t crc = state;
  while (length >= 8) {
    uint32_t low = little_endian_u32(data) ^ crc;
    uint32_t high = little_endian_u32(data + 4);
    crc = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^
          t[4][low >> 24] ^ t[3][high & 0xFFu] ^ t[2][(high >> 8) & 0xFFu] ^
          t[1][(high >> 16) & 0xFFu] ^ t[0][high >> 24];
    data += 8;
    length -= 8;
  }
  while (length--) crc = (crc >> 8) ^ t[0][(crc ^ *data++) & 0xFFu];
  return crc;
}

uint32_t crc32c(const uint8_t *data, size_t length) {
  return crc32c_final(crc32c_update(crc32c_init(), data, length));
}

}  // namespace model
