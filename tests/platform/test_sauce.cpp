// The SAUCE record at the end of art files: where the picture ends, the
// iCE flag and the width.
#include <gtest/gtest.h>

#include <string>

#include "platform/console/sauce.h"

namespace leaf {
namespace {

// A record with the given fields; the rest is blank as editors write it.
std::string Record(uint8_t dataType, uint8_t fileType, int width, uint8_t comments, uint8_t flags,
                   std::string id = "SAUCE00") {
  std::string r(sauce::kRecordSize, ' ');
  r.replace(0, id.size(), id);
  r.replace(7, 10, "Test title");
  r.replace(42, 6, "Artist");
  r[sauce::kDataTypeAt] = static_cast<char>(dataType);
  r[sauce::kFileTypeAt] = static_cast<char>(fileType);
  r[sauce::kTInfo1At] = static_cast<char>(width & 0xff);
  r[sauce::kTInfo1At + 1] = static_cast<char>(width >> 8);
  r[sauce::kCommentsAt] = static_cast<char>(comments);
  r[sauce::kFlagsAt] = static_cast<char>(flags);
  return r;
}

std::string Comments(int lines) {
  std::string c = "COMNT";
  for (int i = 0; i < lines; ++i) c += std::string(64, static_cast<char>('a' + i));
  return c;
}

TEST(ReadSauce, TableOfFiles) {
  const std::string art = "\x1b[5;44mART\r\n";
  struct Case {
    const char* name;
    std::string file;
    bool found;
    size_t textLength;
    bool ice;
    int width;
  } cases[] = {
      {"no record", art, false, art.size(), false, 0},
      {"record, Ctrl-Z", art + "\x1a" + Record(1, 1, 80, 0, 1), true, art.size() + 1, true, 80},
      {"record, no Ctrl-Z", art + Record(1, 1, 80, 0, 0), true, art.size(), false, 80},
      {"comments, Ctrl-Z", art + "\x1a" + Comments(2) + Record(1, 1, 40, 2, 1), true, art.size() + 1, true, 40},
      {"comments, no Ctrl-Z", art + Comments(1) + Record(1, 1, 80, 1, 0), true, art.size(), false, 80},
      // A count that leads to no block: the bytes before the record are text.
      {"count without block", art + Record(1, 1, 80, 3, 0), true, art.size(), false, 80},
      {"record alone", Record(1, 1, 80, 0, 1), true, 0, true, 80},
      {"other version", art + Record(1, 1, 80, 0, 1, "SAUCE01"), false, art.size() + 128, false, 0},
      // The flag and width belong to character art only (binary text keeps
      // the flag, its width means something else).
      {"bitmap", art + Record(2, 0, 80, 0, 1), true, art.size(), false, 0},
      {"binary text", art + Record(5, 80, 160, 0, 1), true, art.size(), true, 0},
      {"RIP file type", art + Record(1, 3, 640, 0, 0), true, art.size(), false, 0},
      {"too short", "SAUCE00", false, 7, false, 0},
  };
  for (const Case& c : cases) {
    SauceInfo info = ReadSauce(c.file, c.file.size());
    EXPECT_EQ(info.Found, c.found) << c.name;
    EXPECT_EQ(info.TextLength, c.textLength) << c.name;
    EXPECT_EQ(info.IceColours, c.ice) << c.name;
    EXPECT_EQ(info.Width, c.width) << c.name;
  }
}

TEST(ReadSauce, ReadsOnlyTheTailOfALongFile) {
  // A file longer than the tail: the reader sees only its end.
  const uint64_t size = 1000000;
  std::string tail = std::string(200, 'x') + Comments(1) + Record(1, 1, 80, 1, 1);
  SauceInfo info = ReadSauce(tail, size);
  ASSERT_TRUE(info.Found);
  EXPECT_EQ(info.TextLength, size - 128 - 69);
  // The most comment lines a record can count fits the tail.
  EXPECT_EQ(sauce::kTailSize, 128u + 5u + 64u * 255u);
}

}  // namespace
}  // namespace leaf
