#pragma once
// The site's files on disk: each written whole or not at all, never
// through a link, into directories this job made or was given.
#include <set>
#include <string>
#include <string_view>

#include "shared/foundation.h"

namespace leaf {

class SiteFiles {
 public:
  explicit SiteFiles(Foundation& f) : f_(f) {}

  // The destination as given (made when missing, its parent must exist),
  // ending in "/". Refused: a file, the current directory or one above it,
  // a directory that is or holds sourceDirectory, the temporary directory
  // or one it lies above.
  std::string PrepareDestination(const std::string& destination, const std::string& sourceDirectory);
  // dir + name + "/", made when missing; an entry of that name that is not
  // a directory of its own (a link among them) is refused.
  std::string MakeDirectory(const std::string& dir, const std::string& name);
  // Writes dir + name: a fresh file beside it (O_EXCL|O_NOFOLLOW), synced,
  // then renamed over the name, so a reader sees the old file or the new.
  void Write(const std::string& dir, const std::string& name, std::string_view bytes);
  int FilesWritten() const { return written_; }

 private:
  [[noreturn]] void Fail(const std::string& what, const std::string& path, int err);
  Foundation& f_;
  int written_ = 0;
  unsigned serial_ = 0;
};

// Names handed out once within one directory of the site, compared without
// regard to case (a site may be served from a file system that ignores it).
class NameSet {
 public:
  // name itself when it is free, else name with "-2", "-3" ... before its
  // extension.
  std::string Claim(const std::string& name);
  bool Taken(const std::string& name) const;

 private:
  std::set<std::string> taken_;
};

}  // namespace leaf
