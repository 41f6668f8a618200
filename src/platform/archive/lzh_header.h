#pragma once
// Level-0 member headers: size byte, checksum, method, packed and original
// sizes, DOS time and date, attribute, level, name, CRC-16 of the data.
#include <cstdint>
#include <string>
#include <vector>

namespace leaf::lzh {

constexpr size_t kFixedHeaderBytes = 22;  // header-size count without the name
constexpr size_t kMaxNameLength = 255 - kFixedHeaderBytes;
constexpr uint8_t kArchiveAttribute = 0x20;
constexpr size_t kFirstHeaderSearch = 2048;

struct Header {
  std::string Method;  // five characters, "-lh1-"
  uint32_t PackedSize = 0;
  uint32_t OriginalSize = 0;
  uint16_t DosTime = 0;
  uint16_t DosDate = 0;
  uint8_t Attribute = kArchiveAttribute;
  uint8_t Level = 0;
  std::string Name;
  uint16_t Crc = 0;
  std::vector<uint8_t> Raw;  // the header as stored, for copying unchanged
};

enum class ParseResult { kOk, kEnd, kTruncated, kBadFormat };

// Parses a header from bytes (as many as are at hand; at most 257 are
// needed). kEnd for the terminating zero byte or no bytes at all.
ParseResult ParseHeader(const uint8_t* p, size_t n, Header* h);

// A complete header for h (raw is ignored), checksum included.
std::vector<uint8_t> BuildHeader(const Header& h);

// True when bytes at p look like a method field "-l??-".
bool LooksLikeMethod(const uint8_t* p);

// Offset of the first header in the first bytes of a file: the first
// method field found, less the two bytes before it; -1 when there is none.
long FindFirstHeader(const uint8_t* p, size_t n);

}  // namespace leaf::lzh
