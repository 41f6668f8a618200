// "cm" and "cp" in process, against the real archive service: what the
// screen shows with the progress displays, the in-memory records and the
// members written.
#include <gtest/gtest.h>

#include <filesystem>

#include "../shared/fake_console.h"
#include "../shared/scratch_dir.h"
#include "compiler/compiler.h"
#include "platform/base/exit.h"

namespace leaf {
namespace {

using test::FakeConsole;
using test::ScratchDir;

class CompileInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory("tmp");
    ScratchDir::WriteFile("leafbind.cfg", "tmp\r\nyes\r\n");
    ScratchDir::WriteFile("a.txt", std::string(3000, 'a'));
    ScratchDir::WriteFile("mag.scr",
                          "title \"t\"\r\ntheme \"th\"\r\ndate d\r\nvolume 2\r\nissue 3\r\n"
                          "level 1 \"H\"\r\nlevel 2 \"A\" a.txt author \"Me\"\r\n");
    f_.InitFoundation();
    f_.ReadConfiguration();
  }
  // Runs op; the report line when it ended the program, "" otherwise.
  template <typename Op>
  std::string Ends(Op op) {
    try {
      op();
    } catch (const ProgramExit&) {
      return con_.reports.empty() ? "<no report>" : con_.reports.back();
    }
    return "";
  }
  std::vector<std::string> Members(const std::string& path) {
    ArchiveService a;
    a.Open(path);
    std::vector<std::string> names;
    for (auto& m : a.List()) names.push_back(m.Name);
    a.Close();
    return names;
  }
  ScratchDir dir_;
  FakeConsole con_;
  Foundation f_{con_};
};

TEST_F(CompileInProcess, ScreenRecordsAndMembers) {
  Magazine magazine;
  ASSERT_EQ(Ends([&] { magazine = CompileMagazine(f_, "mag", ""); }), "");
  const std::string& out = con_.out;
  EXPECT_EQ(out.rfind("Compiling: MAG\r\n\r\nCompile successful ... \r\nCreating magazine  ... v002i003.mag ... ", 0), 0u)
      << out;
  // Each member's percentage is written in place.
  EXPECT_NE(out.find("100%<4>"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 14), "\r\n\r\nSuccess.\r\n");

  ASSERT_EQ(magazine.LevelList.size(), 2u);
  EXPECT_EQ(magazine.LevelList[1].Author, "Me");
  EXPECT_EQ(magazine.MagazineInfo.Volume, 2);
  EXPECT_EQ(magazine.MagazineInfo.Title, "T");
  EXPECT_TRUE(std::filesystem::is_empty("tmp"));
  EXPECT_EQ(Members("v002i003.mag"), (std::vector<std::string>{"a.txt", "levels.dat", "maginfo.dat"}));
}

TEST_F(CompileInProcess, PublicationOfTheMagazine) {
  ASSERT_EQ(Ends([&] { CompileMagazine(f_, "mag", ""); }), "");
  con_.out.clear();
  ASSERT_EQ(Ends([&] { BuildPublication(f_, ""); }), "");
  EXPECT_EQ(con_.out.rfind("\r\nv002i003.mag ... ", 0), 0u) << con_.out;
  EXPECT_NE(con_.out.find("T.pub ... "), std::string::npos) << con_.out;
  EXPECT_EQ(Members("T.pub"), (std::vector<std::string>{"magname.txt", "v002i003.lvl", "v002i003.mag",
                                                        "v002i003.MIN"}));
  EXPECT_EQ(ScratchDir::ReadFile("tmp/magname.txt"), "T\r\n");
}

TEST_F(CompileInProcess, NoAnswerKeepsTheOldMagazine) {
  ScratchDir::WriteFile("v002i003.mag", "old");
  EXPECT_EQ(Ends([&] { CompileMagazine(f_, "mag", ""); }), "Error (0) : Magazine already exists");
  EXPECT_EQ(con_.keysRead, 1);
  EXPECT_EQ(ScratchDir::ReadFile("v002i003.mag"), "old");
}

}  // namespace
}  // namespace leaf
