#include "shared/records.h"

#include <algorithm>
#include <cstring>

namespace leaf {

namespace {

// A string of width N: a length byte, then N bytes of which the first
// `length` hold the text; the rest are written as zero.
void PutString(uint8_t* p, const std::string& s, size_t width) {
  const size_t n = std::min(s.size(), width);
  p[0] = static_cast<uint8_t>(n);
  std::memcpy(p + 1, s.data(), n);
  std::memset(p + 1 + n, 0, width - n);
}

// Reads as much of a string field as `avail` bytes hold; a length byte
// larger than the width is taken as the width.
std::string GetString(const uint8_t* p, size_t width, size_t avail) {
  if (avail == 0) return {};
  size_t n = std::min<size_t>(p[0], width);
  n = std::min(n, avail - 1);
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}

void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr size_t kInfoFieldSize = kInfoStringWidth + 1;
constexpr size_t kIssueOffset = 1792;
constexpr size_t kVolumeOffset = 1796;

constexpr size_t kLevelOffset = 0;
constexpr size_t kAuthorOffset = 2;
constexpr size_t kTitleOffset = 43;
constexpr size_t kMenuFileOffset = 84;
constexpr size_t kFileNameOffset = 97;
constexpr size_t kLinkOffset = 110;

}  // namespace

std::string CutTo(const std::string& s, size_t width) {
  return s.size() <= width ? s : s.substr(0, width);
}

std::array<uint8_t, kMagazineInfoSize> EncodeMagazineInfo(const MagazineInfo& m) {
  std::array<uint8_t, kMagazineInfoSize> out{};
  const std::string* fields[] = {&m.IntroColourFile, &m.IntroPlainFile, &m.LeavingColourFile,
                                 &m.LeavingPlainFile, &m.Date, &m.Theme, &m.Title};
  for (size_t i = 0; i < std::size(fields); ++i)
    PutString(out.data() + i * kInfoFieldSize, *fields[i], kInfoStringWidth);
  PutLe32(out.data() + kIssueOffset, static_cast<uint32_t>(m.Issue));
  PutLe32(out.data() + kVolumeOffset, static_cast<uint32_t>(m.Volume));
  return out;
}

MagazineInfo DecodeMagazineInfo(const uint8_t* p, size_t n) {
  MagazineInfo m;
  std::string* fields[] = {&m.IntroColourFile, &m.IntroPlainFile, &m.LeavingColourFile,
                           &m.LeavingPlainFile, &m.Date, &m.Theme, &m.Title};
  for (size_t i = 0; i < std::size(fields); ++i) {
    const size_t at = i * kInfoFieldSize;
    if (at >= n) break;
    *fields[i] = GetString(p + at, kInfoStringWidth, n - at);
  }
  if (n >= kIssueOffset + 4) m.Issue = static_cast<int32_t>(GetLe32(p + kIssueOffset));
  if (n >= kVolumeOffset + 4) m.Volume = static_cast<int32_t>(GetLe32(p + kVolumeOffset));
  return m;
}

std::array<uint8_t, kLevelEntrySize> EncodeLevelEntry(const CatalogEntry& e, uint32_t nextLink) {
  std::array<uint8_t, kLevelEntrySize> out{};
  PutLe16(out.data() + kLevelOffset, static_cast<uint16_t>(e.Level));
  PutString(out.data() + kAuthorOffset, e.Author, kAuthorWidth);
  PutString(out.data() + kTitleOffset, e.Title, kTitleWidth);
  PutString(out.data() + kMenuFileOffset, e.MenuFile, kNameWidth);
  PutString(out.data() + kFileNameOffset, e.FileName, kNameWidth);
  PutLe32(out.data() + kLinkOffset, nextLink);
  return out;
}

CatalogEntry DecodeLevelEntry(const uint8_t* p) {
  CatalogEntry e;
  e.Level = static_cast<int16_t>(uint16_t(p[kLevelOffset]) | uint16_t(p[kLevelOffset + 1]) << 8);
  e.Author = GetString(p + kAuthorOffset, kAuthorWidth, kAuthorWidth + 1);
  e.Title = GetString(p + kTitleOffset, kTitleWidth, kTitleWidth + 1);
  e.MenuFile = GetString(p + kMenuFileOffset, kNameWidth, kNameWidth + 1);
  e.FileName = GetString(p + kFileNameOffset, kNameWidth, kNameWidth + 1);
  return e;
}

void AppendLevelEntry(LevelList& list, CatalogEntry e) {
  e.Author = CutTo(e.Author, kAuthorWidth);
  e.Title = CutTo(e.Title, kTitleWidth);
  e.MenuFile = CutTo(e.MenuFile, kNameWidth);
  e.FileName = CutTo(e.FileName, kNameWidth);
  list.push_back(std::move(e));
}

}  // namespace leaf
