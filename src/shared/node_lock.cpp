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
  return TryLockDescriptor(open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool DirectoryLock::TryLockDescriptor(int fd) {
  Release();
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

// Opens the directory `name` inside `parent` without following a link:
// made when missing; a link planted under the name is removed and the
// directory made in its place. -1 when the name is taken by anything else
// (a file may be a member of a magazine that a door has open there).
int OpenOwnDirectoryAt(int parent, const std::string& name) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    struct stat st {};
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    if (!S_ISLNK(st.st_mode) || unlinkat(parent, name.c_str(), 0) != 0) return -1;
  }
  return -1;
}

int OpenParentOf(const std::string& dir, std::string* name) {
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string parent = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  if (name->empty() || *name == "." || *name == ".." || *name == "/") return -1;
  return open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The node's own directory belongs to whoever holds its node's lock, so
// what lies in it now was left by a door of this node that was killed
// during a visit. Subdirectories are not ours to judge and stay; links are
// erased, never followed.
void EraseLeftoverCopies(int dirFd) {
  DIR* d = fdopendir(dup(dirFd));
  if (!d) return;
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st {};
    if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
      unlinkat(dirFd, e->d_name, 0);
  }
  closedir(d);
}

bool TryNode(int tempFd, const std::string& temp, int n, DirectoryLock& lock, NodeDirectories& out) {
  const std::string name = "NODE" + std::to_string(n);
  if (!lock.TryLockDescriptor(OpenOwnDirectoryAt(tempFd, name))) return false;
  int copies = OpenOwnDirectoryAt(tempFd, name + ".TMP");
  if (copies < 0) {
    lock.Release();
    return false;
  }
  EraseLeftoverCopies(copies);
  close(copies);
  out.Work = temp + name + "/";
  out.Copies = temp + name + ".TMP/";
  out.Node = n;
  return true;
}

}  // namespace

bool ClaimNodeDirectories(const std::string& temp, int preferredNode, DirectoryLock& lock,
                          NodeDirectories& out) {
  if (lock.TryLock(temp)) {
    out.Work = temp;
    out.Copies = SingleNodeCopies(temp);
    out.Node = 0;
    // Made only when first needed, so that a board with one line finds
    // nothing new in its temporary directory; a killed door's leftovers go.
    std::string name;
    int parent = OpenParentOf(out.Copies, &name);
    if (parent >= 0) {
      int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) {
        EraseLeftoverCopies(fd);
        close(fd);
      }
      close(parent);
    }
    return true;
  }
  int tempFd = open(temp.empty() ? "." : temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tempFd < 0) return false;
  bool claimed = preferredNode >= 1 && preferredNode <= 999 && TryNode(tempFd, temp, preferredNode, lock, out);
  for (int n = 1; n <= 999 && !claimed; ++n)
    if (n != preferredNode) claimed = TryNode(tempFd, temp, n, lock, out);
  close(tempFd);
  return claimed;
}

std::string SingleNodeCopies(const std::string& temp) { return temp + "NODE0.TMP/"; }

bool MakeOwnDirectory(const std::string& dir) {
  std::string name;
  int parent = OpenParentOf(dir, &name);
  if (parent < 0) return false;
  int fd = OpenOwnDirectoryAt(parent, name);
  close(parent);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace leaf
