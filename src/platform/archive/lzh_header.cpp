#include "platform/archive/lzh_header.h"

#include <algorithm>

namespace leaf::lzh {

namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

}  // namespace

bool LooksLikeMethod(const uint8_t* p) { return p[0] == '-' && p[1] == 'l' && p[4] == '-'; }

long FindFirstHeader(const uint8_t* p, size_t n) {
  for (size_t i = 2; i + 5 <= n; ++i)
    if (LooksLikeMethod(p + i)) return static_cast<long>(i - 2);
  return -1;
}

ParseResult ParseHeader(const uint8_t* p, size_t n, Header* h) {
  if (n == 0 || p[0] == 0) return ParseResult::kEnd;
  size_t size = p[0];
  if (n < 2 || n < size + 2) return ParseResult::kTruncated;
  if (size < kFixedHeaderBytes) return ParseResult::kBadFormat;
  const uint8_t* b = p + 2;
  uint8_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + b[i]);
  if (sum != p[1]) return ParseResult::kBadFormat;
  if (!LooksLikeMethod(b)) return ParseResult::kBadFormat;
  size_t nameLength = b[19];
  // Level-0 headers may carry extra bytes after the CRC; fewer than the
  // fields need is a broken header.
  if (b[18] != 0 || nameLength + kFixedHeaderBytes > size) return ParseResult::kBadFormat;
  h->Method.assign(reinterpret_cast<const char*>(b), 5);
  h->PackedSize = Le32(b + 5);
  h->OriginalSize = Le32(b + 9);
  h->DosTime = Le16(b + 13);
  h->DosDate = Le16(b + 15);
  h->Attribute = b[17];
  h->Level = b[18];
  h->Name.assign(reinterpret_cast<const char*>(b + 20), nameLength);
  h->Crc = Le16(b + 20 + nameLength);
  h->Raw.assign(p, p + size + 2);
  return ParseResult::kOk;
}

std::vector<uint8_t> BuildHeader(const Header& h) {
  std::vector<uint8_t> v;
  size_t nameLength = std::min(h.Name.size(), kMaxNameLength);
  v.push_back(static_cast<uint8_t>(kFixedHeaderBytes + nameLength));
  v.push_back(0);
  for (size_t i = 0; i < 5; ++i) v.push_back(i < h.Method.size() ? static_cast<uint8_t>(h.Method[i]) : '-');
  Put32(v, h.PackedSize);
  Put32(v, h.OriginalSize);
  Put16(v, h.DosTime);
  Put16(v, h.DosDate);
  v.push_back(h.Attribute);
  v.push_back(0);
  v.push_back(static_cast<uint8_t>(nameLength));
  v.insert(v.end(), h.Name.begin(), h.Name.begin() + static_cast<long>(nameLength));
  Put16(v, h.Crc);
  uint8_t sum = 0;
  for (size_t i = 2; i < v.size(); ++i) sum = static_cast<uint8_t>(sum + v[i]);
  v[1] = sum;
  return v;
}

}  // namespace leaf::lzh
