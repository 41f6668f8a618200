// The shared file utilities, the progress displays and the error report.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fake_console.h"
#include "foundation_fixture.h"
#include "platform/base/exit.h"
#include "scratch_dir.h"
#include "shared/foundation.h"
#include "shared/magazine.h"

namespace leaf {
namespace {

using test::FakeConsole;
using test::ScratchDir;

class FileUtilities : public test::FoundationTest {};

TEST_F(FileUtilities, StopWithErrorWritesReportAndEmptyLine) {
  EXPECT_EQ(Ends([&] { f_.StopWithError(2, "LEAFBIND.CFG error"); }), "Error (2) : LEAFBIND.CFG error");
  EXPECT_EQ(con_.out, "Error (2) : LEAFBIND.CFG error\r\n\r\n");
  EXPECT_EQ(Ends([&] { f_.StopWithError(-7, "x"); }), "Error (-7) : x");
}

TEST(ErrorReport, UsableAloneAndEndsWithItsExitCode) {
  FakeConsole con;
  ErrorReport report(con);
  report.ErrorExitCode = 1;
  try {
    report.StopWithError(0, "Script not found");
    FAIL() << "StopWithError returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.Code, 1);
  }
  EXPECT_EQ(con.out, "Error (0) : Script not found\r\n\r\n");
}

TEST_F(FileUtilities, ClearingAnEmptyDirectorySucceedsSilently) {
  EXPECT_EQ(Ends([&] { f_.ClearTemporaryDirectory(); }), "");
  EXPECT_EQ(con_.out, "");
}

TEST_F(FileUtilities, ClearingErasesFilesAndLeavesSubdirectories) {
  ScratchDir::WriteFile("tmp/a.txt", "a");
  ScratchDir::WriteFile("tmp/.hidden", "h");
  ScratchDir::WriteFile("tmp/NOEXT", "n");
  std::filesystem::create_directory("tmp/sub");
  ScratchDir::WriteFile("tmp/sub/inner.txt", "i");
  EXPECT_EQ(Ends([&] { f_.ClearTemporaryDirectory(); }), "");
  EXPECT_FALSE(ScratchDir::Exists("tmp/a.txt"));
  EXPECT_FALSE(ScratchDir::Exists("tmp/.hidden"));
  EXPECT_FALSE(ScratchDir::Exists("tmp/NOEXT"));
  EXPECT_TRUE(ScratchDir::Exists("tmp/sub/inner.txt"));
}

TEST_F(FileUtilities, ReadOnlyFileStopsTheClearingAfterTheOthersAreTried) {
  ScratchDir::WriteFile("tmp/a.txt", "a");
  ScratchDir::WriteFile("tmp/locked.txt", "l");
  ScratchDir::WriteFile("tmp/z.txt", "z");
  ::chmod("tmp/locked.txt", 0444);
  EXPECT_EQ(Ends([&] { f_.ClearTemporaryDirectory(); }), "Error (0) : Could not erase all files in temporary");
  EXPECT_FALSE(ScratchDir::Exists("tmp/a.txt"));
  EXPECT_FALSE(ScratchDir::Exists("tmp/z.txt"));
  EXPECT_TRUE(ScratchDir::Exists("tmp/locked.txt"));
}

TEST_F(FileUtilities, ReadMagazineInfoOfAMissingOrShortFile) {
  EXPECT_EQ(ReadMagazineInfo("tmp/").Title, "");
  MagazineInfo m;
  m.Title = "Tech Talk";
  m.Volume = 3;
  auto bytes = EncodeMagazineInfo(m);
  ScratchDir::WriteFile("tmp/MAGINFO.DAT", std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(ReadMagazineInfo("tmp/").Title, "Tech Talk");
  EXPECT_EQ(ReadMagazineInfo("tmp/").Volume, 3);
}

// The abort check is asked at each member of a long extraction, and may
// end it there (a door whose caller hung up).
TEST_F(FileUtilities, TheAbortCheckEndsALongExtraction) {
  std::filesystem::create_directory("src");
  FileMaskList list;
  for (int i = 0; i < 50; ++i) ScratchDir::WriteFile("src/m" + std::to_string(i) + ".txt", "member");
  ArchiveService& a = f_.archive();
  f_.InitFoundation();
  a.Create("many.mag");
  list.Add("src/");
  a.AddFiles(list);
  ASSERT_EQ(a.Status(), 0);
  a.Close();
  int asked = 0;
  f_.SetAbortCheck([&] {
    if (++asked == 10) throw ProgramExit{0};
  });
  EXPECT_THROW(f_.ExtractFromArchive("many.mag", "*.*"), ProgramExit);
  size_t extracted = 0;
  for (auto& e : std::filesystem::directory_iterator("tmp")) extracted += e.is_regular_file();
  EXPECT_LT(extracted, 10u);
  f_.SetAbortCheck(nullptr);
  EXPECT_NO_THROW(f_.ExtractFromArchive("many.mag", "*.*"));
  extracted = 0;
  for (auto& e : std::filesystem::directory_iterator("tmp")) extracted += e.is_regular_file();
  EXPECT_EQ(extracted, 50u);
}

TEST_F(FileUtilities, ProgressName) {
  f_.ShowProgressName(std::string(100, 'p'));
  EXPECT_EQ(con_.out, std::string(79, 'p') + " ... ");
}

TEST_F(FileUtilities, ProgressPercent) {
  EXPECT_TRUE(f_.ShowProgressPercent(50, 200));
  EXPECT_EQ(con_.out, " 25%<4>");
  con_.out.clear();
  EXPECT_TRUE(f_.ShowProgressPercent(0, 0));
  EXPECT_TRUE(f_.ShowProgressPercent(7, 7));
  EXPECT_TRUE(f_.ShowProgressPercent(0, 9));
  EXPECT_EQ(con_.out, "100%<4>100%<4>  0%<4>");
  con_.out.clear();
  // Large members: done * 100 does not overflow.
  EXPECT_TRUE(f_.ShowProgressPercent(30000000, 40000000));
  EXPECT_EQ(con_.out, " 75%<4>");
  con_.out.clear();
  f_.PlainProgress = true;
  EXPECT_TRUE(f_.ShowProgressPercent(1, 2));
  EXPECT_EQ(con_.out, "");
}

}  // namespace
}  // namespace leaf
