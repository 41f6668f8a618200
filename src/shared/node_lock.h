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
  // The same on a directory already open (the lock takes the descriptor,
  // which is closed when the lock is refused).
  bool TryLockDescriptor(int fd);
  bool Held() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};

struct NodeDirectories {
  std::string Work;         // where magazines are extracted and cleared
  std::string Copies;       // the node's own files: publication copies, gathered downloads
  int Node = 0;             // 0: the temporary directory itself
};

// For a door: the temporary directory itself when its lock is free;
// otherwise "NODE" + n inside it (n = preferredNode when it is 1..999 and
// free, else the lowest number whose directory can be locked), created when
// missing, with "NODE" + n + ".TMP" beside it for the node's own files
// (emptied of files on the claim: they can only be a killed door's). The
// door of the temporary directory itself keeps its own files in
// "NODE0.TMP" inside it, made when first needed. A link planted under any
// of these names is removed, never followed. False when no directory could
// be locked.
bool ClaimNodeDirectories(const std::string& temporaryDirectory, int preferredNode,
                          DirectoryLock& lock, NodeDirectories& out);

// Where the door of the temporary directory itself keeps its own files.
std::string SingleNodeCopies(const std::string& temporaryDirectory);

// Makes `dir` (ending in "/") a real directory: made when missing, a link
// found under its name removed first and never followed. False when the
// name is taken by anything else or the directory cannot be made.
bool MakeOwnDirectory(const std::string& dir);

}  // namespace leaf
