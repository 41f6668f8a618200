// The magazine's two files written and read back through their one
// reader and writer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "scratch_dir.h"
#include "shared/magazine.h"

namespace leaf {
namespace {

using test::ScratchDir;

Magazine Sample() {
  Magazine m;
  m.MagazineInfo.IntroColourFile = "intro.ans";
  m.MagazineInfo.IntroPlainFile = "intro.asc";
  m.MagazineInfo.LeavingPlainFile = "bye.asc";
  m.MagazineInfo.Date = "March 1993";
  m.MagazineInfo.Theme = std::string(255, 't');
  m.MagazineInfo.Title = "The Daily \x84" "ber Byte";
  m.MagazineInfo.Issue = 7;
  m.MagazineInfo.Volume = -2;
  CatalogEntry heading;
  heading.Level = 1;
  heading.Title = "Stories";
  AppendLevelEntry(m.LevelList, heading);
  CatalogEntry article;
  article.Level = 2;
  article.Title = std::string(40, 'T');
  article.Author = "Jane Doe";
  article.FileName = "story1.txt";
  article.MenuFile = "story1.ans";
  AppendLevelEntry(m.LevelList, article);
  return m;
}

void ExpectSame(const Magazine& a, const Magazine& b) {
  const MagazineInfo &x = a.MagazineInfo, &y = b.MagazineInfo;
  EXPECT_EQ(x.IntroColourFile, y.IntroColourFile);
  EXPECT_EQ(x.IntroPlainFile, y.IntroPlainFile);
  EXPECT_EQ(x.LeavingColourFile, y.LeavingColourFile);
  EXPECT_EQ(x.LeavingPlainFile, y.LeavingPlainFile);
  EXPECT_EQ(x.Date, y.Date);
  EXPECT_EQ(x.Theme, y.Theme);
  EXPECT_EQ(x.Title, y.Title);
  EXPECT_EQ(x.Issue, y.Issue);
  EXPECT_EQ(x.Volume, y.Volume);
  ASSERT_EQ(a.LevelList.size(), b.LevelList.size());
  for (size_t i = 0; i < a.LevelList.size(); ++i) {
    const CatalogEntry &p = a.LevelList[i], &q = b.LevelList[i];
    EXPECT_EQ(p.Level, q.Level);
    EXPECT_EQ(p.Author, q.Author);
    EXPECT_EQ(p.Title, q.Title);
    EXPECT_EQ(p.MenuFile, q.MenuFile);
    EXPECT_EQ(p.FileName, q.FileName);
  }
}

TEST(MagazineFiles, WrittenAndReadBackWhole) {
  ScratchDir dir;
  std::filesystem::create_directory("tmp");
  const Magazine m = Sample();
  std::string failed;
  ASSERT_EQ(WriteMagazine("tmp/", m, &failed), 0) << failed;
  EXPECT_EQ(std::filesystem::file_size("tmp/levels.dat"), 2 * kLevelEntrySize);
  EXPECT_EQ(std::filesystem::file_size("tmp/maginfo.dat"), kMagazineInfoSize);
  ExpectSame(ReadMagazine("tmp/"), m);

  // Found in any case, as an archive made on DOS names them.
  std::filesystem::rename("tmp/levels.dat", "tmp/LEVELS.DAT");
  std::filesystem::rename("tmp/maginfo.dat", "tmp/MagInfo.Dat");
  ExpectSame(ReadMagazine("tmp/"), m);
  // A publication's copy of the record under another name.
  EXPECT_EQ(ReadMagazineInfoFile("tmp/MagInfo.Dat").Title, m.MagazineInfo.Title);

  // An empty magazine is an empty table.
  Magazine empty;
  ASSERT_EQ(WriteMagazine("tmp/", empty, &failed), 0);
  EXPECT_EQ(std::filesystem::file_size("tmp/levels.dat"), 0u);
  EXPECT_TRUE(ReadLevelTable("tmp/").empty());
}

TEST(MagazineFiles, LinkFieldsPointOnAndTheLastIsZero) {
  const auto table = LevelTableBytes(Sample().LevelList);
  ASSERT_EQ(table.size(), 2 * kLevelEntrySize);
  auto link = [&](size_t i) {
    const uint8_t* p = table.data() + i * kLevelEntrySize + 110;
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
  };
  EXPECT_EQ(link(0), 2u);
  EXPECT_EQ(link(1), 0u);
}

TEST(MagazineFiles, MissingShortAndUnwritable) {
  ScratchDir dir;
  std::filesystem::create_directory("tmp");
  EXPECT_TRUE(ReadLevelTable("tmp/").empty());
  EXPECT_EQ(ReadMagazineInfo("tmp/").Title, "");
  // A trailing partial record is no entry.
  const auto table = LevelTableBytes(Sample().LevelList);
  ScratchDir::WriteFile("tmp/levels.dat", std::string(table.begin(), table.end() - 1));
  EXPECT_EQ(ReadLevelTable("tmp/").size(), 1u);

  // A directory under the table's name: the first failure names its file.
  std::filesystem::remove("tmp/levels.dat");
  std::filesystem::create_directory("tmp/levels.dat");
  std::string failed;
  EXPECT_EQ(WriteMagazine("tmp/", Sample(), &failed), EEXIST);
  EXPECT_EQ(failed, "tmp/levels.dat");
  EXPECT_FALSE(ScratchDir::Exists("tmp/maginfo.dat"));
}

}  // namespace
}  // namespace leaf
