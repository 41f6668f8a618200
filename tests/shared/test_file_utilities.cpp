// The shared file utilities, the progress displays and the error report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/stat.h>

#include <filesystem>

#include "fake_console.h"
#include "platform/base/exit.h"
#include "scratch_dir.h"
#include "shared/foundation.h"
#include "shared/magazine.h"

namespace leaf {
namespace {

using test::FakeConsole;
using test::ScratchDir;

class FileUtilities : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory("tmp");
    f_.TemporaryDirectory = "tmp/";
  }
  // Runs op; returns the report line when it ended the program, "" otherwise.
  template <typename Op>
  std::string Ends(Op op) {
    con_.reports.clear();
    try {
      op();
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.Code, 0);
      if (con_.reports.empty()) return "<no report>";
      // The report, and the line of its cause when it has one.
      std::string all = con_.reports.front();
      for (size_t i = 1; i < con_.reports.size(); ++i) all += "\n" + con_.reports[i];
      return all;
    }
    return "";
  }
  ScratchDir dir_;
  FakeConsole con_;
  Foundation f_{con_};
};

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

TEST_F(FileUtilities, CopyTakesTheBareNameAndCutsTheExtension) {
  std::filesystem::create_directory("articles");
  std::string big(5000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  ScratchDir::WriteFile("articles/intro.ans", big);
  ScratchDir::WriteFile("story.text", "story");
  EXPECT_EQ(Ends([&] { f_.CopyIntoTemporary("articles\\intro.ans", 3); }), "");
  EXPECT_EQ(ScratchDir::ReadFile("tmp/intro.ans"), big);
  EXPECT_EQ(Ends([&] { f_.CopyIntoTemporary("story.text", 4); }), "");
  EXPECT_EQ(ScratchDir::ReadFile("tmp/story.tex"), "story");
}

TEST_F(FileUtilities, CopyFindsTheSourceInAnyCase) {
  ScratchDir::WriteFile("STORY1.TXT", "s");
  EXPECT_EQ(Ends([&] { f_.CopyIntoTemporary("story1.txt", 1); }), "");
  EXPECT_EQ(ScratchDir::ReadFile("tmp/story1.txt"), "s");
}

TEST_F(FileUtilities, FailedCopiesReportTheLineCode) {
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(Ends([&] { f_.CopyIntoTemporary("missing.txt", 12); }),
            "Error (12) : Error during copy (missing.txt -> tmp/missing.txt)\nCause : no file missing.txt in " + here);
  ScratchDir::WriteFile("tmp/same.txt", "x");
  EXPECT_EQ(Ends([&] { f_.CopyIntoTemporary("tmp/same.txt", 5); }),
            "Error (5) : Error during copy (tmp/same.txt -> tmp/same.txt)\nCause : tmp/same.txt is the copy itself");
  EXPECT_EQ(ScratchDir::ReadFile("tmp/same.txt"), "x");
  std::filesystem::create_directory("adir.txt");
  EXPECT_EQ(Ends([&] { f_.CopyIntoTemporary("adir.txt", 6); }),
            "Error (6) : Error during copy (adir.txt -> tmp/adir.txt)\nCause : adir.txt is not a file");
  // A source nobody may read: the system's own words.
  if (::geteuid() != 0) {
    ScratchDir::WriteFile("secret.txt", "x");
    ::chmod("secret.txt", 0);
    EXPECT_EQ(Ends([&] { f_.CopyIntoTemporary("secret.txt", 7); }),
              "Error (7) : Error during copy (secret.txt -> tmp/secret.txt)\nCause : secret.txt cannot be read: "
              "Permission denied");
  }
  EXPECT_FALSE(ScratchDir::Exists("tmp/adir.txt"));
}

TEST_F(FileUtilities, RenameCheckedReportsMissingAndRefused) {
  EXPECT_EQ(Ends([&] { f_.RenameChecked("tmp/levels.dat", "tmp/x.lvl", 0); }),
            "Error (0) : File not found (tmp/levels.dat)");
  ScratchDir::WriteFile("tmp/levels.dat", "L");
  ScratchDir::WriteFile("tmp/X.LVL", "old");
  EXPECT_EQ(Ends([&] { f_.RenameChecked("tmp/levels.dat", "tmp/x.lvl", 0); }),
            "Error (0) : Renaming of file (tmp/levels.dat) failed");
  EXPECT_EQ(ScratchDir::ReadFile("tmp/X.LVL"), "old");
  EXPECT_EQ(Ends([&] { f_.RenameChecked("tmp/levels.dat", "tmp/V001I001.lvl", 0); }), "");
  EXPECT_EQ(ScratchDir::ReadFile("tmp/V001I001.lvl"), "L");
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

struct QuotedCase {
  const char* line;
  const char* quoted;
  const char* rest;
};

void PrintTo(const QuotedCase& c, std::ostream* os) { *os << test::Printable(c.line); }

class QuotedText : public ::testing::TestWithParam<QuotedCase> {};

TEST_P(QuotedText, TakesTheFrontText) {
  std::string line = GetParam().line;
  auto got = TakeQuotedTextChecked(line);
  if (!GetParam().quoted) {
    EXPECT_FALSE(got);
    EXPECT_EQ(line, GetParam().line);
    return;
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, GetParam().quoted);
  EXPECT_EQ(line, GetParam().rest);
  std::string again = GetParam().line;
  EXPECT_EQ(TakeQuotedText(again), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuotedText,
    ::testing::Values(QuotedCase{"\"The Editor Speaks\" edit.txt", "\"The Editor Speaks\"", "edit.txt"},
                      QuotedCase{"\"\" x", "\"\"", "x"}, QuotedCase{"\"\"", "\"\"", ""},
                      QuotedCase{"\"End\"", "\"End\"", ""},
                      // The separator after the closing quote goes, whatever it is.
                      QuotedCase{"\"A\"xb", "\"A\"", "b"},
                      // The first character is taken for the opening quote.
                      QuotedCase{"xAB\" c", "\"AB\"", "c"},
                      QuotedCase{"\"open", nullptr, nullptr}, QuotedCase{"", nullptr, nullptr},
                      QuotedCase{"\"", nullptr, nullptr}));

TEST(QuotedTextUnchecked, MissingClosingQuoteTakesTheRest) {
  std::string line = "\"no end here";
  EXPECT_EQ(TakeQuotedText(line), "\"no end here\"");
  EXPECT_EQ(line, "");
  line = "";
  EXPECT_EQ(TakeQuotedText(line), "\"\"");
}

TEST(StripQuotes, DropsFirstAndAFinalQuote) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"\"Title\"", "Title"}, {"\"\"", ""}, {"Title", "itle"}, {"\"Open", "Open"}, {"", ""}, {"\"", ""}};
  for (auto& c : cases) {
    std::string s = c.in;
    StripQuotes(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

}  // namespace
}  // namespace leaf
