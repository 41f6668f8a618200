#include "shared/foundation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/exit.h"
#include "platform/fs/dosfs.h"
#include "platform/base/status.h"
#include "shared/records.h"

namespace leaf {

namespace {

constexpr size_t kProgressNameWidth = 79;

}  // namespace

Foundation::Foundation(Console& console) : ErrorReport(console), console_(console) {}

void Foundation::InitFoundation() {
  archive_.SetStoreWithoutDirectory(true);
  archive_.SetNameCallback([this](const std::string& text) { ShowProgressName(text); });
  archive_.SetProgressCallback([this](int32_t done, int32_t total) {
    if (abortCheck_) abortCheck_();
    return ShowProgressPercent(done, total);
  });
}

void Foundation::ShowProgressName(const std::string& text) {
  console_.Write(CutTo(text, kProgressNameWidth) + " ... ");
}

bool Foundation::ShowProgressPercent(int32_t done, int32_t total) {
  if (PlainProgress) return true;
  // An empty member is complete at once; 64 bits keep done * 100 from
  // overflowing on members of more than 21 MB.
  int64_t percent = 100;
  if (total > 0) percent = int64_t(done) * 100 / total;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%3lld%%", static_cast<long long>(percent));
  console_.Write(buf);
  console_.CursorLeft(4);
  return true;
}

void Foundation::ReadConfiguration() {
  static_cast<Configuration&>(*this) = leaf::ReadConfiguration(*this);
}

void Foundation::RefuseTemporaryAbove(const std::string& path, const std::string& what) {
  leaf::RefuseTemporaryAbove(TemporaryDirectory, path, what, *this);
}

void Foundation::ClearTemporaryDirectory() {
  // Every entry is judged and erased through the directory's descriptor,
  // never by following a name: a link planted here is itself erased, and
  // what it points to is never touched.
  int dirFd = ::open(TemporaryDirectory.empty() ? "." : TemporaryDirectory.c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = dirFd >= 0 ? ::fdopendir(::dup(dirFd)) : nullptr;
  bool failed = d == nullptr;
  std::vector<std::string> names;
  if (d) {
    while (const dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  for (const auto& name : names) {
    struct stat st;
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) failed = true;
      continue;
    }
    // Subdirectories are not files: they stay.
    if (S_ISDIR(st.st_mode)) continue;
    // A file that nobody may write is a read-only file, which DOS will not
    // erase either.
    if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
      failed = true;
      continue;
    }
    if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) failed = true;
  }
  if (dirFd >= 0) ::close(dirFd);
  if (failed) StopWithError(0, "Could not erase all files in temporary");
}

void Foundation::ExtractFromArchive(const std::string& archivePath, const std::string& mask,
                                    fs::FoldedNames* known) {
  if (uint16_t status = TryExtractFromArchive(archivePath, mask, known)) StopWithError(0, StatusText(status));
}

uint16_t Foundation::TryExtractFromArchive(const std::string& archivePath, const std::string& mask,
                                           fs::FoldedNames* known) {
  console_.Write("\r\n");
  FileMaskList list;
  list.Add(mask);
  archive_.Open(archivePath);
  if (archive_.Status() == 0) archive_.Extract(list, TemporaryDirectory, known);
  const uint16_t status = archive_.Status();
  archive_.Close();
  return status;
}

}  // namespace leaf
