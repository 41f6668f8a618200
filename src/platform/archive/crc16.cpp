#include <array>
#include <cstring>

#include "platform/archive/archive.h"

namespace leaf {

namespace {

// kCrcTables[0] is the byte table; kCrcTables[k][b] is what byte b leaves
// after k more zero bytes, so that eight bytes are folded in at once (the
// check runs over every byte of every member, and byte by byte it took a
// sixth of an extraction's time).
using CrcTables = std::array<std::array<uint16_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i);
    for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c & 1) ? (c >> 1) ^ 0xA001 : c >> 1);
    t[0][i] = c;
  }
  for (int k = 1; k < 8; ++k)
    for (unsigned i = 0; i < 256; ++i)
      t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xff]);
  return t;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

}  // namespace

uint16_t Crc16Arc(const uint8_t* data, size_t n, uint16_t crc) {
  const auto& t = kCrcTables;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint8_t b[8];
    std::memcpy(b, data + i, 8);
    b[0] = static_cast<uint8_t>(b[0] ^ crc);
    b[1] = static_cast<uint8_t>(b[1] ^ (crc >> 8));
    crc = static_cast<uint16_t>(t[7][b[0]] ^ t[6][b[1]] ^ t[5][b[2]] ^ t[4][b[3]] ^ t[3][b[4]] ^ t[2][b[5]] ^
                                t[1][b[6]] ^ t[0][b[7]]);
  }
  for (; i < n; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ data[i]) & 0xff]);
  return crc;
}

}  // namespace leaf
