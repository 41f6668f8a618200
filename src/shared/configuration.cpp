#include "shared/configuration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/fs/dosfs.h"

namespace leaf {

namespace {

// The start-up test of the temporary directory: create, write and close a
// file there. The file has no name (or, where the file system cannot make
// unnamed files, a fresh one with a ":", which no extracted member can
// have), so it can neither meet a member of a magazine that another node
// has open nor follow a link planted in the directory. Returns the DOS
// error of the failure, or 0, and sets *err to the system's error.
int ProbeDirectory(const std::string& dir, int* err) {
  const std::string reported = dir + "test";  // the name the DOS codes are judged by
  int fd = ::open(dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
  std::string named;
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    const std::string pid = std::to_string(::getpid());
    for (const char* stem : {"probe:", "PROBE~"}) {
      for (int n = 0; n < 100 && fd < 0; ++n) {
        named = dir + stem + pid + "." + std::to_string(n);
        fd = ::open(named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
      }
      if (fd >= 0 || errno != EINVAL) break;  // EINVAL: a name the file system refuses
    }
  }
  if (fd < 0) return fs::DosErrorForPath(*err = errno, reported);
  int dosError = 0;
  ssize_t w = ::write(fd, "test", 4);
  if (w != 4) dosError = fs::DosErrorFromErrno(*err = w < 0 ? errno : ENOSPC);
  if (::close(fd) != 0 && dosError == 0) dosError = fs::DosErrorFromErrno(*err = errno);
  if (!named.empty()) ::unlink(named.c_str());
  return dosError;
}

// The line after the "Directory" report: the directory as the system
// named it and the system's own words.
std::string DirectoryCause(const std::string& dir, int err) {
  const std::string shown = fs::FromCurrentDirectory(dir);
  std::string what = "cannot write a file in " + shown;
  const bool blankEnd = dir.size() > 1 && dir[dir.size() - 2] == ' ';
  if (err == ENOENT)
    what = shown + " does not exist (neither program creates it" +
           (blankEnd ? "; the name on line 1 ends in a blank)" : ")");
  if (err == ENOTDIR) what = shown + " is not a directory";
  return what + ": " + std::strerror(err);
}

// The line after "LEAFBIND.CFG error" for a second line that is neither
// YES nor NO: what the line holds, blanks made visible.
std::string DownloadsLineCause(const std::string& line, int lines, int openError) {
  if (lines < 0) return "LEAFBIND.CFG cannot be read: " + std::string(std::strerror(openError));
  if (lines < 2) return "LEAFBIND.CFG has no line 2; it must say YES or NO";
  std::string shown;
  for (unsigned char c : line) {
    if (c == ' ')
      shown += "<blank>";
    else if (c == '\t')
      shown += "<tab>";
    else if (c < 32)
      shown += "<" + std::to_string(c) + ">";
    else
      shown.push_back(static_cast<char>(c));
  }
  std::string cause = "line 2 is \"" + shown + "\"; it must be YES or NO alone";
  const std::string upper = fs::UpperAscii(line);
  const auto first = upper.find_first_not_of(' '), last = upper.find_last_not_of(' ');
  if (first != std::string::npos) {
    const std::string word = upper.substr(first, last - first + 1);
    if ((word == "YES" || word == "NO") && word != upper) cause += ", with no blank before or after it";
  }
  return cause;
}

}  // namespace

Configuration ReadConfiguration(ErrorReport& errors) {
  auto cfg = fs::Resolve("leafbind.cfg");
  if (!cfg || !fs::IsRegularFile(*cfg)) errors.StopWithError(0, "File \"LEAFBIND.CFG\" not found");

  // A file that cannot be read gives empty lines, and so the code 2 report.
  // Only the first two lines count; whatever follows is never looked at.
  std::string dirLine, downloadsLine;
  int lines = -1;  // -1: the file could not be opened (openError says why)
  int openError = 0;
  std::FILE* f = std::fopen(cfg->c_str(), "rb");
  if (!f) openError = errno;
  if (f) {
    lines = 0;
    if (fs::ReadTextLine(f, dirLine)) {
      lines = 1;
      if (fs::ReadTextLine(f, downloadsLine)) lines = 2;
    }
    std::fclose(f);
  }

  // No directory named: clearing "" would erase the current directory.
  if (dirLine.empty()) errors.StopWithError(2, "LEAFBIND.CFG error (line 1 names no temporary directory)");
  // A NUL would cut the name short (te\0mp names te); no control character
  // belongs in a directory's name.
  for (unsigned char c : dirLine)
    if (c < 32 || c == 127) errors.StopWithError(2, "LEAFBIND.CFG error (line 1 holds a control character)");
  // Found without regard to case like every name from outside (a DOS
  // configuration may say TEMP for temp); one that does not exist is tested,
  // and reported, as written.
  const std::string written = fs::NormalizeSeparators(dirLine);
  const auto found = fs::Resolve(written);
  Configuration config;
  const std::string dir = fs::WithTrailingSeparator(found ? *found : written);
  config.TemporaryDirectory = dir;
  // Every clearing erases the files of the temporary directory: it must not
  // be, or lie above, the current directory (LEAFBIND.CFG, the magazines)
  // or the directory that holds LEAFBIND.CFG (which may be a link).
  RefuseTemporaryAbove(dir, ".", "the current directory", errors);
  if (char* real = ::realpath(cfg->c_str(), nullptr)) {
    const std::string cfgDir = fs::DirectoryOf(real);
    std::free(real);
    RefuseTemporaryAbove(dir, cfgDir, "the directory of LEAFBIND.CFG", errors);
  }

  int err = 0;
  const int dosError = ProbeDirectory(dir, &err);
  if (dosError != 0)
    errors.StopWithError(0, "Directory " + dir + " (" + std::to_string(dosError) + ")", DirectoryCause(dir, err));

  const std::string answer = fs::UpperAscii(downloadsLine);
  if (answer == "YES") {
    config.DownloadsAllowed = true;
  } else if (answer == "NO") {
    config.DownloadsAllowed = false;
  } else {
    errors.StopWithError(2, "LEAFBIND.CFG error", DownloadsLineCause(downloadsLine, lines, openError));
  }
  return config;
}

Placement PlacementOf(const std::string& dir, const std::string& path) {
  // Walks up from path by "..", by device and inode, so that links, "." and
  // ".." in either name change nothing. Only directories are met on the way,
  // so a dir that is missing, or not a directory, is apart.
  const auto id = fs::IdentityOf(dir);
  if (!id) return Placement::kApart;
  int fd = ::open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Placement::kApart;
  Placement result = Placement::kApart;
  for (int depth = 0; depth < 4096; ++depth) {
    struct stat st, up;
    if (::fstat(fd, &st) != 0) break;
    if (fs::FileIdentity{st.st_dev, st.st_ino} == *id) {
      result = depth == 0 ? Placement::kSame : Placement::kAbove;
      break;
    }
    int parent = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) break;
    ::close(fd);
    fd = parent;
    // The root is its own parent.
    if (::fstat(fd, &up) != 0 || (up.st_dev == st.st_dev && up.st_ino == st.st_ino)) break;
  }
  ::close(fd);
  return result;
}

void RefuseTemporaryAbove(const std::string& temporaryDirectory, const std::string& path,
                          const std::string& what, ErrorReport& errors) {
  switch (PlacementOf(temporaryDirectory, path)) {
    case Placement::kSame:
      errors.StopWithError(2, "LEAFBIND.CFG error (temporary directory " + temporaryDirectory + " is " + what + ")");
    case Placement::kAbove:
      errors.StopWithError(2, "LEAFBIND.CFG error (temporary directory " + temporaryDirectory + " holds " + what + ")");
    case Placement::kApart:
      break;
  }
}

}  // namespace leaf
