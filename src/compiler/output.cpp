// What the compiler leaves behind: the small files it gathers in the
// temporary directory and the archive it builds from them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/compiler.h"
#include "platform/base/status.h"
#include "platform/fs/dosfs.h"

namespace leaf {

namespace {

// Why nothing can be written where an archive goes, in the system's words,
// for the line after the report; "" when the directory takes files (the
// fault lies elsewhere then).
std::string DestinationCause(const std::string& path) {
  std::string dir = fs::DirectoryOf(path);
  if (dir.empty() || dir[0] != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    dir = fs::WithTrailingSeparator(cwd ? cwd : ".") + dir;
    std::free(cwd);
  }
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

void WriteTemporaryFile(Foundation& f, const std::string& path, std::span<const uint8_t> bytes) {
  // Made anew, never written through a link planted under the name.
  std::FILE* out = fs::CreateFreshFile(path);
  if (!out) {
    // A name still taken after the erase is a directory, which DOS refuses
    // to open as a file.
    const int error = errno == EEXIST ? EACCES : errno;
    f.StopWithError(0, "I/O Error " + std::to_string(fs::DosErrorForPath(error, path)) + " creating " + path);
  }
  int error = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) error = errno ? errno : EIO;
  if (std::fclose(out) != 0 && error == 0) error = errno ? errno : EIO;
  if (error != 0) f.StopWithError(0, "I/O Error " + std::to_string(fs::DosErrorFromErrno(error)) + " creating " + path);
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
