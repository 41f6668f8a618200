// The leafbind driver: start-up order, job choice and the usage screen.
#include <gtest/gtest.h>

#include <filesystem>

#include "../shared/fake_console.h"
#include "../shared/golden.h"
#include "../shared/scratch_dir.h"
#include "compiler/compiler.h"

namespace leaf {
namespace {

using test::FakeConsole;
using test::ScratchDir;

// The usage screen as the fake console records it: cleared, bright white.
std::string UsageScreen() {
  std::string screen = "<CLS><C15>";
  for (const auto& line : test::GoldenLines("leafbind-usage.txt")) screen += line + "\r\n";
  return screen;
}

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory("tmp");
    ScratchDir::WriteFile("leafbind.cfg", "tmp\r\nyes\r\n");
  }
  // Every "Error (" report ends with status 1; the usage screen with 0.
  std::string Run(std::vector<std::string> args) {
    FakeConsole con;
    const int status = RunLeafbind(con, args, true);
    EXPECT_EQ(status, con.out.find("Error (") == std::string::npos ? 0 : 1) << con.out;
    return con.out;
  }
  ScratchDir dir_;
};

TEST_F(Driver, UsageForNoOrAnUnknownJob) {
  const std::string expected = std::string("<CLS>Leafbind v1.0\r\n") + UsageScreen();
  for (auto args : std::vector<std::vector<std::string>>{{}, {"compile"}, {"c"}, {"x", "cm"}, {""}})
    EXPECT_EQ(Run(args), expected) << (args.empty() ? "" : args[0]);
}

TEST_F(Driver, JobWordsInAnyCase) {
  for (const char* job : {"cm", "CM", "Cm", "cM"})
    EXPECT_NE(Run({job, "nothing"}).find("Error (0) : Script not found"), std::string::npos) << job;
  for (const char* job : {"cp", "CP", "cP"})
    EXPECT_NE(Run({job}).find("Error (0) : No magazines found to compile"), std::string::npos) << job;
}

TEST_F(Driver, ConfigurationComesBeforeTheArguments) {
  std::filesystem::remove("leafbind.cfg");
  EXPECT_EQ(Run({}), "<CLS>Leafbind v1.0\r\nError (0) : File \"LEAFBIND.CFG\" not found\r\n\r\n");
  ScratchDir::WriteFile("leafbind.cfg", "tmp\r\nmaybe\r\n");
  EXPECT_EQ(Run({"cm", "x"}),
            "<CLS>Leafbind v1.0\r\nError (2) : LEAFBIND.CFG error\r\nCause : line 2 is \"maybe\"; it must be YES or "
            "NO alone\r\n\r\n");
}

TEST_F(Driver, CmWithoutAScriptLooksForDotScr) {
  const std::string report = "<CLS>Leafbind v1.0\r\nError (0) : Script not found\r\nCause : no file .scr in ";
  EXPECT_EQ(Run({"cm"}).substr(0, report.size()), report);
  ScratchDir::WriteFile(".scr", "");
  const std::string out = Run({"cm"});
  EXPECT_NE(out.find("Compiling: \r\n\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Error (0) : Required DATE command missing"), std::string::npos) << out;
}

}  // namespace
}  // namespace leaf
