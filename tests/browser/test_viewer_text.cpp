// What the viewer makes of the text files sysops have: Linux line ends,
// art with a SAUCE record (with and without Ctrl-Z, with comments), iCE
// colours on each kind of caller and on the local screen. Downloads send
// the file as it is.
#include <gtest/gtest.h>

#include "browser_world.h"

namespace leaf::test {
namespace {

const std::string kEsc = "\x1b";

std::string Sauce(uint8_t flags, int width = 80, uint8_t comments = 0) {
  std::string r(128, ' ');
  r.replace(0, 7, "SAUCE00");
  r.replace(7, 10, "Test title");
  r.replace(42, 6, "Artist");
  r[94] = 1;  // character art
  r[95] = 1;  // ANSI
  r[96] = static_cast<char>(width & 0xff);
  r[97] = static_cast<char>(width >> 8);
  r[104] = static_cast<char>(comments);
  r[105] = static_cast<char>(flags);
  return r;
}

// The comment block: its signature, then 64 bytes a line.
std::string Comments(std::initializer_list<std::string> lines) {
  std::string block = "COMNT";
  for (std::string line : lines) {
    line.resize(64, ' ');
    block += line;
  }
  return block;
}

TEST(ShowTextFile, BareLineFeedsReachBothScreensAsCrLf) {
  struct Case {
    std::string file, sent;
  } cases[] = {
      {"one\ntwo\n", "one\r\ntwo\r\n"},
      {"dos\r\nunix\nmac\rend", "dos\r\nunix\r\nmac\rend"},
      {"\n\n", "\r\n\r\n"},
      {"a\r\r\nb", "a\r\r\nb"},
  };
  for (const Case& c : cases) {
    World w;
    WriteFile(w.temp.path() + "linux.txt", c.file);
    w.Pages().ShowTextFile(w.temp.path() + "linux.txt");
    EXPECT_EQ(w.Sent(), "\f" + c.sent + "\r\n") << c.file;
  }
  // The local screen: no staircase.
  World w(true);
  WriteFile(w.temp.path() + "linux.txt", "first\nsecond\nthird\n");
  w.Pages().ShowTextFile(w.temp.path() + "linux.txt");
  const Screen& s = w.console.screen();
  EXPECT_EQ(s.RowText(1).substr(0, 6), "first ");
  EXPECT_EQ(s.RowText(2).substr(0, 7), "second ");
  EXPECT_EQ(s.RowText(3).substr(0, 6), "third ");
}

TEST(ShowTextFile, LinuxLineEndsArePagedLikeDosOnes) {
  World w;
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\n";
  WriteFile(w.temp.path() + "long.txt", text);
  w.Say("Continue ([N]o,[Enter]=Yes) ? ", "n\r");
  w.Pages().ShowTextFile(w.temp.path() + "long.txt");
  EXPECT_NE(w.Sent().find("line 23\r\nContinue"), std::string::npos);
  EXPECT_EQ(w.Sent().find("line 24"), std::string::npos);
}

TEST(ShowTextFile, SauceRecordAndCommentsAreNeverShown) {
  const std::string art = "Picture\r\n";
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"record after Ctrl-Z", art + "\x1a" + Sauce(0)},
      {"record without Ctrl-Z", art + Sauce(0)},
      {"comments after Ctrl-Z", art + "\x1a" + Comments({"Drawn for the door"}) + Sauce(0, 80, 1)},
      {"comments without Ctrl-Z", art + Comments({"Drawn for the door", "second"}) + Sauce(0, 80, 2)},
  };
  for (const Case& c : cases) {
    World w;
    WriteFile(w.temp.path() + "art.ans", c.file);
    w.Pages().ShowTextFile(w.temp.path() + "art.ans");
    EXPECT_EQ(w.Sent(), "\f" + art + "\r\n") << c.name;
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(w.console.screen().RowText(row).find("SAUCE"), std::string::npos) << c.name;
      EXPECT_EQ(w.console.screen().RowText(row).find("COMNT"), std::string::npos) << c.name;
    }
  }
}

TEST(ShowTextFile, SauceWordInsideTheTextIsText) {
  World w;
  const std::string text = "SAUCE00 is how the record begins.\r\n";
  WriteFile(w.temp.path() + "about.txt", text);
  w.Pages().ShowTextFile(w.temp.path() + "about.txt");
  EXPECT_EQ(w.Sent(), "\f" + text + "\r\n");
}

// The iCE-flagged screen: blink on a red background means bright red.
const std::string kIceArt = kEsc + "[0;5;41;37mX" + kEsc + "[0mY\r\n";

TEST(ShowTextFile, IceArtSwitchesACp437CallersBrightBackgroundsForItsScreen) {
  World w(true);
  WriteFile(w.temp.path() + "ice.ans", kIceArt + "\x1a" + Sauce(1));
  w.Pages().ShowTextFile(w.temp.path() + "ice.ans");
  std::string sent = w.port.TakeSent();
  const size_t on = sent.find(kEsc + "[?33h");
  ASSERT_NE(on, std::string::npos);
  EXPECT_LT(on, sent.find(kIceArt));
  EXPECT_GT(on, sent.find(kEsc + "[2J"));
  EXPECT_EQ(sent.find(kEsc + "[?33l"), std::string::npos);
  // The cell keeps its blink bit; the screen shows it as a bright
  // background while the art is up, below its prompt too.
  const Cell& x = w.console.screen().At(1, 1);
  EXPECT_EQ(x.Ch, 'X');
  EXPECT_EQ(x.Attr, 0xc7);
  EXPECT_TRUE(w.console.screen().BrightBackgrounds());
  // The next screen takes the mode away before it clears.
  w.terminal.CallerClearScreen();
  sent = w.port.TakeSent();
  EXPECT_EQ(sent.rfind(kEsc + "[?33l", 0), 0u) << sent;
  EXPECT_FALSE(w.console.screen().BrightBackgrounds());
}

TEST(ShowTextFile, UnflaggedArtAndPlainCallersAreUnchanged) {
  {
    World w(true);
    WriteFile(w.temp.path() + "art.ans", kIceArt + "\x1a" + Sauce(0));
    w.Pages().ShowTextFile(w.temp.path() + "art.ans");
    EXPECT_EQ(w.Sent().find("[?33"), std::string::npos);
  }
  {
    World w(false);  // no ANSI: no mode switch either
    WriteFile(w.temp.path() + "ice.ans", "plain\r\n\x1a" + Sauce(1));
    w.Pages().ShowTextFile(w.temp.path() + "ice.ans");
    EXPECT_EQ(w.Sent(), "\fplain\r\n\r\n");
  }
}

TEST(ShowTextFile, IceArtToAUtf8CallerSendsBrightBackgrounds) {
  World w(true);
  w.settings.CallerCharacterSet = CharacterSet::kUtf8;
  WriteFile(w.temp.path() + "ice.ans", kIceArt + Sauce(1));
  w.Pages().ShowTextFile(w.temp.path() + "ice.ans");
  const std::string& sent = w.Sent();
  EXPECT_EQ(sent.find("[?33"), std::string::npos);
  // Light grey on bright red, no blink; then the reset's plain colours.
  EXPECT_NE(sent.find(kEsc + "[0;37;101mX" + kEsc + "[0;37;40mY"), std::string::npos) << sent;
  EXPECT_EQ(sent.find(";5m"), std::string::npos);
}

TEST(ShowTextFile, NarrowArtWrapsAtItsOwnWidth) {
  World w;
  WriteFile(w.temp.path() + "narrow.ans", std::string(45, '#') + "\r\n" + Sauce(0, 40));
  w.Pages().ShowTextFile(w.temp.path() + "narrow.ans");
  EXPECT_EQ(w.Sent(), "\f" + std::string(40, '#') + "\r\n" + std::string(5, '#') + "\r\n\r\n");
}

}  // namespace
}  // namespace leaf::test
