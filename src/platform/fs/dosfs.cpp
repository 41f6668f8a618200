#include "platform/fs/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/base/status.h"

namespace leaf::fs {

namespace {

bool IsSep(char c) { return c == '/' || c == '\\'; }

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Splits a name at its last dot into the two parts that DOS masks look at.
// hasDot tells "NAME." (an empty extension) from "NAME" (none at all).
struct NameParts {
  std::string_view Base;
  std::string_view Ext;
  bool HasDot = false;
};

NameParts SplitName(std::string_view name) {
  NameParts p;
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    p.Base = name;
  } else {
    p.Base = name.substr(0, dot);
    p.Ext = name.substr(dot + 1);
    p.HasDot = true;
  }
  return p;
}

// One part (name or extension) of a DOS mask against the same part of a
// name: "*" takes the rest, "?" takes one character or nothing at the end.
bool MatchPart(std::string_view mask, std::string_view part) {
  size_t i = 0;
  for (; i < mask.size(); ++i) {
    char m = mask[i];
    if (m == '*') return true;
    if (i >= part.size()) {
      if (m == '?') continue;
      return false;
    }
    if (m == '?') continue;
    if (FoldAscii(m) != FoldAscii(part[i])) return false;
  }
  return i >= part.size();
}

bool PathExists(const std::string& p, struct stat* st = nullptr) {
  struct stat tmp;
  return ::stat(p.empty() ? "." : p.c_str(), st ? st : &tmp) == 0;
}

bool IsDirectoryPath(const std::string& p) {
  struct stat st;
  return PathExists(p, &st) && S_ISDIR(st.st_mode);
}

// The one entry of dir whose name equals name without regard to case, or
// "" when there is none or more than one.
std::string FindNoCase(const std::string& dir, std::string_view name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string found;
  int count = 0;
  while (dirent* e = ::readdir(d)) {
    if (EqualsNoCase(e->d_name, name)) {
      if (++count > 1) break;
      found = e->d_name;
    }
  }
  ::closedir(d);
  return count == 1 ? found : std::string();
}

}  // namespace

std::string NormalizeSeparators(std::string_view path) {
  std::string s(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::string WithTrailingSeparator(std::string_view dir) {
  std::string s(dir);
  if (!s.empty() && !IsSep(s.back())) s += '/';
  return s;
}

std::string FromCurrentDirectory(std::string_view path) {
  if (!path.empty() && path[0] == '/') return std::string(path);
  char* cwd = ::getcwd(nullptr, 0);
  std::string full = WithTrailingSeparator(cwd ? cwd : ".") + std::string(path);
  std::free(cwd);
  return full;
}

std::string BaseNameOf(std::string_view path) {
  size_t i = path.find_last_of("/\\");
  return std::string(i == std::string_view::npos ? path : path.substr(i + 1));
}

std::string DirectoryOf(std::string_view path) {
  size_t i = path.find_last_of("/\\");
  return i == std::string_view::npos ? std::string() : std::string(path.substr(0, i + 1));
}

std::string StemOf(std::string_view path) {
  std::string base = BaseNameOf(path);
  size_t dot = base.rfind('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

std::string ExtensionOf(std::string_view path) {
  std::string base = BaseNameOf(path);
  size_t dot = base.rfind('.');
  return dot == std::string::npos ? std::string() : base.substr(dot + 1);
}

std::optional<std::string> Resolve(std::string_view path) {
  std::string p = NormalizeSeparators(path);
  if (p.empty()) return std::nullopt;
  if (PathExists(p)) return p;

  // Walk the components, taking each as spelled when it exists and else
  // the single entry that matches it without regard to case.
  std::string out;
  size_t i = 0;
  if (p[0] == '/') {
    out = "/";
    while (i < p.size() && p[i] == '/') ++i;
  }
  while (i < p.size()) {
    size_t j = p.find('/', i);
    bool last = j == std::string::npos;
    std::string comp = p.substr(i, last ? std::string::npos : j - i);
    if (!comp.empty()) {
      std::string candidate = out + comp;
      if (comp != "." && comp != ".." && !PathExists(candidate)) {
        std::string found = FindNoCase(out, comp);
        if (found.empty()) return std::nullopt;
        candidate = out + found;
      }
      out = candidate;
      if (!last) out += '/';
    }
    if (last) break;
    i = j + 1;
    while (i < p.size() && p[i] == '/') ++i;
  }
  if (!PathExists(out)) return std::nullopt;
  return out;
}

std::string Located(std::string_view path) {
  if (auto found = Resolve(path)) return *found;
  return NormalizeSeparators(path);
}

std::string WithoutControlCharacters(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b != 127) out.push_back(c);
  }
  return out;
}

bool FoldedNames::Load(const std::string& dir) {
  byFolded_.clear();
  loaded_ = false;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") Add(name);
  }
  ::closedir(d);
  loaded_ = true;
  return true;
}

std::optional<std::string> FoldedNames::Find(std::string_view name) const {
  auto it = byFolded_.find(LowerAscii(name));
  if (it == byFolded_.end()) return std::nullopt;
  const auto& spelt = it->second;
  if (std::find(spelt.begin(), spelt.end(), name) != spelt.end()) return std::string(name);
  if (spelt.size() != 1) return std::nullopt;
  return spelt.front();
}

void FoldedNames::Add(std::string_view name) {
  auto& spelt = byFolded_[LowerAscii(name)];
  if (std::find(spelt.begin(), spelt.end(), name) == spelt.end()) spelt.emplace_back(name);
}

void FoldedNames::Remove(std::string_view name) {
  auto it = byFolded_.find(LowerAscii(name));
  if (it == byFolded_.end()) return;
  auto& spelt = it->second;
  spelt.erase(std::remove(spelt.begin(), spelt.end(), name), spelt.end());
  if (spelt.empty()) byFolded_.erase(it);
}

bool MatchMask(std::string_view mask, std::string_view name) {
  NameParts m = SplitName(mask);
  NameParts n = SplitName(name);
  // A missing name part matches every name; a mask without any dot
  // matches every extension.
  if (!m.Base.empty() && !MatchPart(m.Base, n.Base)) return false;
  if (!m.HasDot) return true;
  if (m.Ext.empty()) return n.Ext.empty();
  return MatchPart(m.Ext, n.Ext);
}

bool NameLess(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(FoldAscii(a[i]));
    auto cb = static_cast<unsigned char>(FoldAscii(b[i]));
    if (ca != cb) return ca < cb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::vector<DirEntry> Search(std::string_view dirIn, std::string_view mask, bool withDotEntries,
                             int* error) {
  std::vector<DirEntry> out;
  std::string dir = WithTrailingSeparator(NormalizeSeparators(dirIn));
  if (!dir.empty() && !IsDirectoryPath(dir)) {
    if (auto r = Resolve(dir)) dir = WithTrailingSeparator(*r);
  }
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) {
    if (error) *error = DosErrorFromErrno(errno, errno == ENOENT);
    return out;
  }
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    bool dotEntry = name == "." || name == "..";
    if (dotEntry && !withDotEntries) continue;
    if (!dotEntry && !MatchMask(mask, name)) continue;
    DirEntry de;
    de.Name = std::string(name);
    struct stat st;
    std::string full = dir + de.Name;
    if (::stat(full.c_str(), &st) == 0 || ::lstat(full.c_str(), &st) == 0) {
      de.IsDirectory = S_ISDIR(st.st_mode);
      de.Size = st.st_size;
      de.Mtime = st.st_mtime;
    }
    out.push_back(std::move(de));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return NameLess(a.Name, b.Name); });
  if (error) *error = 0;
  return out;
}

std::vector<DirEntry> SearchPattern(std::string_view pattern, int* error) {
  std::string p = NormalizeSeparators(pattern);
  return Search(DirectoryOf(p), BaseNameOf(p), false, error);
}

std::string ShortenTo83(std::string_view name) {
  std::string dir = DirectoryOf(name);
  std::string base = BaseNameOf(name);
  size_t dot = base.rfind('.');
  if (dot == std::string::npos) return dir + base.substr(0, 8);
  std::string stem = base.substr(0, dot).substr(0, 8);
  std::string ext = base.substr(dot + 1).substr(0, 3);
  return ext.empty() ? dir + stem : dir + stem + "." + ext;
}

bool IsRegularFile(const std::string& path, std::time_t* mtime) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (mtime) *mtime = st.st_mtime;
  return true;
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

int CreateFresh(const std::string& path) {
  ::unlink(path.c_str());
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

std::FILE* CreateFreshFile(const std::string& path) {
  const int fd = CreateFresh(path);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return f;
}

bool ReadTextLine(std::FILE* f, std::string& line) {
  constexpr size_t kMaxLine = 255;
  line.clear();
  int c;
  bool any = false;
  while ((c = std::getc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    // One more than counts, so that a CR in the last place still ends it.
    if (line.size() <= kMaxLine) line.push_back(static_cast<char>(c));
  }
  if (!any) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxLine) line.resize(kMaxLine);
  return true;
}

int DosErrorFromErrno(int err, bool pathMissing) {
  switch (err) {
    case 0: return status::kOk;
    case ENOENT: return pathMissing ? status::kPathNotFound : status::kFileNotFound;
    case ENOTDIR: return status::kPathNotFound;  // a part of the path is not a directory
    case EMFILE:
    case ENFILE: return status::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR: return status::kAccessDenied;  // DOS refuses to open a directory as a file this way
    case EBADF: return status::kInvalidHandle;
    case ENOMEM: return status::kInsufficientMemory;
    case ENOSPC:
    case EDQUOT: return status::kDiskFull;
    case EROFS: return status::kWriteProtected;
    default: return status::kGeneralFailure;
  }
}

int DosErrorForPath(int err, std::string_view path) {
  if (err == ENOENT) {
    std::string dir = DirectoryOf(NormalizeSeparators(path));
    return DosErrorFromErrno(err, !dir.empty() && !IsDirectoryPath(dir));
  }
  return DosErrorFromErrno(err);
}

DosStamp ToDosStamp(std::time_t t) {
  std::tm tm{};
  if (!::localtime_r(&t, &tm)) return DosStamp{(0 << 9) | (1 << 5) | 1, 0};
  int year = tm.tm_year + 1900;
  // DOS dates start in 1980 and end in 2107; clamp rather than wrap.
  if (year < 1980) return DosStamp{(0 << 9) | (1 << 5) | 1, 0};
  if (year > 2107) {
    return DosStamp{static_cast<uint16_t>((127 << 9) | (12 << 5) | 31),
                    static_cast<uint16_t>((23 << 11) | (59 << 5) | 29)};
  }
  DosStamp s;
  s.Date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  s.Time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return s;
}

std::time_t FromDosStamp(DosStamp s) {
  std::tm tm{};
  tm.tm_year = 80 + (s.Date >> 9);
  tm.tm_mon = std::max(1, (s.Date >> 5) & 15) - 1;
  tm.tm_mday = std::max(1, s.Date & 31);
  tm.tm_hour = s.Time >> 11;
  tm.tm_min = (s.Time >> 5) & 63;
  tm.tm_sec = (s.Time & 31) * 2;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string LowerAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = FoldAscii(c);
  return r;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

}  // namespace leaf::fs
