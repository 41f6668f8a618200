#include "platform/archive/lzh_header.h"

#include <algorithm>

namespace leaf::lzh {

namespace {

// A level-0 member header, offsets from its first byte (N: name length;
// numbers little-endian):
//
//    0      1      2                                 7
//   +------+------+---------------------------------+
//   | size | sum  | method, five bytes ("-lh1-")    |
//   +------+------+---------------------------------+
//    7                     11                    15
//   +---------------------+---------------------+
//   | packed size (32)    | original size (32)  |
//   +---------------------+---------------------+
//    15           17           19     20     21     22
//   +------------+------------+------+------+------+
//   | time (16)  | date (16)  | attr | lvl 0| N    |
//   +------------+------------+------+------+------+
//    22                  22+N         24+N        size+2
//   +-------------------+------------+ - - - - - -+
//   | name, N bytes     | CRC-16     |  extra     |
//   +-------------------+------------+ - - - - - -+
//
// "size" counts the bytes from offset 2 to the header's end (so the whole
// header is size + 2 bytes, the extra ones ignored); "sum" is those bytes
// added up modulo 256. Time and date are DOS stamps; CRC-16 is the
// member's original bytes' (Crc16Arc).
constexpr size_t kSizeAt = 0;
constexpr size_t kChecksumAt = 1;
constexpr size_t kSummedFrom = 2;  // the checksum and the size count from here
constexpr size_t kMethodAt = 2;
constexpr size_t kMethodLength = 5;
constexpr size_t kPackedSizeAt = 7;
constexpr size_t kOriginalSizeAt = 11;
constexpr size_t kTimeAt = 15;
constexpr size_t kDateAt = 17;
constexpr size_t kAttributeAt = 19;
constexpr size_t kLevelAt = 20;
constexpr size_t kNameLengthAt = 21;
constexpr size_t kNameAt = 22;
// The CRC-16 follows the name: at kNameAt + N.
static_assert(kNameAt - kSummedFrom == kFixedHeaderBytes - 2, "the fixed fields and the CRC make kFixedHeaderBytes");

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put32(uint8_t* p, uint32_t x) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(x >> (8 * i));
}
void Put16(uint8_t* p, uint16_t x) {
  p[0] = static_cast<uint8_t>(x);
  p[1] = static_cast<uint8_t>(x >> 8);
}

uint8_t Checksum(const uint8_t* header, size_t size) {
  uint8_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + header[kSummedFrom + i]);
  return sum;
}

}  // namespace

bool LooksLikeMethod(const uint8_t* p) { return p[0] == '-' && p[1] == 'l' && p[4] == '-'; }

long FindFirstHeader(const uint8_t* p, size_t n) {
  for (size_t i = kMethodAt; i + kMethodLength <= n; ++i)
    if (LooksLikeMethod(p + i)) return static_cast<long>(i - kMethodAt);
  return -1;
}

ParseResult ParseHeader(const uint8_t* p, size_t n, Header* h) {
  if (n == 0 || p[kSizeAt] == 0) return ParseResult::kEnd;
  const size_t size = p[kSizeAt];
  if (n < kSummedFrom || n < size + kSummedFrom) return ParseResult::kTruncated;
  if (size < kFixedHeaderBytes) return ParseResult::kBadFormat;
  if (Checksum(p, size) != p[kChecksumAt]) return ParseResult::kBadFormat;
  if (!LooksLikeMethod(p + kMethodAt)) return ParseResult::kBadFormat;
  const size_t nameLength = p[kNameLengthAt];
  // Level-0 headers may carry extra bytes after the CRC; fewer than the
  // fields need is a broken header.
  if (p[kLevelAt] != 0 || nameLength + kFixedHeaderBytes > size) return ParseResult::kBadFormat;
  h->Method.assign(reinterpret_cast<const char*>(p + kMethodAt), kMethodLength);
  h->PackedSize = Le32(p + kPackedSizeAt);
  h->OriginalSize = Le32(p + kOriginalSizeAt);
  h->DosTime = Le16(p + kTimeAt);
  h->DosDate = Le16(p + kDateAt);
  h->Attribute = p[kAttributeAt];
  h->Level = p[kLevelAt];
  h->Name.assign(reinterpret_cast<const char*>(p + kNameAt), nameLength);
  h->Crc = Le16(p + kNameAt + nameLength);
  h->Raw.assign(p, p + kSummedFrom + size);
  return ParseResult::kOk;
}

std::vector<uint8_t> BuildHeader(const Header& h) {
  const size_t nameLength = std::min(h.Name.size(), kMaxNameLength);
  const size_t size = kFixedHeaderBytes + nameLength;
  std::vector<uint8_t> v(kSummedFrom + size, 0);
  uint8_t* p = v.data();
  p[kSizeAt] = static_cast<uint8_t>(size);
  for (size_t i = 0; i < kMethodLength; ++i)
    p[kMethodAt + i] = i < h.Method.size() ? static_cast<uint8_t>(h.Method[i]) : '-';
  Put32(p + kPackedSizeAt, h.PackedSize);
  Put32(p + kOriginalSizeAt, h.OriginalSize);
  Put16(p + kTimeAt, h.DosTime);
  Put16(p + kDateAt, h.DosDate);
  p[kAttributeAt] = h.Attribute;
  p[kLevelAt] = 0;
  p[kNameLengthAt] = static_cast<uint8_t>(nameLength);
  std::copy(h.Name.begin(), h.Name.begin() + static_cast<long>(nameLength), p + kNameAt);
  Put16(p + kNameAt + nameLength, h.Crc);
  p[kChecksumAt] = Checksum(p, size);
  return v;
}

}  // namespace leaf::lzh
