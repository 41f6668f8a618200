// LEAFBIND.CFG: the table of accepted and refused files, each run in a
// fresh current directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>
#include <optional>

#include "fake_console.h"
#include "platform/base/exit.h"
#include "scratch_dir.h"
#include "shared/foundation.h"

namespace leaf {
namespace {

using test::FakeConsole;
using test::ScratchDir;

struct ConfigResult {
  std::optional<int> exitCode;  // set when the program was ended
  std::string report;           // the "Error (...)" line, if any
  std::string cause;            // the "Cause : " line after it, if any
  std::string directory;
  bool downloads = false;
};

ConfigResult ReadConfig() {
  FakeConsole con;
  Foundation f(con);
  f.InitFoundation();
  ConfigResult r;
  try {
    f.ReadConfiguration();
  } catch (const ProgramExit& e) {
    r.exitCode = e.Code;
  }
  if (!con.reports.empty()) r.report = con.reports.front();
  if (con.reports.size() > 1 && con.reports[1].rfind("Cause : ", 0) == 0) r.cause = con.reports[1];
  if (r.exitCode) {
    // The report is followed by its cause, when it has one, and an empty line.
    const std::string tail = r.cause.empty() ? "\r\n\r\n" : "\r\n" + r.cause + "\r\n\r\n";
    EXPECT_NE(con.out.find(r.report + tail), std::string::npos) << con.out;
  }
  r.directory = f.TemporaryDirectory;
  r.downloads = f.DownloadsAllowed;
  return r;
}

class Configuration : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory("tmp"); }
  ScratchDir dir_;
};

TEST_F(Configuration, MissingFileIsReportedWithCodeZero) {
  auto r = ReadConfig();
  ASSERT_TRUE(r.exitCode);
  EXPECT_EQ(*r.exitCode, 0);
  EXPECT_EQ(r.report, "Error (0) : File \"LEAFBIND.CFG\" not found");
}

struct AcceptedCase {
  const char* file;
  const char* directory;
  bool downloads;
};

void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << test::Printable(c.file); }

class AcceptedConfiguration : public Configuration, public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(AcceptedConfiguration, SetsBothSettings) {
  ScratchDir::WriteFile("leafbind.cfg", GetParam().file);
  auto r = ReadConfig();
  EXPECT_FALSE(r.exitCode) << r.report;
  EXPECT_EQ(r.directory, GetParam().directory);
  EXPECT_EQ(r.downloads, GetParam().downloads);
  EXPECT_FALSE(ScratchDir::Exists("tmp/test"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedConfiguration,
    ::testing::Values(AcceptedCase{"tmp\r\nYES\r\n", "tmp/", true}, AcceptedCase{"tmp\nyes\n", "tmp/", true},
                      AcceptedCase{"tmp\r\nYes", "tmp/", true}, AcceptedCase{"tmp\r\nno\r\n", "tmp/", false},
                      // A CR LF cut short at the end of the file still ends the line.
                      AcceptedCase{"tmp\r\nYES\r", "tmp/", true},
                      AcceptedCase{"tmp/\r\nNO\r\n", "tmp/", false},
                      AcceptedCase{"tmp\\\r\nNo\r\n", "tmp/", false},
                      AcceptedCase{"./tmp\r\nyes\r\n", "./tmp/", true},
                      // Whatever follows the second line changes nothing.
                      AcceptedCase{"tmp\r\nyes\r\nthird line\r\n\r\nno\r\n", "tmp/", true}));

struct RefusedCase {
  const char* file;
  const char* report;
  // The line after the report; {cwd} stands for the current directory.
  const char* cause = nullptr;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << test::Printable(c.file); }

class RefusedConfiguration : public Configuration, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedConfiguration, EndsTheRunWithItsReport) {
  ScratchDir::WriteFile("leafbind.cfg", GetParam().file);
  auto r = ReadConfig();
  ASSERT_TRUE(r.exitCode);
  EXPECT_EQ(*r.exitCode, 0);
  EXPECT_EQ(r.report, GetParam().report);
  if (GetParam().cause) {
    std::string cause = GetParam().cause;
    const auto at = cause.find("{cwd}");
    if (at != std::string::npos) cause.replace(at, 5, std::filesystem::current_path().string());
    EXPECT_EQ(r.cause, cause);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedConfiguration,
    ::testing::Values(RefusedCase{"tmp\r\n yes\r\n", "Error (2) : LEAFBIND.CFG error",
                                  "Cause : line 2 is \"<blank>yes\"; it must be YES or NO alone, with no blank "
                                  "before or after it"},
                      RefusedCase{"tmp\r\nyes \r\n", "Error (2) : LEAFBIND.CFG error",
                                  "Cause : line 2 is \"yes<blank>\"; it must be YES or NO alone, with no blank "
                                  "before or after it"},
                      RefusedCase{"tmp\r\nY\r\n", "Error (2) : LEAFBIND.CFG error",
                                  "Cause : line 2 is \"Y\"; it must be YES or NO alone"},
                      RefusedCase{"tmp\r\nyes\tno\r\n", "Error (2) : LEAFBIND.CFG error",
                                  "Cause : line 2 is \"yes<tab>no\"; it must be YES or NO alone"},
                      RefusedCase{"tmp\r\n\r\nyes\r\n", "Error (2) : LEAFBIND.CFG error",
                                  "Cause : line 2 is \"\"; it must be YES or NO alone"},
                      RefusedCase{"tmp\r\n", "Error (2) : LEAFBIND.CFG error",
                                  "Cause : LEAFBIND.CFG has no line 2; it must say YES or NO"},
                      // No directory at all, the current one or one above
                      // it: a clearing would erase LEAFBIND.CFG and the
                      // magazines. The report says which.
                      RefusedCase{"", "Error (2) : LEAFBIND.CFG error (line 1 names no temporary directory)"},
                      RefusedCase{"\r\nyes\r\n",
                                  "Error (2) : LEAFBIND.CFG error (line 1 names no temporary directory)"},
                      RefusedCase{".\r\nyes\r\n",
                                  "Error (2) : LEAFBIND.CFG error (temporary directory ./ is the current directory)"},
                      RefusedCase{"./\r\nyes\r\n",
                                  "Error (2) : LEAFBIND.CFG error (temporary directory ./ is the current directory)"},
                      RefusedCase{"tmp/..\r\nyes\r\n",
                                  "Error (2) : LEAFBIND.CFG error (temporary directory tmp/../ is the current "
                                  "directory)"},
                      RefusedCase{"..\r\nyes\r\n",
                                  "Error (2) : LEAFBIND.CFG error (temporary directory ../ holds the current "
                                  "directory)"},
                      RefusedCase{"tmp/../..\\..\r\nyes\r\n",
                                  "Error (2) : LEAFBIND.CFG error (temporary directory tmp/../../../ holds the "
                                  "current directory)"},
                      RefusedCase{"/\r\nyes\r\n",
                                  "Error (2) : LEAFBIND.CFG error (temporary directory / holds the current "
                                  "directory)"},
                      // A control character would cut the name short or
                      // name a directory nobody meant.
                      RefusedCase{"tm\tp\r\nyes\r\n",
                                  "Error (2) : LEAFBIND.CFG error (line 1 holds a control character)"},
                      RefusedCase{"tmp\x1b\r\nyes\r\n",
                                  "Error (2) : LEAFBIND.CFG error (line 1 holds a control character)"},
                      // Trailing blanks stay part of the name.
                      RefusedCase{"tmp \r\nyes\r\n", "Error (0) : Directory tmp / (3)",
                                  "Cause : {cwd}/tmp / does not exist (neither program creates it; the name on "
                                  "line 1 ends in a blank): No such file or directory"},
                      RefusedCase{"nowhere\r\nyes\r\n", "Error (0) : Directory nowhere/ (3)",
                                  "Cause : {cwd}/nowhere/ does not exist (neither program creates it): No such "
                                  "file or directory"},
                      RefusedCase{"C:\\NOWHERE\r\nyes\r\n", "Error (0) : Directory C:/NOWHERE/ (3)"},
                      // The directory is tested before the second line.
                      RefusedCase{"nowhere\r\nmaybe\r\n", "Error (0) : Directory nowhere/ (3)"}));

TEST_F(Configuration, CurrentDirectoryAndItsAncestorsByAbsolutePathAreRefused) {
  const std::string cwd = std::filesystem::current_path().string();
  ScratchDir::WriteFile("leafbind.cfg", cwd + "\r\nyes\r\n");
  EXPECT_EQ(ReadConfig().report,
            "Error (2) : LEAFBIND.CFG error (temporary directory " + cwd + "/ is the current directory)");
  const std::string parent = std::filesystem::path(cwd).parent_path().string();
  ScratchDir::WriteFile("leafbind.cfg", parent + "\r\nyes\r\n");
  EXPECT_EQ(ReadConfig().report,
            "Error (2) : LEAFBIND.CFG error (temporary directory " + parent + "/ holds the current directory)");
  // Reached through a link, it is still the same directory.
  std::filesystem::create_directory_symlink(parent, "tmp/up");
  ScratchDir::WriteFile("leafbind.cfg", "tmp/up\r\nyes\r\n");
  EXPECT_EQ(ReadConfig().report,
            "Error (2) : LEAFBIND.CFG error (temporary directory tmp/up/ holds the current directory)");
}

TEST_F(Configuration, TheDirectoryOfALinkedConfigurationIsRefused) {
  std::filesystem::create_directory("etc");
  ScratchDir::WriteFile("etc/real.cfg", "etc\r\nyes\r\n");
  std::filesystem::create_symlink("etc/real.cfg", "leafbind.cfg");
  EXPECT_EQ(ReadConfig().report,
            "Error (2) : LEAFBIND.CFG error (temporary directory etc/ is the directory of LEAFBIND.CFG)");
  EXPECT_TRUE(ScratchDir::Exists("etc/real.cfg"));
}

TEST_F(Configuration, NulInTheFirstLineIsRefusedAndCreatesNothing) {
  ScratchDir::WriteFile("leafbind.cfg", std::string("te\0mp\r\nyes\r\n", 11));
  EXPECT_EQ(ReadConfig().report, "Error (2) : LEAFBIND.CFG error (line 1 holds a control character)");
  EXPECT_FALSE(ScratchDir::Exists("te"));
}

// The settings alone, without an archive service or a Foundation.
TEST_F(Configuration, ReadAloneGivesTheSettings) {
  ScratchDir::WriteFile("leafbind.cfg", "tmp\r\nyes\r\n");
  FakeConsole con;
  ErrorReport report(con);
  const leaf::Configuration config = ReadConfiguration(report);
  EXPECT_EQ(config.TemporaryDirectory, "tmp/");
  EXPECT_TRUE(config.DownloadsAllowed);
  EXPECT_EQ(con.out, "");
}

TEST_F(Configuration, NameIsFoundInAnyCase) {
  ScratchDir::WriteFile("LeafBind.CFG", "tmp\r\nyes\r\n");
  auto r = ReadConfig();
  EXPECT_FALSE(r.exitCode) << r.report;
  EXPECT_EQ(r.directory, "tmp/");
}

TEST_F(Configuration, DirectoryKeepsTheCaseItWasWrittenIn) {
  std::filesystem::create_directory("MixedCase");
  ScratchDir::WriteFile("leafbind.cfg", "MixedCase\r\nyes\r\n");
  EXPECT_EQ(ReadConfig().directory, "MixedCase/");
}

TEST_F(Configuration, DirectoryIsFoundWithoutRegardToCase) {
  std::filesystem::create_directories("work/temp");
  ScratchDir::WriteFile("leafbind.cfg", "WORK\\TEMP\r\nyes\r\n");
  EXPECT_EQ(ReadConfig().directory, "work/temp/");
  // An exact match wins over one that differs in case.
  std::filesystem::create_directories("work/TEMP");
  EXPECT_EQ(ReadConfig().directory, "work/TEMP/");
  // One that does not exist is reported as written.
  ScratchDir::WriteFile("leafbind.cfg", "WORK\\NONE\r\nyes\r\n");
  EXPECT_EQ(ReadConfig().report, "Error (0) : Directory WORK/NONE/ (3)");
}

TEST_F(Configuration, OnlyTheFirst255CharactersOfALineCount) {
  // 255 characters of "tmp" and slashes, then text that must not count.
  std::string line = "tmp" + std::string(252, '/') + "nowhere";
  ScratchDir::WriteFile("leafbind.cfg", line + "\r\nyes" + std::string(300, ' ') + "\r\n");
  auto r = ReadConfig();
  // The second line is "yes" followed by blanks: refused, so line 1 passed.
  EXPECT_EQ(r.report, "Error (2) : LEAFBIND.CFG error");
  ScratchDir::WriteFile("leafbind.cfg", line + "\r\nyes\r\n");
  r = ReadConfig();
  EXPECT_FALSE(r.exitCode) << r.report;
  EXPECT_EQ(r.directory, "tmp" + std::string(252, '/'));
}

// The start-up test writes a file that no member can be: an article named
// test of a magazine that another door has open stays as it is, and a link
// planted under any name is never followed.
TEST_F(Configuration, TheDirectoryTestTouchesNoFileAndFollowsNoLink) {
  ScratchDir::WriteFile("tmp/test", "an article named test");
  ScratchDir::WriteFile("precious", "the sysop's file");
  std::filesystem::create_symlink("../precious", "tmp/TEST");
  ScratchDir::WriteFile("leafbind.cfg", "tmp\r\nyes\r\n");
  EXPECT_FALSE(ReadConfig().exitCode);
  EXPECT_EQ(ScratchDir::ReadFile("tmp/test"), "an article named test");
  EXPECT_EQ(ScratchDir::ReadFile("precious"), "the sysop's file");
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator("tmp")) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"TEST", "test"}));
}

TEST_F(Configuration, UnwritableDirectoryGivesItsDosCode) {
  std::string dir = "locked";
  if (::geteuid() == 0) {
    dir = "/sys";  // not writable even for root
  } else {
    std::filesystem::create_directory(dir);
    ::chmod(dir.c_str(), 0555);
  }
  ScratchDir::WriteFile("leafbind.cfg", dir + "\r\nyes\r\n");
  auto r = ReadConfig();
  EXPECT_TRUE(r.report == "Error (0) : Directory " + dir + "/ (5)" ||
              r.report == "Error (0) : Directory " + dir + "/ (150)")
      << r.report;
}

TEST_F(Configuration, AFileInPlaceOfTheDirectoryIsAMissingPath) {
  ScratchDir::WriteFile("plain", "x");
  ScratchDir::WriteFile("leafbind.cfg", "plain\r\nyes\r\n");
  EXPECT_EQ(ReadConfig().report, "Error (0) : Directory plain/ (3)");
}

}  // namespace
}  // namespace leaf
