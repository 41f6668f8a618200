#pragma once
// Pieces of the XMODEM family that tests and the test receivers share with
// the sender: the control characters, the block checks and the framing of
// one block.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/protocol/crc16.h"

namespace leaf::xmodem {

constexpr uint8_t kSoh = 0x01;  // 128-byte block
constexpr uint8_t kStx = 0x02;  // 1024-byte block
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kSub = 0x1A;  // pads the last block
constexpr uint8_t kCrcRequest = 'C';
constexpr uint8_t kStreamRequest = 'G';

// The XMODEM CRC (Crc16Ccitt): "123456789" gives 0x31C3.
inline uint16_t Crc16(const uint8_t* p, size_t n, uint16_t crc = 0) { return Crc16Ccitt(p, n, crc); }
// Arithmetic sum of the data bytes, modulo 256.
uint8_t Checksum(const uint8_t* p, size_t n);

// One framed block: header byte (SOH for 128, STX for 1024 data bytes),
// block number, its complement, the data padded with `pad` to the block
// length, and the checksum or the CRC (high byte first).
void FrameBlock(std::vector<uint8_t>& out, uint8_t number, const uint8_t* data, size_t n,
                size_t blockLength, bool crc, uint8_t pad = kSub);

// The data of a YMODEM header block (block 0): name, NUL, then the length
// in decimal, the modification time and the mode in octal, separated by
// spaces. Unused bytes stay NUL; the caller frames it in 128 or 1024 bytes.
std::string HeaderBlockData(const std::string& name, int64_t size, int64_t mtime, unsigned mode);

}  // namespace leaf::xmodem
