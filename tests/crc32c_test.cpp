// CRC32c against published vectors, and the sliced implementation against a
// plain bit-at-a-time one over every length and alignment the slicing splits.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string_view>
#include <vector>

#include "crc32c.h"

namespace {

// Works the checksum out one bit at a time, lowest bit first, with the CRC32c polynomial in its
// bit-reversed form, as a reference for the sliced code. The register starts as all ones and is
// inverted at the end, so an empty input gives ~0xFFFFFFFF, which is 0 and agrees with the "empty"
// vector below.
uint32_t bitwise_crc32c(const uint8_t *data, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) ? 0x82F63B78u : 0u);
  }
  return ~crc;
}

std::vector<uint8_t> filled(size_t n, uint8_t value) { return std::vector<uint8_t>(n, value); }

// Counts from 0 to n - 1, or back down from n - 1 to 0. For 32 bytes that is 0 to 31 or 31 to 0.
std::vector<uint8_t> counting(size_t n, bool up) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(up ? i : n - 1 - i);
  return bytes;
}

struct KnownVector {
  const char *name;
  std::vector<uint8_t> bytes;
  uint32_t crc;
};

TEST(Crc32c, PublishedVectors) {
  std::string_view check = "123456789";
  const KnownVector vectors[] = {
      {"empty", {}, 0x00000000u},
      {"check string", {check.begin(), check.end()}, 0xE3069283u},
      {"32 zero bytes", filled(32, 0x00), 0x8A9136AAu},
      {"32 0xFF bytes", filled(32, 0xFF), 0x62A8AB43u},
      {"32 incrementing bytes", counting(32, true), 0x46DD794Eu},
      {"32 decrementing bytes", counting(32, false), 0x113FDB5Cu},
      {"iSCSI read command PDU",
       {0x01, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00,
        0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x18, 0x28, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
       0xD9963A56u},
  };
  for (const auto &v : vectors) {
    SCOPED_TRACE(v.name);
    // For the empty row data() may be null, so a length of zero must not lead to a read.
    EXPECT_EQ(model::crc32c(v.bytes.data(), v.bytes.size()), v.crc);
  }
}

TEST(Crc32c, SlicedMatchesBitwiseForEveryLengthAndAlignment) {
  std::vector<uint8_t> bytes(80);
  // A fixed seed gives the same bytes on each run, so a reported start and length can be
  // reproduced.
  uint32_t seed = 12345;
  for (auto &b : bytes) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so the byte is taken from bits
    // 16 to 23.
    b = uint8_t(seed >> 16);
  }
  // Eight neighbouring starts cover each address remainder modulo 8, wherever the vector's storage
  // begins.
  for (size_t start = 0; start < 8; ++start)
    for (size_t length = 0; start + length <= bytes.size(); ++length) {
      SCOPED_TRACE("start " + std::to_string(start) + " length " + std::to_string(length));
      ASSERT_EQ(model::crc32c(bytes.data() + start, length), bitwise_crc32c(bytes.data() + start, length));
    }
}

TEST(Crc32c, PiecesFedInOrderGiveTheWholeChecksum) {
  std::vector<uint8_t> bytes = counting(61, true);
  const uint32_t whole = model::crc32c(bytes.data(), bytes.size());
  // The split runs from 0 to 61 inclusive, so the first or the second piece is empty at the two
  // ends.
  for (size_t split = 0; split <= bytes.size(); ++split) {
    SCOPED_TRACE("split at " + std::to_string(split));
    uint32_t state = model::crc32c_init();
    state = model::crc32c_update(state, bytes.data(), split);
    state = model::crc32c_update(state, bytes.data() + split, bytes.size() - split);
    // The state is carried from one update to the next, and the final step is applied once, after
    // the last piece.
    EXPECT_EQ(model::crc32c_final(state), whole);
  }
}

}  // namespace
