#pragma once
// The magazine records and their exact file layouts: little-endian,
// strings of width N stored as a length byte and N bytes.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace leaf {

constexpr size_t kMagazineInfoSize = 1800;
constexpr size_t kLevelEntrySize = 114;
// Widths of a level entry's strings; a catalog line shows a title of the
// same width.
constexpr size_t kAuthorWidth = 40;
constexpr size_t kTitleWidth = 40;
constexpr size_t kNameWidth = 12;
constexpr size_t kInfoStringWidth = 255;  // each string of MagazineInfo

struct MagazineInfo {
  std::string IntroColourFile, IntroPlainFile, LeavingColourFile, LeavingPlainFile;
  std::string Date, Theme, Title;  // each at most 255
  int32_t Issue = 0;
  int32_t Volume = 0;
};

// The in-memory element of every list of entries (the fields of the
// 114-byte level entry record). AppendLevelEntry cuts its strings to
// their widths; the record's encoder cuts them too.
struct CatalogEntry {
  int16_t Level = 0;
  std::string Author;    // width 40
  std::string Title;     // width 40
  std::string MenuFile;  // width 12
  std::string FileName;  // width 12
};
// Lists keep insertion order and are never sorted.
using LevelList = std::vector<CatalogEntry>;

std::string CutTo(const std::string& s, size_t width);

std::array<uint8_t, kMagazineInfoSize> EncodeMagazineInfo(const MagazineInfo& m);
// A short record is read as far as it goes; missing fields stay empty/0.
MagazineInfo DecodeMagazineInfo(const uint8_t* p, size_t n);

// `nextLink` is what the writer leaves in the 4-byte link field (zero for
// the last entry); readers ignore it.
std::array<uint8_t, kLevelEntrySize> EncodeLevelEntry(const CatalogEntry& e, uint32_t nextLink);
CatalogEntry DecodeLevelEntry(const uint8_t* p);

void AppendLevelEntry(LevelList& list, CatalogEntry e);

}  // namespace leaf
