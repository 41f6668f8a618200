#include "shared/node_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace leaf {

DirectoryLock::~DirectoryLock() { Release(); }

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& o) noexcept {
  if (this != &o) {
    Release();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

bool DirectoryLock::TryLock(const std::string& dir) {
  Release();
  int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void DirectoryLock::Release() {
  if (fd_ >= 0) {
    close(fd_);  // closing the last descriptor drops the lock
    fd_ = -1;
  }
}

namespace {

bool EnsureDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  struct stat st {};
  return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The copies directory belongs to whoever holds its node's lock, so what
// lies in it now was left by a door of this node that was killed during a
// visit. Subdirectories are not ours to judge and stay.
void EraseLeftoverCopies(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    const std::string path = dir + e->d_name;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(path.c_str());
  }
  closedir(d);
}

bool TryNode(const std::string& temp, int n, DirectoryLock& lock, NodeDirectories& out) {
  std::string name = temp + "NODE" + std::to_string(n);
  if (!EnsureDirectory(name) || !lock.TryLock(name)) return false;
  if (!EnsureDirectory(name + ".TMP")) {
    lock.Release();
    return false;
  }
  EraseLeftoverCopies(name + ".TMP/");
  out.work = name + "/";
  out.copies = name + ".TMP/";
  out.node = n;
  return true;
}

}  // namespace

bool ClaimNodeDirectories(const std::string& temp, int preferredNode, DirectoryLock& lock,
                          NodeDirectories& out) {
  if (lock.TryLock(temp)) {
    out.work = temp;
    out.copies.clear();
    out.node = 0;
    return true;
  }
  if (preferredNode >= 1 && preferredNode <= 999 && TryNode(temp, preferredNode, lock, out)) return true;
  for (int n = 1; n <= 999; ++n)
    if (n != preferredNode && TryNode(temp, n, lock, out)) return true;
  return false;
}

}  // namespace leaf
