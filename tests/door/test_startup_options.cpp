// The door's options, drop files and usage screen, read into settings the
// way the start-up reads them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../shared/golden.h"
#include "caller/settings.h"
#include "door/run_door.h"
#include "platform/base/exit.h"
#include "platform/console/console.h"
#include "platform/fs/dosfs.h"

namespace leaf {
namespace {

namespace stdfs = std::filesystem;

// Keeps every line written to it.
class RecordingConsole final : public Console {
 public:
  void Write(std::string_view text) override { text_ += text; }
  void CursorLeft(int) override {}
  void ClearScreen() override { ++clears_; }
  void SetTextColour(int c) override { colour_ = c; }
  int ReadKeyNoEcho() override { return -1; }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t p; (p = text_.find("\r\n", start)) != std::string::npos; start = p + 2)
      out.push_back(text_.substr(start, p - start));
    return out;
  }
  const std::string& Text() const { return text_; }
  int clears_ = 0;
  int colour_ = -1;

 private:
  std::string text_;
};

struct Outcome {
  int exitCode = -1;  // -1: returned normally
  bool local = false;
  DoorSettings settings;
  RecordingConsole console;
};

Outcome Parse(const std::vector<std::string>& args) {
  Outcome o;
  try {
    o.local = ParseCommandLine(args, o.settings, o.console);
  } catch (const ProgramExit& e) {
    o.exitCode = e.Code;
  }
  return o;
}

Outcome ReadDoor(const std::string& path) {
  Outcome o;
  try {
    o.local = ReadDoorFile(path, o.settings, o.console);
  } catch (const ProgramExit& e) {
    o.exitCode = e.Code;
  }
  return o;
}

std::string ErrorOf(const Outcome& o) {
  for (const std::string& line : o.console.Lines())
    if (line.rfind("Leafdoor Error : ", 0) == 0) return line.substr(17);
  return "";
}

// Looks at the settings of a drop file that was accepted.
using SettingsCheck = std::function<void(const DoorSettings&, bool local)>;

// A drop file's outcome: the error line `error` and exit code 1, or, when
// `error` is "", a normal return whose settings pass `check`.
void ExpectErrorOrSettings(const Outcome& o, const char* error, const SettingsCheck& check) {
  if (*error) {
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(ErrorOf(o), error);
  } else {
    EXPECT_EQ(o.exitCode, -1) << ErrorOf(o);
    check(o.settings, o.local);
  }
}

// A scratch directory; its name has upper-case letters, which the
// lower-cased options must still find.
class StartupFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/LeafDoorStartXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    stdfs::remove_all(dir_, ec);
  }
  std::string Write(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // A DOOR.SYS whose lines are the defaults below with some replaced.
  std::string DoorSys(std::map<int, std::string> lines, const std::string& name = "DOOR.SYS") {
    std::map<int, std::string> all = {{1, "COM2:"}, {2, "9600"},  {3, "8"},   {4, "3"},
                                      {5, "19200"}, {19, "45"},   {20, "GR"}, {21, "30"}};
    for (auto& [n, text] : lines) all[n] = text;
    std::string content;
    for (int n = 1; n <= 25; ++n) content += all.count(n) ? all[n] + "\r\n" : "x\r\n";
    return Write(name, content);
  }
  std::string dir_;
};

TEST(DoorNumber, SignedDecimalOfItsWidthElseZero) {
  struct Case {
    const char* text;
    int bits;
    int32_t value;
  } cases[] = {
      {"30", 16, 30},       {"", 16, 0},          {"abc", 16, 0},
      {"-5", 16, -5},       {"+7", 16, 7},        {"12x", 16, 0},
      {"42 ", 16, 0},       {" 42", 16, 42},      {"32767", 16, 32767},
      {"32768", 16, 0},     {"-32768", 16, -32768}, {"-32769", 16, 0},
      {"38400", 32, 38400}, {"2147483647", 32, 2147483647}, {"2147483648", 32, 0},
      {"-", 32, 0},         {"0x10", 32, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DoorNumber(c.text, c.bits), c.value) << c.text << " " << c.bits;
}

TEST(AutoViewKindOf, FirstThreeCharactersAfterTheLastDotOfTheName) {
  struct Case {
    const char* name;
    AutoViewKind kind;
  } cases[] = {
      {"", AutoViewKind::kNone},
      {"issue.mag", AutoViewKind::kMagazine},
      {"issue.magx", AutoViewKind::kMagazine},
      {"news.pub", AutoViewKind::kPublication},
      {"ISSUE.MAG", AutoViewKind::kMagazine},
      {"issue.txt", AutoViewKind::kOther},
      {"issue.ma", AutoViewKind::kOther},
      {"issue", AutoViewKind::kOther},
      {"old.mag/issue", AutoViewKind::kOther},
      {"old.pub\\issue", AutoViewKind::kOther},
      {"mags/v1.0/a.b.mag", AutoViewKind::kMagazine},
  };
  for (const Case& c : cases) EXPECT_EQ(AutoViewKindOf(c.name), c.kind) << c.name;
}

TEST(ShowDoorUsage, ClearsBrightWhiteAndTheExactLines) {
  RecordingConsole console;
  ShowDoorUsage(console);
  EXPECT_EQ(console.clears_, 1);
  EXPECT_EQ(console.colour_, 15);
  const std::vector<std::string> expected = test::GoldenLines("leafdoor-usage.txt");
  ASSERT_EQ(expected.size(), 14u);
  EXPECT_EQ(console.Lines(), expected);
}

TEST(ParseCommandLine, UsageForNoArgumentsAndQuestionMark) {
  for (auto args : {std::vector<std::string>{}, {"-?"}, {"/?"}, {"-l", "-?", "x"}}) {
    Outcome o = Parse(args);
    EXPECT_EQ(o.exitCode, 0);
    ASSERT_GE(o.console.Lines().size(), 3u);
    EXPECT_EQ(o.console.Lines()[2].substr(0, 16), "Usage : LEAFDOOR");
  }
}

TEST(ParseCommandLine, ErrorsEndWithCodeOneAndTheirMessage) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"x"}, "Invalid command line option (x)"},
      {{"-l", "Bad"}, "Invalid command line option (bad)"},
      {{""}, "Invalid command line option ()"},
      {{"-p0"}, "Invalid communications port setting (Port 0)"},
      {{"-p9"}, "Invalid communications port setting (Port 9)"},
      {{"-pCOM1"}, "Invalid communications port setting (Port com1)"},
      {{"-p"}, "Invalid communications port setting (Port )"},
      {{"-b0"}, "Invalid baud rate setting (0)"},
      {{"-bFast"}, "Invalid baud rate setting (fast)"},
      {{"-o0"}, "Invalid lock baud rate setting (0)"},
      {{"-oabc"}, "Invalid lock baud rate setting (abc)"},
      {{"-fissue.txt"}, "Specified file does not end in .MAG or .PUB"},
      {{"-fissue"}, "Specified file does not end in .MAG or .PUB"},
      {{"-f/nowhere/MISSING.MAG"}, "/nowhere/missing.mag not found"},
      {{"-d/nowhere/door.sys"}, "Door file not found"},
      {{"-hx"}, "Invalid communications port setting (Handle x)"},
      {{"-h-1"}, "Invalid communications port setting (Handle -1)"},
      {{"-h"}, "Invalid communications port setting (Handle )"},
      {{"-cFOO"}, "Invalid character set (foo), use CP437, UTF8, ASCII or AUTO"},
      {{"-c"}, "Invalid character set (), use CP437, UTF8, ASCII or AUTO"},
      {{"-cutf-8"}, "Invalid character set (utf-8), use CP437, UTF8, ASCII or AUTO"},
      {{"-ix"}, "Invalid idle time limit setting (x)"},
      {{"-i-5"}, "Invalid idle time limit setting (-5)"},
      {{"-i"}, "Invalid idle time limit setting ()"},
      {{"-a127.0.0.1"}, "Invalid host address setting (127.0.0.1)"},
      {{"-aHost:0"}, "Invalid host address setting (host:0)"},
      {{"-ahost:70000"}, "Invalid host address setting (host:70000)"},
      {{"-a::1:23"}, "Invalid host address setting (::1:23)"},
      {{"-a"}, "Invalid host address setting ()"},
      {{"-z3"}, "Invalid screen length setting (3)"},
      {{"-z256"}, "Invalid screen length setting (256)"},
      {{"-zx"}, "Invalid screen length setting (x)"},
  };
  for (const Case& c : cases) {
    Outcome o = Parse(c.args);
    EXPECT_EQ(o.exitCode, 1) << c.message;
    EXPECT_EQ(ErrorOf(o), c.message);
    // An empty line before and after the report.
    std::vector<std::string> lines = o.console.Lines();
    ASSERT_EQ(lines.size(), 3u) << c.message;
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[2], "");
  }
}

TEST(ParseCommandLine, SettingsFromOptions) {
  struct Case {
    std::vector<std::string> args;
    std::function<void(const Outcome&)> check;
  } cases[] = {
      {{"-P3", "-L"}, [](const Outcome& o) {
         EXPECT_EQ(o.settings.PortIndex, 2);
         EXPECT_TRUE(o.local);
       }},
      {{"/p8"}, [](const Outcome& o) {
         EXPECT_EQ(o.settings.PortIndex, 7);
         EXPECT_FALSE(o.local);
       }},
      {{"-t0"}, [](const Outcome& o) { EXPECT_EQ(o.settings.TimeLimitMinutes, 1440); }},
      {{"-t1441"}, [](const Outcome& o) { EXPECT_EQ(o.settings.TimeLimitMinutes, 1440); }},
      {{"-tabc"}, [](const Outcome& o) { EXPECT_EQ(o.settings.TimeLimitMinutes, 1440); }},
      {{"-t-5"}, [](const Outcome& o) { EXPECT_EQ(o.settings.TimeLimitMinutes, 1440); }},
      {{"-t30"}, [](const Outcome& o) { EXPECT_EQ(o.settings.TimeLimitMinutes, 30); }},
      {{"-t1"}, [](const Outcome& o) { EXPECT_EQ(o.settings.TimeLimitMinutes, 1); }},
      {{"-t1440"}, [](const Outcome& o) { EXPECT_EQ(o.settings.TimeLimitMinutes, 1440); }},
      {{"-t20", "-t30"}, [](const Outcome& o) { EXPECT_EQ(o.settings.TimeLimitMinutes, 30); }},
      {{"-b38400"}, [](const Outcome& o) { EXPECT_EQ(o.settings.BaudRate, 38400); }},
      {{"-b2400", "-o19200"}, [](const Outcome& o) {
         EXPECT_EQ(o.settings.BaudRate, 2400);
         EXPECT_EQ(o.settings.LockedBaudRate, 19200);
       }},
      {{"-x5", "-", "/"}, [](const Outcome& o) {
         EXPECT_EQ(o.exitCode, -1);
         EXPECT_EQ(o.console.Text(), "");
       }},
      {{"-l", "-p2"}, [](const Outcome& o) { EXPECT_TRUE(o.local); }},
      {{"-h0"}, [](const Outcome& o) {
         EXPECT_EQ(o.settings.HandleFd, 0);
         EXPECT_FALSE(o.local);
       }},
      {{"-H12"}, [](const Outcome& o) { EXPECT_EQ(o.settings.HandleFd, 12); }},
      {{"-h5", "-p2"}, [](const Outcome& o) {
         EXPECT_EQ(o.settings.HandleFd, -1);
         EXPECT_EQ(o.settings.PortIndex, 1);
       }},
      {{"-p2", "-h5"}, [](const Outcome& o) { EXPECT_EQ(o.settings.HandleFd, 5); }},
      {{"-cUTF8"}, [](const Outcome& o) { EXPECT_EQ(o.settings.CallerCharacterSet, CharacterSet::kUtf8); }},
      {{"/cascii"}, [](const Outcome& o) { EXPECT_EQ(o.settings.CallerCharacterSet, CharacterSet::kAscii); }},
      {{"-cAuto"}, [](const Outcome& o) { EXPECT_EQ(o.settings.CallerCharacterSet, CharacterSet::kAuto); }},
      {{"-cutf8", "-cCP437"}, [](const Outcome& o) {
         EXPECT_EQ(o.settings.CallerCharacterSet, CharacterSet::kCp437);
       }},
      {{"-S"}, [](const Outcome& o) {
         EXPECT_TRUE(o.settings.StandardIoCaller);
         EXPECT_EQ(o.settings.HandleFd, 0);
         EXPECT_FALSE(o.local);
       }},
      {{"-s", "-p2"}, [](const Outcome& o) {
         EXPECT_FALSE(o.settings.StandardIoCaller);
         EXPECT_EQ(o.settings.HandleFd, -1);
       }},
      {{"-A127.0.0.1:2323"}, [](const Outcome& o) {
         EXPECT_EQ(o.settings.ConnectAddress, "127.0.0.1:2323");
         EXPECT_EQ(o.settings.HandleFd, -1);
       }},
      {{"-a[::1]:23", "-s"}, [](const Outcome& o) {
         EXPECT_EQ(o.settings.ConnectAddress, "");
         EXPECT_TRUE(o.settings.StandardIoCaller);
       }},
      {{"-s", "-aLocalHost:23"}, [](const Outcome& o) {
         EXPECT_EQ(o.settings.ConnectAddress, "localhost:23");
         EXPECT_FALSE(o.settings.StandardIoCaller);
       }},
      {{"-z50"}, [](const Outcome& o) { EXPECT_EQ(o.settings.ScreenLines, 50); }},
      {{"-l"}, [](const Outcome& o) { EXPECT_TRUE(o.settings.TimeWarnings); }},
      {{"-Q", "-l"}, [](const Outcome& o) { EXPECT_FALSE(o.settings.TimeWarnings); }},
      {{"/q"}, [](const Outcome& o) { EXPECT_FALSE(o.settings.TimeWarnings); }},
  };
  for (const Case& c : cases) {
    Outcome o = Parse(c.args);
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(o.exitCode, -1) << ErrorOf(o);
    c.check(o);
  }
}

TEST(ParseCommandLine, IdleLimitAndLogOptions) {
  Outcome o = Parse({"-I5", "-G/Logs/Door.LOG", "-l"});
  EXPECT_EQ(o.exitCode, -1);
  EXPECT_EQ(o.settings.IdleLimitMinutes, 5);
  EXPECT_EQ(o.settings.LogPath, "/Logs/Door.LOG");  // the path keeps its case
  EXPECT_EQ(Parse({"-i0", "-l"}).settings.IdleLimitMinutes, 0);
  EXPECT_EQ(Parse({"-l"}).settings.IdleLimitMinutes, 0);
  EXPECT_EQ(Parse({"-l"}).settings.LogPath, "");
}

TEST(ParseCommandLine, DefaultsStayWhereNoOptionSetsThem) {
  Outcome o = Parse({"-l"});
  DoorSettings d;
  EXPECT_EQ(o.settings.PortIndex, d.PortIndex);
  EXPECT_EQ(o.settings.BaudRate, 2400);
  EXPECT_EQ(o.settings.LockedBaudRate, 0);
  EXPECT_EQ(o.settings.TimeLimitMinutes, 1440);
  EXPECT_EQ(o.settings.LinesPerPage, 24);
  EXPECT_TRUE(o.settings.ColourEnabled);
  EXPECT_TRUE(o.settings.LocalMode);  // left for the start-up to decide
  EXPECT_EQ(o.settings.AutoViewFile, "");
  EXPECT_EQ(o.settings.CallerCharacterSet, CharacterSet::kCp437);
}

TEST_F(StartupFiles, AutoViewFileIsFoundWhateverItsCase) {
  std::string mag = Write("ISSUE.MAGX", "");
  Write("News.Pub", "");
  Outcome o = Parse({"-f" + dir_ + "/issue.magx"});
  EXPECT_EQ(o.exitCode, -1) << ErrorOf(o);
  EXPECT_EQ(o.settings.AutoViewFile, mag);
  EXPECT_EQ(AutoViewKindOf(o.settings.AutoViewFile), AutoViewKind::kMagazine);

  o = Parse({"-f" + dir_ + "/ISSUE.MAGX", "-F" + dir_ + "/NEWS.PUB"});
  EXPECT_EQ(o.settings.AutoViewFile, dir_ + "/News.Pub");  // a later -f replaces
  EXPECT_EQ(AutoViewKindOf(o.settings.AutoViewFile), AutoViewKind::kPublication);

  o = Parse({"-f" + dir_ + "/MISSING.MAG"});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(ErrorOf(o), fs::LowerAscii(dir_) + "/missing.mag not found");
}

TEST_F(StartupFiles, DoorSysFileReadAsDocumented) {
  std::string path = DoorSys({});
  DoorSettings s;
  RecordingConsole console;
  EXPECT_FALSE(ReadDoorFile(path, s, console));
  EXPECT_EQ(s.PortIndex, 1);
  EXPECT_EQ(s.BaudRate, 9600);
  EXPECT_EQ(s.NodeNumber, 3);
  EXPECT_EQ(s.LockedBaudRate, 19200);
  EXPECT_EQ(s.TimeLimitMinutes, 45);
  EXPECT_TRUE(s.ColourEnabled);
  EXPECT_EQ(s.LinesPerPage, 30);
  EXPECT_EQ(console.Text(), "");
}

TEST_F(StartupFiles, DoorSysLineCases) {
  struct Case {
    std::map<int, std::string> lines;
    const char* error;  // "" = accepted
    SettingsCheck check;
  } cases[] = {
      {{{1, "COM0:"}}, "", [](const DoorSettings&, bool local) { EXPECT_TRUE(local); }},
      {{{1, "LOCAL"}}, "", [](const DoorSettings&, bool local) { EXPECT_TRUE(local); }},
      {{{1, "COM8:"}}, "", [](const DoorSettings& s, bool local) {
         EXPECT_FALSE(local);
         EXPECT_EQ(s.PortIndex, 7);
       }},
      {{{1, "COM9:"}}, "Invalid communications port setting (Port COM9:)", nullptr},
      {{{1, "CO"}}, "Invalid communications port setting (Port CO)", nullptr},
      {{{1, ""}}, "Invalid communications port setting (Port )", nullptr},
      {{{2, "0"}}, "Invalid baud rate setting (0)", nullptr},
      {{{1, "COM0:"}, {2, "fast"}}, "Invalid baud rate setting (fast)", nullptr},
      {{{5, "none"}}, "", [](const DoorSettings& s, bool) { EXPECT_EQ(s.LockedBaudRate, 0); }},
      {{{19, "5"}}, "", [](const DoorSettings& s, bool) { EXPECT_EQ(s.TimeLimitMinutes, 5); }},
      {{{19, "0"}}, "", [](const DoorSettings& s, bool) { EXPECT_EQ(s.TimeLimitMinutes, 0); }},
      {{{19, "-3"}}, "", [](const DoorSettings& s, bool) { EXPECT_EQ(s.TimeLimitMinutes, -3); }},
      {{{19, "2000"}}, "", [](const DoorSettings& s, bool) { EXPECT_EQ(s.TimeLimitMinutes, 1440); }},
      // A host's "unlimited", 16 bits or not, is a day.
      {{{19, "99999"}}, "", [](const DoorSettings& s, bool) { EXPECT_EQ(s.TimeLimitMinutes, 1440); }},
      {{{19, "32768"}}, "", [](const DoorSettings& s, bool) { EXPECT_EQ(s.TimeLimitMinutes, 1440); }},
      {{{19, "99999999999999999999"}}, "", [](const DoorSettings& s, bool) { EXPECT_EQ(s.TimeLimitMinutes, 1440); }},
      {{{19, "1440"}}, "", [](const DoorSettings& s, bool) { EXPECT_EQ(s.TimeLimitMinutes, 1440); }},
      {{{19, "-40000"}}, "", [](const DoorSettings& s, bool) { EXPECT_LE(s.TimeLimitMinutes, 0); }},
      {{{19, "x5"}}, "", [](const DoorSettings& s, bool) { EXPECT_EQ(s.TimeLimitMinutes, 0); }},
      {{{20, "NG"}}, "", [](const DoorSettings& s, bool) { EXPECT_FALSE(s.ColourEnabled); }},
      {{{20, "gr"}}, "", [](const DoorSettings& s, bool) { EXPECT_TRUE(s.ColourEnabled); }},
      {{{20, "GR "}}, "", [](const DoorSettings& s, bool) { EXPECT_FALSE(s.ColourEnabled); }},
      {{{21, "2"}}, "", [](const DoorSettings& s, bool) { EXPECT_EQ(s.LinesPerPage, 24); }},
      {{{21, "-1"}}, "", [](const DoorSettings& s, bool) { EXPECT_EQ(s.LinesPerPage, 24); }},
      {{{21, "3"}}, "", [](const DoorSettings& s, bool) { EXPECT_EQ(s.LinesPerPage, 3); }},
      {{{21, "50"}}, "", [](const DoorSettings& s, bool) { EXPECT_EQ(s.LinesPerPage, 50); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.begin()->second);
    ExpectErrorOrSettings(ReadDoor(DoorSys(c.lines)), c.error, c.check);
  }
}

TEST_F(StartupFiles, DoorSysAsDosOrUnixTextShortOrCutByCtrlZ) {
  DoorSettings s;
  RecordingConsole console;
  // LF alone ends lines too; lines missing at the end read as empty.
  EXPECT_FALSE(ReadDoorFile(Write("a.sys", "COM1:\n2400\n"), s, console));
  EXPECT_EQ(s.BaudRate, 2400);
  EXPECT_EQ(s.TimeLimitMinutes, 0);
  EXPECT_FALSE(s.ColourEnabled);
  EXPECT_EQ(s.LinesPerPage, 24);
  // A Ctrl-Z ends the file: the speed line is never reached.
  Outcome o = ReadDoor(Write("b.sys", "COM1:\r\n\x1a" "2400\r\n"));
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(ErrorOf(o), "Invalid baud rate setting ()");
  // A line of more than 255 characters counts its first 255.
  s = DoorSettings{};
  std::string longLine = "COM3:" + std::string(300, 'z');
  EXPECT_FALSE(ReadDoorFile(Write("c.sys", longLine + "\r\n1200\r\n"), s, console));
  EXPECT_EQ(s.PortIndex, 2);
  EXPECT_EQ(s.BaudRate, 1200);
}

TEST_F(StartupFiles, DoorFileOnTheCommandLine) {
  DoorSys({{19, "12"}});
  // The argument is lower-cased; the file is still found.
  Outcome o = Parse({"-t30", "-d" + dir_ + "/DOOR.SYS"});
  EXPECT_EQ(o.exitCode, -1) << ErrorOf(o);
  EXPECT_EQ(o.settings.TimeLimitMinutes, 12);
  // Everything after the door file is ignored, errors included.
  o = Parse({"-d" + dir_ + "/door.sys", "-t30", "bogus"});
  EXPECT_EQ(o.exitCode, -1) << ErrorOf(o);
  EXPECT_EQ(o.settings.TimeLimitMinutes, 12);
  // A COM port from the door file replaces a descriptor given before it.
  o = Parse({"-h4", "-d" + dir_ + "/door.sys"});
  EXPECT_EQ(o.settings.HandleFd, -1);
  EXPECT_EQ(o.settings.PortIndex, 1);
  // The local request of -l stays, whatever the door file says.
  o = Parse({"-l", "-d" + dir_ + "/door.sys"});
  EXPECT_TRUE(o.local);
  // A directory is no door file.
  stdfs::create_directory(dir_ + "/dir.sys");
  o = Parse({"-d" + dir_ + "/dir.sys"});
  EXPECT_EQ(ErrorOf(o), "Door file not found");
}

// -s and -a keep the caller's line whatever line the door file names; the
// rest of the file still counts. Without them the file's line stands.
TEST_F(StartupFiles, LineOptionsOutlastTheDoorFile) {
  for (const char* sub : {"local", "d32", "h"}) stdfs::create_directory(dir_ + "/" + sub);
  const std::string door = Write("door.sys", "COM1:\r\n38400\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
                                             "Ann Caller\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
                                             "33\r\nNG\r\n40\r\n");
  const std::string local = Write("local/door.sys", "COM0:\r\n38400\r\n");
  const std::string door32 = Write("d32/door32.sys", "0\r\n\r\n0\r\n\r\n\r\nBo\r\n\r\n\r\n12\r\n1\r\n");
  const std::string handle = Write("h/door32.sys", "2\r\n7\r\n38400\r\n");
  struct Case {
    std::vector<std::string> args;
    int fd;
    std::string address;
    bool local;
  } cases[] = {
      {{"-s", "-d" + door}, 0, "", false},
      {{"-s", "-d" + local}, 0, "", false},
      {{"-s", "-d" + door32}, 0, "", false},
      {{"-s", "-d" + handle}, 0, "", false},
      {{"-s", "-l", "-d" + door}, 0, "", true},
      {{"-a127.0.0.1:9", "-d" + local}, -1, "127.0.0.1:9", false},
      {{"-a127.0.0.1:9", "-d" + handle}, -1, "127.0.0.1:9", false},
      {{"-d" + door}, -1, "", false},
      {{"-d" + local}, -1, "", true},
      {{"-h0", "-d" + door}, -1, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    Outcome o = Parse(c.args);
    EXPECT_EQ(o.exitCode, -1) << ErrorOf(o);
    EXPECT_EQ(o.settings.HandleFd, c.fd);
    EXPECT_EQ(o.settings.ConnectAddress, c.address);
    EXPECT_EQ(o.local, c.local);
    EXPECT_TRUE(o.settings.PortDevice.empty());
  }
  Outcome o = Parse({"-s", "-d" + door});
  EXPECT_EQ(o.settings.CallerName, "Ann Caller");
  EXPECT_EQ(o.settings.TimeLimitMinutes, 33);
  EXPECT_FALSE(o.settings.ColourEnabled);
  EXPECT_EQ(o.settings.LinesPerPage, 40);
  EXPECT_TRUE(o.settings.PageLengthGiven);
  EXPECT_TRUE(CallerOnStandardIo({"-s", "-d" + door}));
  EXPECT_FALSE(CallerOnStandardIo({"-a127.0.0.1:9", "-d" + door}));
}

TEST_F(StartupFiles, Door32SysLineCases) {
  struct Case {
    std::vector<std::string> lines;
    const char* error;  // "" = accepted
    SettingsCheck check;
  } cases[] = {
      {{"2", "5", "57600", "BBS", "1", "Real", "Handle", "100", "30", "1", "4"}, "",
       [](const DoorSettings& s, bool local) {
         EXPECT_FALSE(local);
         EXPECT_EQ(s.HandleFd, 5);
         EXPECT_TRUE(s.HandleIsTelnet);
         EXPECT_EQ(s.BaudRate, 57600);
         EXPECT_EQ(s.TimeLimitMinutes, 30);
         EXPECT_TRUE(s.ColourEnabled);
         EXPECT_EQ(s.NodeNumber, 4);
       }},
      {{"1", "0", "19200", "", "", "", "", "", "10", "0", "2"}, "",
       [](const DoorSettings& s, bool local) {
         EXPECT_FALSE(local);
         EXPECT_EQ(s.HandleFd, 0);
         EXPECT_FALSE(s.HandleIsTelnet);
         EXPECT_FALSE(s.ColourEnabled);
         EXPECT_EQ(s.TimeLimitMinutes, 10);
       }},
      {{"0", "0", "0", "", "", "", "", "", "60", "3", "1"}, "",
       [](const DoorSettings& s, bool local) {
         EXPECT_TRUE(local);
         EXPECT_EQ(s.HandleFd, -1);
         EXPECT_EQ(s.BaudRate, 2400);  // a local session's 0 speed is no error
         EXPECT_TRUE(s.ColourEnabled);
       }},
      {{"3", "5", "9600"}, "Invalid communications port setting (Port 3)", nullptr},
      {{"2", "sock", "9600"}, "Invalid communications port setting (Handle sock)", nullptr},
      {{"2", "5", "0"}, "Invalid baud rate setting (0)", nullptr},
      // The comm type must be a number: an empty or garbled file is no
      // local session.
      {{}, "Invalid communications port setting (Port )", nullptr},
      {{"local", "5", "9600"}, "Invalid communications port setting (Port local)", nullptr},
      // Blanks around a number are no fault in this layout.
      {{"1 ", " 5 ", "9600 ", "", "", "", "", "", " 20 ", " 1", "3 "}, "",
       [](const DoorSettings& s, bool local) {
         EXPECT_FALSE(local);
         EXPECT_EQ(s.HandleFd, 5);
         EXPECT_EQ(s.BaudRate, 9600);
         EXPECT_EQ(s.TimeLimitMinutes, 20);
         EXPECT_TRUE(s.ColourEnabled);
         EXPECT_EQ(s.NodeNumber, 3);
       }},
      {{"1 x", "5", "9600"}, "Invalid communications port setting (Port 1 x)", nullptr},
      {{"-", "5", "9600"}, "Invalid communications port setting (Port -)", nullptr},
      {{" 00", "0", "0"}, "", [](const DoorSettings&, bool local) { EXPECT_TRUE(local); }},
      {{"1", "5", "9600", "", "", "", "Alias"}, "",
       [](const DoorSettings& s, bool) { EXPECT_EQ(s.CallerName, "Alias"); }},
      {{"1", "5", "9600", "", "", "Real Name", "Alias"}, "",
       [](const DoorSettings& s, bool) { EXPECT_EQ(s.CallerName, "Real Name"); }},
  };
  for (const Case& c : cases) {
    std::string content;
    for (const std::string& l : c.lines) content += l + "\r\n";
    SCOPED_TRACE(content);
    ExpectErrorOrSettings(ReadDoor(Write("Door32.Sys", content)), c.error, c.check);
  }
}

// Standard input and output replaced for the length of one test.
class StandardIoAs {
 public:
  explicit StandardIoAs(int fd) : in_(dup(0)), out_(dup(1)) {
    fflush(stdout);
    dup2(fd, 0);
    dup2(fd, 1);
  }
  ~StandardIoAs() {
    fflush(stdout);
    dup2(in_, 0);
    dup2(out_, 1);
    close(in_);
    close(out_);
  }

 private:
  int in_, out_;
};

// Hosts that run their doors on standard input and output write -1 or
// nothing for the handle: the caller is then on standard input and output
// when those are a socket or a pipe, and such a line is refused otherwise.
TEST_F(StartupFiles, Door32SysWithoutAHandleMeansStandardIo) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  int devNull = open("/dev/null", O_RDWR);
  struct Case {
    const char* handle;
    int stdio;
    int fd;  // -1: refused
  } cases[] = {
      {"-1", sv[1], 0}, {"", sv[1], 0}, {"-1", pipeFds[1], 0}, {"", pipeFds[0], 0},
      {"-1", devNull, -1}, {"", devNull, -1}, {"sock", sv[1], -1}, {"6", devNull, 6},
  };
  for (const Case& c : cases) {
    std::string path = Write("door32.sys", std::string("2\r\n") + c.handle + "\r\n38400\r\n");
    Outcome o;
    {
      StandardIoAs stdio(c.stdio);
      o = ReadDoor(path);
    }
    SCOPED_TRACE(std::string("handle ") + c.handle);
    if (c.fd < 0) {
      EXPECT_EQ(o.exitCode, 1);
      EXPECT_EQ(ErrorOf(o), std::string("Invalid communications port setting (Handle ") + c.handle + ")");
    } else {
      EXPECT_EQ(o.exitCode, -1) << ErrorOf(o);
      EXPECT_EQ(o.settings.HandleFd, c.fd);
    }
  }
  for (int fd : {sv[0], sv[1], pipeFds[0], pipeFds[1], devNull}) close(fd);
}

TEST_F(StartupFiles, ConsoleModeFollowsWhereTheCallerSits) {
  Write("DOOR32.SYS", "2\r\n0\r\n38400\r\n\r\n\r\n\r\n\r\n\r\n60\r\n1\r\n1\r\n");
  stdfs::create_directory(dir_ + "/net");
  Write("net/door32.sys", "2\r\n7\r\n38400\r\n");
  using M = LocalConsole::Mode;
  struct Case {
    std::vector<std::string> args;
    bool onStdio;
  } cases[] = {
      {{}, false},
      {{"-h0"}, true},
      {{"-h1"}, true},
      {{"-h3"}, false},
      {{"-l", "-h0"}, false},
      {{"-h0", "-p1"}, false},
      {{"-h0", "-bx"}, false},  // the real reading reports the error
      {{"-d" + dir_ + "/door32.sys"}, true},
      {{"-d" + dir_ + "/net/door32.sys"}, false},
      {{"-l", "-d" + dir_ + "/door32.sys"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args.back());
    EXPECT_EQ(CallerOnStandardIo(c.args), c.onStdio);
    EXPECT_EQ(DoorConsoleMode(c.args, true), c.onStdio ? M::kMemoryStderr : M::kTerminal);
    EXPECT_EQ(DoorConsoleMode(c.args, false), c.onStdio ? M::kMemoryStderr : M::kMemory);
  }
}

// The kind of a drop file comes from its name, found without case; any
// other name is a DOOR.SYS.
TEST(DropFileKindOf, TheNameChoosesTheKind) {
  using K = DropFileKind;
  struct Case {
    const char* name;
    K kind;
  } cases[] = {
      {"DOOR.SYS", K::kDoorSys},          {"/bbs/node1/door32.sys", K::kDoor32Sys},
      {"DORINFO1.DEF", K::kDorinfoDef},   {"dorinfo9.def", K::kDorinfoDef},
      {"DorInfoA.Def", K::kDorinfoDef},   {"dorinfoz.def", K::kDorinfoDef},
      {"dorinfo0.def", K::kDorinfoDef},   {"dorinfo!.def", K::kDoorSys},
      {"dorinfo10.def", K::kDoorSys},     {"C:\\BBS\\CHAIN.TXT", K::kChainTxt},
      {"bbsdev.drp", K::kBbsdevDrp},      {"node3.sys", K::kDoorSys},
  };
  for (const Case& c : cases) EXPECT_EQ(DropFileKindOf(c.name), c.kind) << c.name;
}

// A DORINFOx.DEF as hosts write it, with lines replaced.
std::string Dorinfo(std::map<int, std::string> lines) {
  std::map<int, std::string> all = {{1, "Night Owl BBS"}, {2, "Sam"},   {3, "Sysop"},
                                    {4, "COM2"},          {5, "38400 BAUD,N,8,1"},
                                    {6, " 0"},            {7, "ANN"},   {8, "EXAMPLE"},
                                    {9, "Springfield"},   {10, "1"},    {11, "30"},
                                    {12, "45"},           {13, "-1"}};
  for (auto& [n, text] : lines) all[n] = text;
  std::string out;
  for (auto& [n, text] : all) out += text + "\r\n";
  return out;
}

// A CHAIN.TXT of 31 lines, with lines replaced.
std::string Chain(std::map<int, std::string> lines) {
  std::map<int, std::string> all = {
      {1, "27"},          {2, "EDITOR"},        {3, "Bob Marx"},  {4, ""},          {5, "25"},
      {6, "M"},           {7, "100"},           {8, "10/14/91"},  {9, "80"},        {10, "25"},
      {11, "255"},        {12, "0"},            {13, "0"},        {14, "1"},        {15, "0"},
      {16, "2700"},       {17, "C:\\GFILES\\"}, {18, "C:\\DATA\\"}, {19, "x.LOG"},  {20, "BBS.LOG"},
      {21, "19200"},      {22, "1"},            {23, "Bytes BBS"}, {24, "Pat"},     {25, "64000"},
      {26, "0"},          {27, "1079"},         {28, "19"},       {29, "2"},        {30, "2"},
      {31, "8N1"}};
  for (auto& [n, text] : lines) all[n] = text;
  std::string out;
  for (auto& [n, text] : all) out += text + "\r\n";
  return out;
}

// A BBSDEV.DRP of 19 lines whose logoff is `minutes` (and a half) from now,
// with lines replaced.
std::string Bbsdev(std::map<int, std::string> lines, int minutes = 30) {
  std::time_t at = std::time(nullptr) + minutes * 60 + 30;
  std::tm t{};
  gmtime_r(&at, &t);
  char logoff[32];
  std::strftime(logoff, sizeof logoff, "%Y-%m-%dT%H:%M:%SZ", &t);
  std::map<int, std::string> all = {
      {1, "1.0"},     {2, "socket"},  {3, "5"},           {4, "Ann Example"}, {5, "550e8400"},
      {6, "80"},      {7, "25"},      {8, "Y"},           {9, "N"},           {10, "1.332"},
      {11, logoff},   {12, "UTF-8"},  {13, "en-US"},      {14, "Host 1.0"},   {15, "Night Owl"},
      {16, "Sam"},    {17, "90"},     {18, "3"},          {19, "Y"}};
  for (auto& [n, text] : lines) all[n] = text;
  std::string out;
  for (auto& [n, text] : all) out += text + "\r\n";
  return out;
}

TEST_F(StartupFiles, OtherDropFileKinds) {
  struct Case {
    const char* file;
    std::string content;
    const char* error;  // "" = accepted; else the text after the file's path
    SettingsCheck check;
  } cases[] = {
      // DORINFOx.DEF
      {"DORINFO1.DEF", Dorinfo({}), "", [](const DoorSettings& s, bool local) {
         EXPECT_FALSE(local);
         EXPECT_EQ(s.PortIndex, 1);
         EXPECT_EQ(s.BaudRate, 38400);
         EXPECT_EQ(s.CallerName, "ANN EXAMPLE");
         EXPECT_TRUE(s.ColourEnabled);
         EXPECT_EQ(s.TimeLimitMinutes, 45);
         EXPECT_EQ(s.NodeNumber, 1);
       }},
      {"dorinfoc.def", Dorinfo({{4, "COM0"}, {5, "0 BAUD,N,8,1"}, {10, "0"}, {12, " 99999 "}}), "",
       [](const DoorSettings& s, bool local) {
         EXPECT_TRUE(local);
         EXPECT_FALSE(s.ColourEnabled);
         EXPECT_EQ(s.TimeLimitMinutes, 1440);
         EXPECT_EQ(s.NodeNumber, 13);
       }},
      {"DORINFO2.DEF", Dorinfo({{4, "com3:"}, {12, "32768"}, {8, ""}}), "", [](const DoorSettings& s, bool) {
         EXPECT_EQ(s.PortIndex, 2);
         EXPECT_EQ(s.TimeLimitMinutes, 1440);
         EXPECT_EQ(s.CallerName, "ANN");
       }},
      {"DORINFO1.DEF", Dorinfo({{4, "LPT1"}}), " (line 4, the port, COM0 to COM8: \"LPT1\")", nullptr},
      {"DORINFO1.DEF", Dorinfo({{5, "fast"}}), " (line 5, the speed: \"fast\")", nullptr},
      {"DORINFO1.DEF", Dorinfo({{12, "lots"}}), " (line 12, the minutes left: \"lots\")", nullptr},
      {"DORINFO1.DEF", "COM1\r\n", " (1 lines, at least 12 expected)", nullptr},
      // A DOOR.SYS under the name of another kind is told, not misread.
      {"DORINFO1.DEF", "COM1:\r\n2400\r\n8\r\n1\r\n2400\r\nY\r\nY\r\nY\r\nY\r\nAnn\r\nTown\r\n1\r\n2\r\n",
       " (line 4, the port, COM0 to COM8: \"1\")", nullptr},
      // CHAIN.TXT
      {"CHAIN.TXT", Chain({}), "", [](const DoorSettings& s, bool local) {
         EXPECT_FALSE(local);
         EXPECT_EQ(s.PortIndex, 0);
         EXPECT_EQ(s.BaudRate, 19200);
         EXPECT_EQ(s.CallerName, "Bob Marx");
         EXPECT_TRUE(s.ColourEnabled);
         EXPECT_EQ(s.TimeLimitMinutes, 45);
         EXPECT_EQ(s.ScreenLines, 25);
         EXPECT_EQ(s.LinesPerPage, 24);  // the prompt's line below the page
       }},
      {"chain.txt", Chain({{3, ""}, {14, "0"}, {16, "86399"}, {21, "KB"}, {10, " 50 "}}), "",
       [](const DoorSettings& s, bool local) {
         EXPECT_TRUE(local);
         EXPECT_EQ(s.CallerName, "EDITOR");
         EXPECT_FALSE(s.ColourEnabled);
         EXPECT_EQ(s.TimeLimitMinutes, 1439);
         EXPECT_EQ(s.LinesPerPage, 49);
       }},
      {"CHAIN.TXT", Chain({{16, "5999940"}}), "", [](const DoorSettings& s, bool) {
         EXPECT_EQ(s.TimeLimitMinutes, 1440);
       }},
      {"CHAIN.TXT", Chain({{16, "59"}}), "", [](const DoorSettings& s, bool) { EXPECT_EQ(s.TimeLimitMinutes, 0); }},
      {"CHAIN.TXT", Chain({{16, ""}}), " (line 16, the seconds left: \"\")", nullptr},
      {"CHAIN.TXT", Chain({{22, "9"}}), " (line 22, the COM port, 0 to 8: \"9\")", nullptr},
      {"CHAIN.TXT", Chain({{21, "-5"}}), " (line 21, the speed, or KB for a local caller: \"-5\")", nullptr},
      {"CHAIN.TXT", Chain({{21, "0"}}), "", [](const DoorSettings&, bool local) { EXPECT_TRUE(local); }},
      {"CHAIN.TXT", Dorinfo({}), " (13 lines, at least 22 expected)", nullptr},
      // BBSDEV.DRP
      {"BBSDEV.DRP", Bbsdev({}), "", [](const DoorSettings& s, bool local) {
         EXPECT_FALSE(local);
         EXPECT_EQ(s.HandleFd, 5);
         EXPECT_TRUE(s.HandleIsTelnet);
         EXPECT_EQ(s.CallerName, "Ann Example");
         EXPECT_TRUE(s.ColourEnabled);
         EXPECT_EQ(s.TimeLimitMinutes, 30);
         EXPECT_EQ(s.ScreenLines, 25);
         EXPECT_EQ(s.LinesPerPage, 24);  // the prompt's line below the page
         EXPECT_EQ(s.CallerCharacterSet, CharacterSet::kUtf8);
         EXPECT_EQ(s.NodeNumber, 3);
       }},
      {"bbsdev.drp", Bbsdev({{1, "1.7"}, {2, "stdio"}, {3, ""}, {8, "N"}, {12, "IBM437"}, {11, ""}}), "",
       [](const DoorSettings& s, bool local) {
         EXPECT_FALSE(local);
         EXPECT_EQ(s.HandleFd, 0);
         EXPECT_FALSE(s.HandleIsTelnet);
         EXPECT_FALSE(s.ColourEnabled);
         EXPECT_EQ(s.TimeLimitMinutes, 1440);  // no logoff time
         EXPECT_EQ(s.CallerCharacterSet, CharacterSet::kCp437);
       }},
      {"BBSDEV.DRP", Bbsdev({{2, "local"}, {3, ""}, {12, "ISO-8859-1"}}, 5000), "",
       [](const DoorSettings& s, bool local) {
         EXPECT_TRUE(local);
         EXPECT_EQ(s.TimeLimitMinutes, 1440);
         EXPECT_EQ(s.CallerCharacterSet, CharacterSet::kAscii);
       }},
      {"BBSDEV.DRP", Bbsdev({{2, "serial"}, {3, "2"}}, -10), "", [](const DoorSettings& s, bool local) {
         EXPECT_FALSE(local);
         EXPECT_EQ(s.PortIndex, 1);
         EXPECT_EQ(s.HandleFd, -1);
         EXPECT_EQ(s.TimeLimitMinutes, 0);  // the logoff time has passed
       }},
      {"BBSDEV.DRP", Bbsdev({{1, "2.0"}}), " (line 1, the version, 1.x: \"2.0\")", nullptr},
      {"BBSDEV.DRP", Bbsdev({{2, "fossil"}}), " (line 2, the line, local, stdio, socket or serial: \"fossil\")", nullptr},
      {"BBSDEV.DRP", Bbsdev({{3, "sock"}}), " (line 3, the socket's handle: \"sock\")", nullptr},
      {"BBSDEV.DRP", Bbsdev({{8, "y"}}), " (line 8, ANSI, Y or N: \"y\")", nullptr},
      {"BBSDEV.DRP", Bbsdev({{11, "2026-08-29 20:00:00"}}),
       " (line 11, the logoff time, YYYY-MM-DDTHH:MM:SSZ: \"2026-08-29 20:00:00\")", nullptr},
      {"BBSDEV.DRP", Bbsdev({{11, "2026-13-29T20:00:00Z"}}),
       " (line 11, the logoff time, YYYY-MM-DDTHH:MM:SSZ: \"2026-13-29T20:00:00Z\")", nullptr},
      {"BBSDEV.DRP", Bbsdev({{12, ""}}), " (line 12, the character encoding: \"\")", nullptr},
      {"BBSDEV.DRP", std::string(40, '\xff'), " (1 lines, at least 19 expected)", nullptr},
      // DOOR32.SYS: minutes beyond 16 bits.
      {"DOOR32.SYS", "2\r\n5\r\n38400\r\n\r\n\r\n\r\n\r\n\r\n99999\r\n1\r\n1\r\n", "",
       [](const DoorSettings& s, bool) { EXPECT_EQ(s.TimeLimitMinutes, 1440); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.content.substr(0, 60));
    const std::string path = Write(c.file, c.content);
    Outcome o = ReadDoor(path);
    const std::string error = *c.error ? "Invalid door file " + path + c.error : "";
    ExpectErrorOrSettings(o, error.c_str(), c.check);
    stdfs::remove(path);
  }
}

// The reading itself only answers: what it found is reported afterwards.
TEST(ReadOptions, AnswersWithoutWritingOrEnding) {
  struct Case {
    std::vector<std::string> args;
    bool usage;
    std::optional<std::string> error;
    bool local;
  } cases[] = {
      {{}, true, std::nullopt, false},
      {{"-t30", "-?"}, true, std::nullopt, false},
      {{"-p9"}, false, "Invalid communications port setting (Port 9)", false},
      {{"-l", "-bx"}, false, "Invalid baud rate setting (x)", true},
      {{"-dno-such-door.sys"}, false, "Door file not found", false},
      {{"-l", "-h0"}, false, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args.back());
    DoorSettings defaults;
    defaults.TimeLimitMinutes = 77;
    const OptionsReading r = ReadOptions(c.args, defaults);
    EXPECT_EQ(r.Usage, c.usage);
    EXPECT_EQ(r.Error, c.error);
    EXPECT_EQ(r.LocalRequested, c.local);
  }
  const OptionsReading r = ReadOptions({"-t30", "-h1"}, DoorSettings{});
  EXPECT_EQ(r.Settings.TimeLimitMinutes, 30);
  EXPECT_EQ(r.Settings.HandleFd, 1);
}

}  // namespace
}  // namespace leaf
