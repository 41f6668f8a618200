#pragma once
// Several nodes at once: every program that works in the temporary
// directory holds an exclusive advisory lock on it for its whole run. A door
// that finds it taken works in a node directory of its own inside it, so
// that no caller's magazine is cleared under them by another node.
// Advisory locks die with their process, so a killed door leaves nothing
// that the next one has to clean up.
#include <string>

namespace leaf {

class DirectoryLock {
 public:
  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  DirectoryLock(DirectoryLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  DirectoryLock& operator=(DirectoryLock&& o) noexcept;

  // Takes the lock without waiting; false when another process holds it or
  // the directory cannot be opened.
  bool TryLock(const std::string& dir);
  bool Held() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};

struct NodeDirectories {
  std::string work;         // where magazines are extracted and cleared
  std::string copies;       // where a publication's magazine is copied ("" = current directory)
  int node = 0;             // 0: the temporary directory itself
};

// For a door: the temporary directory itself when its lock is free;
// otherwise "NODE" + n inside it (n = preferredNode when it is 1..999 and
// free, else the lowest number whose directory can be locked), created when
// missing, with "NODE" + n + ".TMP" beside it for the publication copies
// (emptied of files on the claim: they can only be a killed door's).
// False when no directory could be locked.
bool ClaimNodeDirectories(const std::string& temporaryDirectory, int preferredNode,
                          DirectoryLock& lock, NodeDirectories& out);

}  // namespace leaf
