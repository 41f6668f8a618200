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

constexpr size_t kCopyBlock = 2048;
constexpr size_t kProgressNameWidth = 79;

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A file path taken from outside: exact match first, else the single
// entry that matches without regard to case.
std::string Located(const std::string& path) {
  std::string p = fs::NormalizeSeparators(path);
  if (auto r = fs::Resolve(p)) return *r;
  return p;
}

// Why a copy cannot even start, in words: the file name and the directory
// searched for a source that is not there.
std::string CopyRefusal(const std::string& source, const std::string& from, const std::string& target) {
  struct stat st;
  if (::stat(from.c_str(), &st) != 0) {
    const std::string dir = fs::DirectoryOf(from);
    std::string where = dir;
    if (where.empty() || where[0] != '/') {
      char* cwd = ::getcwd(nullptr, 0);
      where = fs::WithTrailingSeparator(cwd ? cwd : ".") + dir;
      std::free(cwd);
    }
    if (where.size() > 1 && where.back() == '/') where.pop_back();
    struct stat dirSt;
    if (::stat(where.c_str(), &dirSt) != 0 || !S_ISDIR(dirSt.st_mode)) return "no directory " + where;
    return "no file " + fs::BaseNameOf(from) + " in " + where;
  }
  if (!S_ISREG(st.st_mode)) return source + " is not a file";
  if (SameFile(from, target)) return source + " is the copy itself";
  return "";
}

}  // namespace

Foundation::Foundation(Console& console) : ErrorReport(console), console_(console) {}

void Foundation::InitFoundation() {
  archive_.SetStoreWithoutDirectory(true);
  archive_.SetNameCallback([this](const std::string& text) { ShowProgressName(text); });
  archive_.SetProgressCallback([this](int32_t done, int32_t total) { return ShowProgressPercent(done, total); });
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
  archive_.SetOutputDirectory(TemporaryDirectory);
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

void Foundation::CheckArchiveStatus() {
  if (archive_.Status() != 0) StopWithError(0, StatusText(archive_.Status()));
}

void Foundation::ExtractFromArchive(const std::string& archivePath, const std::string& mask) {
  console_.Write("\r\n");
  FileMaskList list;
  list.Add(mask);
  archive_.Open(Located(archivePath));
  CheckArchiveStatus();
  archive_.Extract(list);
  CheckArchiveStatus();
  archive_.Close();
}

std::string TemporaryNameOf(const std::string& source) {
  return fs::ShortenTo83(fs::BaseNameOf(source));
}

void Foundation::CopyIntoTemporary(const std::string& source, int16_t code) {
  CopyIntoTemporary(source, code, TemporaryNameOf(source));
}

void Foundation::CopyIntoTemporary(const std::string& source, int16_t code, const std::string& targetName) {
  const std::string target = TemporaryDirectory + targetName;
  const std::string from = Located(source);
  // Only files are copied: a device or a pipe named in a script would be
  // read without end.
  bool ok = !targetName.empty() && fs::IsRegularFile(from) && !SameFile(from, target);
  // What went wrong, in words, for the line after the report.
  std::string cause = CopyRefusal(source, from, target);
  std::FILE* in = ok ? std::fopen(from.c_str(), "rb") : nullptr;
  if (ok && !in) cause = from + " cannot be read: " + std::strerror(errno);
  std::FILE* out = nullptr;
  if (in) out = fs::CreateFreshFile(target);  // never through a planted link
  if (in && !out) cause = target + " cannot be created: " + std::strerror(errno);
  ok = in && out;
  if (ok) {
    std::vector<char> block(kCopyBlock);
    for (;;) {
      size_t n = std::fread(block.data(), 1, block.size(), in);
      if (n > 0 && std::fwrite(block.data(), 1, n, out) != n) {
        ok = false;
        cause = target + " cannot be written: " + std::strerror(errno);
        break;
      }
      if (n < block.size()) {
        if (std::ferror(in)) ok = false, cause = from + " cannot be read: " + std::strerror(errno);
        break;
      }
    }
  }
  if (in) std::fclose(in);
  if (out && std::fclose(out) != 0 && ok) ok = false, cause = target + " cannot be written: " + std::strerror(errno);
  if (!ok) {
    // A half-written copy is no copy: do not leave it to be packed later.
    if (out) ::unlink(target.c_str());
    StopWithError(code, "Error during copy (" + source + " -> " + target + ")", cause);
  }
}

void Foundation::RenameChecked(const std::string& oldPath, const std::string& newPath, int16_t code) {
  auto from = fs::Resolve(fs::NormalizeSeparators(oldPath));
  if (!from) StopWithError(code, "File not found (" + oldPath + ")");
  // DOS refuses to rename onto an existing name (in any case); Linux would
  // silently replace it.
  if (fs::Resolve(fs::NormalizeSeparators(newPath)) ||
      std::rename(from->c_str(), fs::NormalizeSeparators(newPath).c_str()) != 0)
    StopWithError(code, "Renaming of file (" + oldPath + ") failed");
}

std::string TakeQuotedText(std::string& line) {
  if (auto t = TakeQuotedTextChecked(line)) return *t;
  std::string text = "\"" + (line.empty() ? std::string() : line.substr(1)) + "\"";
  line.clear();
  return text;
}

std::optional<std::string> TakeQuotedTextChecked(std::string& line) {
  // The first character is taken for the opening quote, whatever it is.
  if (line.empty()) return std::nullopt;
  const size_t close = line.find('"', 1);
  if (close == std::string::npos) return std::nullopt;
  std::string text = "\"" + line.substr(1, close - 1) + "\"";
  // The closing quote and the separator after it.
  line.erase(0, std::min(line.size(), close + 2));
  return text;
}

void StripQuotes(std::string& text) {
  if (text.empty()) return;
  text.erase(0, 1);
  if (!text.empty() && text.back() == '"') text.pop_back();
}

}  // namespace leaf
