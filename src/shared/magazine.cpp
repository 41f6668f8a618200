#include "shared/magazine.h"

#include <cstdio>

#include "platform/fs/dosfs.h"

namespace leaf {

MagazineInfo ReadMagazineInfo(const std::string& directory) {
  std::string path = fs::NormalizeSeparators(directory + "maginfo.dat");
  if (auto found = fs::Resolve(path)) path = *found;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return MagazineInfo{};
  uint8_t buf[kMagazineInfoSize];
  size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  return DecodeMagazineInfo(buf, n);
}

}  // namespace leaf
