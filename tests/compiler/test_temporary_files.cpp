// The compiler's files in the temporary directory: the copies of the
// script's files and the publication's renames.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "../shared/fake_console.h"
#include "../shared/foundation_fixture.h"
#include "../shared/scratch_dir.h"
#include "compiler/compiler.h"
#include "platform/base/exit.h"

namespace leaf {
namespace {

using test::FakeConsole;
using test::ScratchDir;

class TemporaryFiles : public test::FoundationTest {
 protected:
  void Copy(const std::string& source, int16_t code) {
    CopyIntoTemporary(f_, source, code, TemporaryNameOf(source));
  }
};

TEST_F(TemporaryFiles, CopyTakesTheBareNameAndCutsTheExtension) {
  std::filesystem::create_directory("articles");
  std::string big(5000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  ScratchDir::WriteFile("articles/intro.ans", big);
  ScratchDir::WriteFile("story.text", "story");
  EXPECT_EQ(Ends([&] { Copy("articles\\intro.ans", 3); }), "");
  EXPECT_EQ(ScratchDir::ReadFile("tmp/intro.ans"), big);
  EXPECT_EQ(Ends([&] { Copy("story.text", 4); }), "");
  EXPECT_EQ(ScratchDir::ReadFile("tmp/story.tex"), "story");
}

TEST_F(TemporaryFiles, CopyFindsTheSourceInAnyCase) {
  ScratchDir::WriteFile("STORY1.TXT", "s");
  EXPECT_EQ(Ends([&] { Copy("story1.txt", 1); }), "");
  EXPECT_EQ(ScratchDir::ReadFile("tmp/story1.txt"), "s");
}

TEST_F(TemporaryFiles, FailedCopiesReportTheLineCode) {
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(Ends([&] { Copy("missing.txt", 12); }),
            "Error (12) : Error during copy (missing.txt -> tmp/missing.txt)\nCause : no file missing.txt in " + here);
  EXPECT_EQ(Ends([&] { Copy("art/missing.txt", 13); }),
            "Error (13) : Error during copy (art/missing.txt -> tmp/missing.txt)\nCause : no directory " + here +
                "/art");
  ScratchDir::WriteFile("tmp/same.txt", "x");
  EXPECT_EQ(Ends([&] { Copy("tmp/same.txt", 5); }),
            "Error (5) : Error during copy (tmp/same.txt -> tmp/same.txt)\nCause : tmp/same.txt is the copy itself");
  EXPECT_EQ(ScratchDir::ReadFile("tmp/same.txt"), "x");
  std::filesystem::create_directory("adir.txt");
  EXPECT_EQ(Ends([&] { Copy("adir.txt", 6); }),
            "Error (6) : Error during copy (adir.txt -> tmp/adir.txt)\nCause : adir.txt is not a file");
  // A source nobody may read: the system's own words.
  if (::geteuid() != 0) {
    ScratchDir::WriteFile("secret.txt", "x");
    ::chmod("secret.txt", 0);
    EXPECT_EQ(Ends([&] { Copy("secret.txt", 7); }),
              "Error (7) : Error during copy (secret.txt -> tmp/secret.txt)\nCause : secret.txt cannot be read: "
              "Permission denied");
  }
  EXPECT_FALSE(ScratchDir::Exists("tmp/adir.txt"));
}

TEST_F(TemporaryFiles, RenameInTemporaryReportsMissingAndRefused) {
  fs::FoldedNames names;
  auto rename = [&](const char* from, const char* to) {
    names.Load("tmp/");
    return Ends([&] { RenameInTemporary(f_, names, from, to); });
  };
  EXPECT_EQ(rename("levels.dat", "x.lvl"), "Error (0) : File not found (tmp/levels.dat)");
  ScratchDir::WriteFile("tmp/levels.dat", "L");
  ScratchDir::WriteFile("tmp/X.LVL", "old");
  EXPECT_EQ(rename("levels.dat", "x.lvl"), "Error (0) : Renaming of file (tmp/levels.dat) failed");
  EXPECT_EQ(ScratchDir::ReadFile("tmp/X.LVL"), "old");
  // Found in any case, and the listing learns the new name.
  ScratchDir::WriteFile("tmp/MAGINFO.DAT", "M");
  EXPECT_EQ(rename("levels.dat", "V001I001.lvl"), "");
  EXPECT_EQ(ScratchDir::ReadFile("tmp/V001I001.lvl"), "L");
  EXPECT_TRUE(names.Taken("v001i001.LVL"));
  EXPECT_FALSE(names.Taken("levels.dat"));
  EXPECT_EQ(Ends([&] { RenameInTemporary(f_, names, "maginfo.dat", "v001i001.MIN"); }), "");
  EXPECT_EQ(ScratchDir::ReadFile("tmp/v001i001.MIN"), "M");
}

}  // namespace
}  // namespace leaf
