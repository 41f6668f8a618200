// Writing the site: whole files, fresh names, no links followed.
#include "web/site_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs/dosfs.h"
#include "shared/configuration.h"

namespace leaf {

void SiteFiles::Fail(const std::string& what, const std::string& path, int err) {
  f_.StopWithError(0, "I/O Error " + std::to_string(fs::DosErrorForPath(err, path)) + " " + what + " " + path + " (" +
                          std::strerror(err) + ")");
}

std::string SiteFiles::PrepareDestination(const std::string& destination, const std::string& sourceDirectory) {
  std::string dest = fs::NormalizeSeparators(destination);
  while (dest.size() > 1 && dest.back() == '/') dest.pop_back();
  if (dest.empty()) f_.StopWithError(0, "No destination directory given");
  struct stat st;
  if (::stat(dest.c_str(), &st) != 0) {
    if (errno != ENOENT) Fail("reading", dest, errno);
    if (::mkdir(dest.c_str(), 0755) != 0) Fail("making", dest, errno);
    if (::stat(dest.c_str(), &st) != 0) Fail("reading", dest, errno);
  }
  if (!S_ISDIR(st.st_mode)) f_.StopWithError(0, "Destination " + dest + " is not a directory");
  // The site's files would mix with the sysop's, or with the magazines.
  switch (PlacementOf(dest, ".")) {
    case Placement::kSame: f_.StopWithError(0, "Destination " + dest + " is the current directory");
    case Placement::kAbove: f_.StopWithError(0, "Destination " + dest + " holds the current directory");
    case Placement::kApart: break;
  }
  if (PlacementOf(dest, sourceDirectory.empty() ? "." : sourceDirectory) != Placement::kApart)
    f_.StopWithError(0, "Destination " + dest + " holds the magazines it is made from");
  // Doors clear the temporary directory whenever they open a magazine.
  f_.RefuseTemporaryAbove(dest, "the destination directory");
  return dest == "/" ? dest : dest + "/";
}

std::string SiteFiles::MakeDirectory(const std::string& dir, const std::string& name) {
  const std::string path = dir + name;
  if (::mkdir(path.c_str(), 0755) != 0) {
    const int err = errno;
    struct stat st;
    if (err != EEXIST) Fail("making", path, err);
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      f_.StopWithError(0, "Destination " + path + " is not a directory");
  }
  return path + "/";
}

void SiteFiles::Write(const std::string& dir, const std::string& name, std::string_view bytes) {
  const std::string path = dir + name;
  const std::string fresh = dir + ".leafbind-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_) + ".tmp";
  int fd = fs::CreateFresh(fresh);
  if (fd < 0) Fail("creating", fresh, errno);
  size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(fresh.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(fresh.c_str());
    Fail("writing", path, err);
  }
  ++written_;
}

bool NameSet::Taken(const std::string& name) const { return taken_.count(fs::LowerAscii(name)) != 0; }

std::string NameSet::Claim(const std::string& name) {
  std::string candidate = name;
  const size_t dot = name.find_last_of('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  for (int n = 2; Taken(candidate); ++n) candidate = stem + "-" + std::to_string(n) + ext;
  taken_.insert(fs::LowerAscii(candidate));
  return candidate;
}

}  // namespace leaf
