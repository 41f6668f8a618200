#pragma once
// The CRC-16 that XMODEM blocks and ZMODEM headers both carry: polynomial
// 0x1021, initial value 0, no reflection. "123456789" gives 0x31C3.
#include <cstddef>
#include <cstdint>

namespace leaf {

uint16_t Crc16Ccitt(const uint8_t* p, size_t n, uint16_t crc = 0);

}  // namespace leaf
