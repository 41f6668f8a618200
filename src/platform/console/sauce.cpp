#include "platform/console/sauce.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace leaf {

namespace {

// pread until done; false on an error.
bool ReadAt(int fd, char* to, size_t size, off_t at) {
  while (size > 0) {
    ssize_t n = ::pread(fd, to, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    to += n;
    size -= static_cast<size_t>(n);
    at += n;
  }
  return true;
}

}  // namespace

std::optional<SauceInfo> ReadSauceOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  SauceInfo info;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (!S_ISREG(st.st_mode) || size == 0) return info;
  std::string tail(static_cast<size_t>(std::min<uint64_t>(size, sauce::kTailSize)), '\0');
  if (ReadAt(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size()))) info = ReadSauce(tail, size);
  return info;
}

SauceInfo ReadSauce(std::string_view tail, uint64_t fileSize) {
  SauceInfo info;
  info.TextLength = fileSize;
  if (tail.size() > fileSize || tail.size() < sauce::kRecordSize) return info;
  const std::string_view record = tail.substr(tail.size() - sauce::kRecordSize);
  if (record.substr(0, 7) != "SAUCE00") return info;
  auto byte = [&](size_t at) { return static_cast<uint8_t>(record[at]); };

  info.Found = true;
  info.TextLength = fileSize - sauce::kRecordSize;
  // The comment block counts only where its signature stands: a count that
  // does not lead to one leaves the text as it is, up to the record.
  const size_t lines = byte(sauce::kCommentsAt);
  if (lines > 0) {
    const size_t block = sauce::kCommentIdSize + lines * sauce::kCommentLineSize;
    const size_t before = tail.size() - sauce::kRecordSize;
    if (block <= before && tail.substr(before - block, sauce::kCommentIdSize) == "COMNT")
      info.TextLength -= block;
  }

  const uint8_t dataType = byte(sauce::kDataTypeAt);
  const uint8_t fileType = byte(sauce::kFileTypeAt);
  if (dataType == sauce::kDataCharacter || dataType == sauce::kDataBinaryText)
    info.IceColours = (byte(sauce::kFlagsAt) & sauce::kFlagIceColours) != 0;
  // Plain text, ANSI and animated ANSI give their width in TInfo1.
  if (dataType == sauce::kDataCharacter && fileType <= 2)
    info.Width = byte(sauce::kTInfo1At) | (byte(sauce::kTInfo1At + 1) << 8);
  return info;
}

}  // namespace leaf
