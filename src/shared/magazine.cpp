#include "shared/magazine.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/fs/dosfs.h"

namespace leaf {

namespace {

// Names and titles from an archive are shown and used as file names:
// control characters in them go.
MagazineInfo Shown(MagazineInfo m) {
  for (std::string* s : {&m.IntroColourFile, &m.IntroPlainFile, &m.LeavingColourFile, &m.LeavingPlainFile, &m.Date,
                         &m.Theme, &m.Title})
    *s = fs::WithoutControlCharacters(*s);
  return m;
}

CatalogEntry Shown(CatalogEntry e) {
  for (std::string* s : {&e.Author, &e.Title, &e.MenuFile, &e.FileName}) *s = fs::WithoutControlCharacters(*s);
  return e;
}

}  // namespace

MagazineInfo ReadMagazineInfoFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return MagazineInfo{};
  uint8_t buf[kMagazineInfoSize];
  size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  return Shown(DecodeMagazineInfo(buf, n));
}

MagazineInfo ReadMagazineInfo(const std::string& directory) {
  return ReadMagazineInfoFile(fs::Located(directory + kMagazineInfoFile));
}

LevelList ReadLevelTable(const std::string& directory) {
  LevelList list;
  std::FILE* in = std::fopen(fs::Located(directory + kLevelTableFile).c_str(), "rb");
  if (!in) return list;
  uint8_t record[kLevelEntrySize];
  while (std::fread(record, 1, sizeof record, in) == sizeof record) list.push_back(Shown(DecodeLevelEntry(record)));
  std::fclose(in);
  return list;
}

Magazine ReadMagazine(const std::string& directory) {
  Magazine magazine;
  magazine.MagazineInfo = ReadMagazineInfo(directory);
  magazine.LevelList = ReadLevelTable(directory);
  return magazine;
}

std::vector<uint8_t> LevelTableBytes(const LevelList& list) {
  std::vector<uint8_t> table;
  table.reserve(list.size() * kLevelEntrySize);
  for (size_t i = 0; i < list.size(); ++i) {
    // The link field holds where the successor would be: non-zero for
    // every entry but the last. Readers never look at it.
    const uint32_t next = i + 1 < list.size() ? static_cast<uint32_t>(i + 2) : 0;
    const auto record = EncodeLevelEntry(list[i], next);
    table.insert(table.end(), record.begin(), record.end());
  }
  return table;
}

int WriteWholeFile(const std::string& path, const uint8_t* bytes, size_t size) {
  std::FILE* out = fs::CreateFreshFile(path);
  if (!out) return errno ? errno : EIO;
  int error = 0;
  if (std::fwrite(bytes, 1, size, out) != size) error = errno ? errno : EIO;
  if (std::fclose(out) != 0 && error == 0) error = errno ? errno : EIO;
  if (error != 0) ::unlink(path.c_str());
  return error;
}

int WriteMagazine(const std::string& directory, const Magazine& magazine, std::string* failedPath) {
  const std::vector<uint8_t> table = LevelTableBytes(magazine.LevelList);
  const auto info = EncodeMagazineInfo(magazine.MagazineInfo);
  const struct {
    std::string path;
    const uint8_t* bytes;
    size_t size;
  } files[] = {{directory + kLevelTableFile, table.data(), table.size()},
               {directory + kMagazineInfoFile, info.data(), info.size()}};
  for (const auto& file : files) {
    if (int error = WriteWholeFile(file.path, file.bytes, file.size)) {
      if (failedPath) *failedPath = file.path;
      return error;
    }
  }
  return 0;
}

}  // namespace leaf
