#include <gtest/gtest.h>

#include "shared/records.h"

namespace leaf {
namespace {

std::string StringAt(const uint8_t* p, size_t width) {
  EXPECT_LE(p[0], width);
  return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

TEST(MagazineInfoRecord, FieldsSitAtTheirOffsets) {
  MagazineInfo m;
  m.IntroColourFile = "intro.ans";
  m.IntroPlainFile = "intro.asc";
  m.LeavingColourFile = "bye.ans";
  m.LeavingPlainFile = "bye.asc";
  m.Date = "March 1993";
  m.Theme = "Running A Board";
  m.Title = "The Daily Byte";
  m.Issue = 2;
  m.Volume = -3;
  const auto r = EncodeMagazineInfo(m);
  ASSERT_EQ(r.size(), 1800u);
  EXPECT_EQ(StringAt(&r[0], 255), "intro.ans");
  EXPECT_EQ(StringAt(&r[256], 255), "intro.asc");
  EXPECT_EQ(StringAt(&r[512], 255), "bye.ans");
  EXPECT_EQ(StringAt(&r[768], 255), "bye.asc");
  EXPECT_EQ(StringAt(&r[1024], 255), "March 1993");
  EXPECT_EQ(StringAt(&r[1280], 255), "Running A Board");
  EXPECT_EQ(StringAt(&r[1536], 255), "The Daily Byte");
  EXPECT_EQ(Le32(&r[1792]), 2u);
  EXPECT_EQ(Le32(&r[1796]), 0xFFFFFFFDu);
  // Bytes after a text are written as zero.
  EXPECT_EQ(r[1 + 9], 0);
  EXPECT_EQ(r[255], 0);

  const MagazineInfo back = DecodeMagazineInfo(r.data(), r.size());
  EXPECT_EQ(back.Title, m.Title);
  EXPECT_EQ(back.LeavingPlainFile, m.LeavingPlainFile);
  EXPECT_EQ(back.Issue, 2);
  EXPECT_EQ(back.Volume, -3);
}

TEST(MagazineInfoRecord, LongTextIsCutTo255) {
  MagazineInfo m;
  m.Title = std::string(300, 'x');
  const auto r = EncodeMagazineInfo(m);
  EXPECT_EQ(r[1536], 255);
  EXPECT_EQ(DecodeMagazineInfo(r.data(), r.size()).Title, std::string(255, 'x'));
}

TEST(MagazineInfoRecord, ShortRecordReadsAsFarAsItGoes) {
  MagazineInfo m;
  m.IntroColourFile = "a.ans";
  m.Date = "May";
  m.Title = "Cut";
  m.Issue = 9;
  const auto r = EncodeMagazineInfo(m);
  MagazineInfo part = DecodeMagazineInfo(r.data(), 1024 + 3);  // into Date's text
  EXPECT_EQ(part.IntroColourFile, "a.ans");
  EXPECT_EQ(part.Date, "Ma");
  EXPECT_EQ(part.Title, "");
  EXPECT_EQ(part.Issue, 0);
  EXPECT_EQ(DecodeMagazineInfo(r.data(), 0).IntroColourFile, "");
}

TEST(LevelEntryRecord, FieldsSitAtTheirOffsets) {
  CatalogEntry e;
  e.Level = -2;
  e.Author = "Jane Doe";
  e.Title = "The Editor Speaks";
  e.MenuFile = "menu.ans";
  e.FileName = "edit.txt";
  const auto r = EncodeLevelEntry(e, 0x01020304);
  ASSERT_EQ(r.size(), 114u);
  EXPECT_EQ(r[0], 0xFE);
  EXPECT_EQ(r[1], 0xFF);
  EXPECT_EQ(StringAt(&r[2], 40), "Jane Doe");
  EXPECT_EQ(StringAt(&r[43], 40), "The Editor Speaks");
  EXPECT_EQ(StringAt(&r[84], 12), "menu.ans");
  EXPECT_EQ(StringAt(&r[97], 12), "edit.txt");
  EXPECT_EQ(Le32(&r[110]), 0x01020304u);

  const CatalogEntry back = DecodeLevelEntry(r.data());
  EXPECT_EQ(back.Level, -2);
  EXPECT_EQ(back.Author, e.Author);
  EXPECT_EQ(back.Title, e.Title);
  EXPECT_EQ(back.MenuFile, e.MenuFile);
  EXPECT_EQ(back.FileName, e.FileName);
}

TEST(LevelEntryRecord, StringsAreCutToTheirWidths) {
  CatalogEntry e;
  e.Author = std::string(50, 'a');
  e.Title = std::string(41, 't');
  e.MenuFile = "abcdefghijklmn";
  e.FileName = "0123456789abcdef";
  const auto r = EncodeLevelEntry(e, 0);
  EXPECT_EQ(StringAt(&r[2], 40), std::string(40, 'a'));
  EXPECT_EQ(StringAt(&r[43], 40), std::string(40, 't'));
  EXPECT_EQ(StringAt(&r[84], 12), "abcdefghijkl");
  EXPECT_EQ(StringAt(&r[97], 12), "0123456789ab");
}

TEST(LevelEntryRecord, OversizedLengthByteIsTakenAsTheWidth) {
  std::array<uint8_t, 114> r{};
  r[43] = 200;
  for (int i = 0; i < 40; ++i) r[44 + i] = 'x';
  EXPECT_EQ(DecodeLevelEntry(r.data()).Title, std::string(40, 'x'));
}

TEST(Records, NewAndAppended) {
  const MagazineInfo m;
  EXPECT_TRUE(m.Title.empty());
  EXPECT_TRUE(m.IntroPlainFile.empty());
  EXPECT_EQ(m.Issue, 0);
  EXPECT_EQ(m.Volume, 0);

  CatalogEntry n;
  EXPECT_EQ(n.Level, 0);
  EXPECT_TRUE(n.Author.empty() && n.Title.empty() && n.MenuFile.empty() && n.FileName.empty());

  LevelList list;
  n.Title = std::string(45, 'q');
  AppendLevelEntry(list, n);
  n.Level = 2;
  AppendLevelEntry(list, n);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Title.size(), 40u);
  EXPECT_EQ(list[1].Level, 2);
}

}  // namespace
}  // namespace leaf
