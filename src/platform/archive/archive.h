#pragma once
// The LZH archive service: level-0 headers, methods -lh1- and -lh0-.
// One object holds the service's state (callbacks, the open archive,
// ArchiveStatus), so tests can build as many as they need.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/status.h"
#include "platform/fs/dosfs.h"

namespace leaf {

// Ordered masks (up to the system's path length each); "/" counts as "\",
// case is ignored. A mask may carry a directory ("TEMP/*.*", "/tmp/x/") which says
// where to look when adding; a mask that is a bare directory matches every
// file in it.
class FileMaskList {
 public:
  // False when the mask cannot be taken (empty, or no shorter than the
  // system's path limit).
  bool Add(const std::string& mask);
  const std::vector<std::string>& Masks() const { return masks_; }
  bool Empty() const { return masks_.empty(); }

 private:
  std::vector<std::string> masks_;
};

struct ArchiveMember {
  std::string Name;      // as stored (no directory)
  std::string Method;    // "-lh1-" or "-lh0-"
  uint32_t PackedSize = 0;
  uint32_t OriginalSize = 0;
  uint16_t DosTime = 0;
  uint16_t DosDate = 0;
  uint16_t Crc = 0;
};

class ArchiveService {
 public:
  ArchiveService();
  ~ArchiveService();
  ArchiveService(const ArchiveService&) = delete;
  ArchiveService& operator=(const ArchiveService&) = delete;

  // Store member names without their directory when adding.
  void SetStoreWithoutDirectory(bool on) { storeWithoutDirectory_ = on; }
  // Name callback: the archive path, once per extraction or add.
  void SetNameCallback(std::function<void(const std::string&)> cb) { nameCallback_ = std::move(cb); }
  // Progress callback: bytes of the member done and in all; false cancels
  // the operation with status 2926.
  void SetProgressCallback(std::function<bool(int32_t, int32_t)> cb) { progressCallback_ = std::move(cb); }

  // The first header is sought in the first 2048 bytes.
  void Open(const std::string& path);
  // Each matching member, in stored order, becomes a file of its stored
  // name in `directory` ("" for the current one), dated from its header;
  // an existing file whose name differs only in case is written over.
  // Names with a directory part are reduced to their last component; a
  // name with nothing safe left is refused as a bad format. The directory
  // is listed at most once (into `known` when given, which a caller that
  // extracts again and again into one directory keeps, and which learns
  // the names made).
  void Extract(const FileMaskList& masks, const std::string& directory, fs::FoldedNames* known = nullptr);
  // The members of the open archive (for listings and tests).
  std::vector<ArchiveMember> List();
  void Close();

  // Default extension "LZH"; status 19963 when the file exists.
  void Create(const std::string& path);
  // The same for a file that may exist: AddFiles then writes a new archive
  // of the masks' files alone and puts it in the old one's place only when
  // it is complete and flushed, so the old file is never lost on the way.
  void CreateReplacing(const std::string& path);
  // Adds every file matching the masks: sorted members, same names
  // replaced, -lh1- or stored when empty or when coding would enlarge.
  // The result is written beside the archive as base name + ".)2(",
  // flushed, and renamed over it: either the old archive or the whole new
  // one has the name at every moment.
  void AddFiles(const FileMaskList& masks);

  uint16_t Status() const { return status_; }

 private:
  void CreateAt(const std::string& path, bool replacing);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool storeWithoutDirectory_ = true;
  std::function<void(const std::string&)> nameCallback_;
  std::function<bool(int32_t, int32_t)> progressCallback_;
  uint16_t status_ = 0;
};

// CRC-16/ARC (poly 0xA001 reflected, init 0): "123456789" gives 0xBB3D.
uint16_t Crc16Arc(const uint8_t* data, size_t n, uint16_t crc = 0);

}  // namespace leaf
