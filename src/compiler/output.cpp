// What the compiler leaves behind: the small files it gathers in the
// temporary directory and the archive it builds from them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compiler/compiler.h"
#include "platform/base/status.h"
#include "platform/fs/dosfs.h"

namespace leaf {

namespace {

constexpr size_t kCopyBlock = 2048;

bool SameFile(const std::string& a, const std::string& b) {
  auto ia = fs::IdentityOf(a), ib = fs::IdentityOf(b);
  return ia && ib && *ia == *ib;
}

// Why a copy cannot even start, in words: the file name and the directory
// searched for a source that is not there.
std::string CopyRefusal(const std::string& source, const std::string& from, const std::string& target) {
  struct stat st;
  if (::stat(from.c_str(), &st) != 0) {
    const std::string where = SearchedDirectory(from);
    struct stat dirSt;
    if (::stat(where.c_str(), &dirSt) != 0 || !S_ISDIR(dirSt.st_mode)) return "no directory " + where;
    return "no file " + fs::BaseNameOf(from) + " in " + where;
  }
  if (!S_ISREG(st.st_mode)) return source + " is not a file";
  if (SameFile(from, target)) return source + " is the copy itself";
  return "";
}

// Why nothing can be written where an archive goes, in the system's words,
// for the line after the report; "" when the directory takes files (the
// fault lies elsewhere then).
std::string DestinationCause(const std::string& path) {
  const std::string dir = fs::FromCurrentDirectory(fs::DirectoryOf(path));
  // A file without a name: nothing appears in the directory, even for a moment.
  const int fd = ::open(dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return "";
  }
  int err = errno;
  if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL) {
    // A file system without unnamed files: a fresh name, gone at once.
    const std::string probe = dir + ".leafbind-probe-" + std::to_string(::getpid());
    const int named = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (named >= 0) {
      ::close(named);
      ::unlink(probe.c_str());
      return "";
    }
    err = errno;
  }
  struct stat st;
  if (err == ENOENT && ::stat(dir.c_str(), &st) != 0) return dir + " does not exist: " + std::strerror(err);
  return "cannot write in " + dir + ": " + std::strerror(err);
}

}  // namespace

std::string TemporaryNameOf(const std::string& source) { return fs::ShortenTo83(fs::BaseNameOf(source)); }

std::string SearchedDirectory(const std::string& path) {
  std::string dir = fs::FromCurrentDirectory(fs::DirectoryOf(path));
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

void CopyIntoTemporary(Foundation& f, const std::string& source, int16_t code, const std::string& targetName) {
  const std::string target = f.TemporaryDirectory + targetName;
  const std::string from = fs::Located(source);
  // Only files are copied: a device or a pipe named in a script would be
  // read without end.
  // What went wrong, in words, for the line after the report.
  std::string cause = CopyRefusal(source, from, target);
  bool ok = !targetName.empty() && cause.empty();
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
    f.StopWithError(code, "Error during copy (" + source + " -> " + target + ")", cause);
  }
}

void StopCreating(Foundation& f, const std::string& path, int error) {
  // A name still taken after the erase is a directory, which DOS refuses
  // to open as a file.
  if (error == EEXIST) error = EACCES;
  f.StopWithError(0, "I/O Error " + std::to_string(fs::DosErrorForPath(error, path)) + " creating " + path);
}

void WriteTemporaryFile(Foundation& f, const std::string& path, std::span<const uint8_t> bytes) {
  if (int error = WriteWholeFile(path, bytes.data(), bytes.size())) StopCreating(f, path, error);
}

std::optional<std::string> MakeRoomFor(Foundation& f, const std::string& path, const std::string& refusal,
                                       const char* before) {
  // An old file spelt in another case is the same file to DOS.
  auto existing = fs::Resolve(path);
  if (!existing) return std::nullopt;
  f.console().Write(before);
  if (!AskOverwrite(f.console(), path)) {
    f.ErrorExitCode = kExitDeclined;
    f.StopWithError(0, refusal);
  }
  // The old file stays until the new one is whole (WriteArchive); only
  // what could never be replaced is refused now, as DOS would refuse to
  // erase it.
  struct stat st;
  if (::lstat(existing->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) f.StopWithError(0, "Could not erase " + path);
  return existing;
}

void WriteArchive(Foundation& f, const std::string& path, const FileMaskList& list,
                  const std::optional<std::string>& replaced) {
  ArchiveService& archive = f.archive();
  if (replaced)
    archive.CreateReplacing(path);
  else
    archive.Create(path);
  if (archive.Status() != 0) f.StopWithError(0, "Could not create " + path, DestinationCause(path));
  archive.AddFiles(list);
  if (archive.Status() != 0) f.StopWithError(0, StatusText(archive.Status()), DestinationCause(path));
  archive.Close();
  // The old file in another spelling is the same DOS name: once the new
  // one is whole it must not stay beside it.
  if (replaced && *replaced != path && ::unlink(replaced->c_str()) != 0 && errno != ENOENT)
    f.StopWithError(0, "Could not erase " + *replaced);
}

}  // namespace leaf
