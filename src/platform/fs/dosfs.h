#pragma once
// DOS names on a Linux file system: "\" and "/" both separate, names from
// outside are matched without regard to case, masks match the DOS way and
// every directory search comes back in ascending name order.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace leaf::fs {

// "\" becomes "/"; nothing else changes.
std::string NormalizeSeparators(std::string_view path);

// A directory path with "/" appended unless it is empty or already ends in
// a separator.
std::string WithTrailingSeparator(std::string_view dir);

// A path as the sysop can look it up: one that does not start with "/"
// (the empty one too) is put after the current directory and a separator.
std::string FromCurrentDirectory(std::string_view path);

// Last component (after the last "/" or "\").
std::string BaseNameOf(std::string_view path);
// Directory part including its final separator, or "" when there is none.
std::string DirectoryOf(std::string_view path);
// The name without its extension (text before the last dot of the last
// component) and the extension (after that dot, without it; "" when none).
std::string StemOf(std::string_view path);
std::string ExtensionOf(std::string_view path);

// Finds a name that came from outside: exact match first, else, component by
// component, the single directory entry that matches without regard to case.
// Returns the path as it exists on disk, or nullopt.
std::optional<std::string> Resolve(std::string_view path);
// Resolve's answer, or the path as given with "/" separators when nothing
// matches: for a path that is opened, made or reported next.
std::string Located(std::string_view path);

std::string LowerAscii(std::string_view s);

// One listing of a directory, looked up by folded name: what a job that
// makes or finds many files in one directory keeps instead of a scan per
// name (Resolve's rule for the last component, in constant time). Names
// the job makes or renames there are told to it; it is never read again.
class FoldedNames {
 public:
  // Lists dir once; false (and empty) when it cannot be read.
  bool Load(const std::string& dir);
  bool Loaded() const { return loaded_; }
  // The entry as spelled on disk: `name` itself when it is listed, else the
  // single entry that equals it without regard to case; nullopt when there
  // is none or more than one.
  std::optional<std::string> Find(std::string_view name) const;
  // Whether any entry equals name without regard to case.
  bool Taken(std::string_view name) const { return byFolded_.count(LowerAscii(name)) != 0; }
  void Add(std::string_view name);
  void Remove(std::string_view name);

 private:
  bool loaded_ = false;
  std::unordered_map<std::string, std::vector<std::string>> byFolded_;
};

// DOS mask matching, case-insensitive: "*" fills the rest of the name or of
// the extension, "?" matches one character (or none at the end of a part),
// a missing name or extension matches all ("*.PUB", "STORY.*", "*.*").
bool MatchMask(std::string_view mask, std::string_view name);

struct DirEntry {
  std::string Name;     // as spelled on disk
  bool IsDirectory = false;
  int64_t Size = 0;
  std::time_t Mtime = 0;
};

// Case-insensitive ascending name order, then exact bytes.
bool NameLess(std::string_view a, std::string_view b);

// Every entry of dir (hidden dot files included) whose name matches mask,
// in ascending name order. "." and ".." are included only when
// withDotEntries is set (the temporary-directory clearing lists them).
// A directory that cannot be read gives an empty list and sets *error to
// the DOS code when error is not null.
std::vector<DirEntry> Search(std::string_view dir, std::string_view mask,
                             bool withDotEntries = false, int* error = nullptr);

// Splits "dir/mask" (either separator) into its directory (with trailing
// "/", or "" for the current directory) and mask, and searches it.
std::vector<DirEntry> SearchPattern(std::string_view pattern, int* error = nullptr);

// True when path names a regular file (following links): a device or a
// pipe named from outside would be read without end. *mtime, when given,
// gets the file's modification time.
bool IsRegularFile(const std::string& path, std::time_t* mtime = nullptr);

// What makes a file the same file whatever its name: device and inode.
struct FileIdentity {
  uint64_t Dev = 0;
  uint64_t Ino = 0;
  bool operator==(const FileIdentity& o) const { return Dev == o.Dev && Ino == o.Ino; }
};
// The identity of what path names (following links); nullopt when nothing
// is there.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// Creates path anew for writing: whatever had the name (a link planted
// there among others) is erased first, and the file is made with
// O_EXCL|O_NOFOLLOW, so nothing is ever written through a link. The
// descriptor, or -1 with errno set (EEXIST: the name is still taken, by a
// directory).
int CreateFresh(const std::string& path);
// The same as a stdio stream ("wb"); null with errno set.
std::FILE* CreateFreshFile(const std::string& path);

// One line of a DOS or Linux text file (LEAFBIND.CFG, scripts): LF ends it
// and a CR before its end (LF or the end of the file) is dropped, so CR LF
// ends it too; only its first 255 characters count. False at the end of
// the file.
bool ReadTextLine(std::FILE* f, std::string& line);

// The DOS way of fitting a name into 8.3: base cut to 8, extension cut to 3.
std::string ShortenTo83(std::string_view name);

// errno to the DOS codes used in messages: ENOENT 2 (3 when a directory of
// the path is missing), EMFILE 4, EACCES/EPERM 5, EBADF 6, ENOMEM 8,
// ENOSPC 101, EROFS 150, EIO and anything else 162.
int DosErrorFromErrno(int err, bool pathMissing = false);
// The same for a failed open/create of path: tells 2 from 3 by whether the
// directory part exists.
int DosErrorForPath(int err, std::string_view path);

// DOS date and time of a local time stamp (2-second resolution), and back.
struct DosStamp {
  uint16_t Date = 0;
  uint16_t Time = 0;
};
DosStamp ToDosStamp(std::time_t t);
std::time_t FromDosStamp(DosStamp s);

// The text without its control characters (bytes below 32 and 127): what
// a name or title from an archive may show on a screen or become in a
// file name, so that none of its bytes is taken for a terminal command.
std::string WithoutControlCharacters(std::string_view s);

// ASCII-only case folding, as every keyword comparison of the system wants.
std::string UpperAscii(std::string_view s);
std::string LowerAscii(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace leaf::fs
