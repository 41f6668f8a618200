#pragma once
// The record that today's art editors append to a text screen: 128 bytes
// at the very end that begin with "SAUCE00", sometimes a comment block
// ("COMNT" and 64-byte lines) just before them, and usually a Ctrl-Z
// before both. None of it is part of the picture. What the door uses of
// it: where the picture ends, the iCE flag (bright backgrounds in place of
// blink) and the width the art was drawn for.
#include <cstdint>
#include <optional>
#include <string_view>

namespace leaf {

// The record, as it lies at the end of the file:
//
//   offset  size  field
//   ------  ----  -----------------------------------------------
//        0     5  "SAUCE"
//        5     2  version, "00"
//        7    35  title         42  20  author     62  20  group
//       82     8  date CCYYMMDD 90   4  size of the file before the record
//       94     1  data type     95   1  file type
//       96     2  TInfo1 (width of character art), then TInfo2..4
//      104     1  number of comment lines before the record
//      105     1  flags: bit 0 = iCE colours (no blink)
//      106    22  font name
//
// The comment block, when there is one: "COMNT" and 64 bytes a line.
namespace sauce {
inline constexpr size_t kRecordSize = 128;
inline constexpr size_t kCommentIdSize = 5;
inline constexpr size_t kCommentLineSize = 64;
inline constexpr size_t kMaxCommentLines = 255;
// The most of a file's end the reader ever needs to see.
inline constexpr size_t kTailSize = kRecordSize + kCommentIdSize + kCommentLineSize * kMaxCommentLines;
inline constexpr size_t kDataTypeAt = 94;
inline constexpr size_t kFileTypeAt = 95;
inline constexpr size_t kTInfo1At = 96;
inline constexpr size_t kCommentsAt = 104;
inline constexpr size_t kFlagsAt = 105;
inline constexpr uint8_t kDataCharacter = 1;
inline constexpr uint8_t kDataBinaryText = 5;
inline constexpr uint8_t kFlagIceColours = 0x01;
}  // namespace sauce

struct SauceInfo {
  bool Found = false;
  // How many bytes from the file's start are the text to show: the whole
  // file when there is no record.
  uint64_t TextLength = 0;
  bool IceColours = false;
  // The columns the art was drawn for; 0 when the record does not say.
  int Width = 0;
};

// tail: the last min(fileSize, sauce::kTailSize) bytes of a file of
// fileSize bytes.
SauceInfo ReadSauce(std::string_view tail, uint64_t fileSize);

// The record of the open file fd, read from its end without moving its
// offset. Only a regular file whose end can be read is looked at: any
// other has none (Found false) and is shown to its end. nullopt when fd
// cannot be examined at all.
std::optional<SauceInfo> ReadSauceOf(int fd);

}  // namespace leaf
