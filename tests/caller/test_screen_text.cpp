// What the caller's screen gets besides the described texts: text shaped
// for the screen, iCE art's bright backgrounds, the warnings of the last
// minutes at a prompt, and a clean end of the session.
#include <gtest/gtest.h>

#include <string>

#include "caller/caller_terminal.h"
#include "caller/text_filters.h"
#include "platform/base/clock.h"
#include "platform/base/exit.h"
#include "platform/console/console.h"
#include "platform/serial/memory_port.h"

namespace leaf {
namespace {

const std::string kEsc = "\x1b";

struct World {
  explicit World(bool remote = true, bool colour = true)
      : console(LocalConsole::Mode::kMemory),
        port(&clock, 38400),
        terminal(settings, console, remote ? &port : nullptr, clock) {
    settings.LocalMode = !remote;
    settings.ColourEnabled = colour;
  }
  std::string Row(int r) {
    std::string s = console.screen().RowText(r);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  FakeClock clock;
  DoorSettings settings;
  LocalConsole console;
  MemoryPort port;
  CallerTerminal terminal;
};

std::string Shaped(const std::string& in, int width = 0) {
  TextShaper shaper(width);
  std::string out;
  for (unsigned char c : in) shaper.Feed(c, out);
  return out;
}

TEST(TextShaper, TableOfTexts) {
  struct Case {
    std::string in;
    int width;
    std::string out;
  } cases[] = {
      {"a\nb\n", 0, "a\r\nb\r\n"},
      {"a\r\nb", 0, "a\r\nb"},
      {"\n\n", 0, "\r\n\r\n"},
      {"a\rb\n", 0, "a\rb\r\n"},           // a CR with text after it does not end the line
      {"a\r\r\n", 0, "a\r\r\n"},
      {kEsc + "[1;33m\n", 0, kEsc + "[1;33m\r\n"},
      {std::string(90, 'x'), 0, std::string(90, 'x')},  // 80 columns: the screen's own wrap
      {"abcdef", 3, "abc\r\ndef\r\n"},     // the art's last column ends its line at once
      {"abc\r\ndef", 3, "abc\r\n\r\ndef\r\n"},  // ... so its own line end makes an empty line, as on its screen
      {"ab\tc", 10, "ab\tc"},
      {kEsc + "[2Cab" + "cd", 4, kEsc + "[2Cab\r\ncd"},  // cursor moves count
      {kEsc + "[1;3Hxy", 4, kEsc + "[1;3Hxy\r\n"},
      {"ab\bcd", 3, "ab\bcd\r\n"},
      {kEsc + "[0;31mab", 2, kEsc + "[0;31mab\r\n"},  // sequences take no column
  };
  for (const Case& c : cases) EXPECT_EQ(Shaped(c.in, c.width), c.out) << c.in << " / " << c.width;
}

TEST(TextShaper, SplitInputGivesTheSameBytes) {
  const std::string in = "one\ntwo\r\n" + kEsc + "[5mthree\n";
  TextShaper whole, split;
  std::string a, b;
  for (unsigned char c : in) whole.Feed(c, a);
  for (size_t i = 0; i < in.size(); ++i) split.Feed(static_cast<uint8_t>(in[i]), b);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, "one\r\ntwo\r\n" + kEsc + "[5mthree\r\n");
}

TEST(BrightBackgrounds, EachKindOfCallerGetsItsOwnSwitch) {
  {
    World w;  // code page 437 with ANSI: the terminal's mode
    w.terminal.CallerDisplay().SetBrightBackgrounds(true);
    EXPECT_TRUE(w.console.screen().BrightBackgrounds());
    EXPECT_EQ(w.port.TakeSent(), kEsc + "[?33h");
    w.terminal.CallerDisplay().SetBrightBackgrounds(false);
    EXPECT_FALSE(w.console.screen().BrightBackgrounds());
    EXPECT_EQ(w.port.TakeSent(), kEsc + "[?33l");
  }
  {
    World w(true, false);  // no ANSI: nothing is sent
    w.terminal.CallerDisplay().SetBrightBackgrounds(true);
    w.terminal.CallerDisplay().SetBrightBackgrounds(false);
    EXPECT_EQ(w.port.Sent(), "");
  }
  {
    World w(false);  // local: the screen alone
    w.terminal.CallerDisplay().SetBrightBackgrounds(true);
    EXPECT_TRUE(w.console.screen().BrightBackgrounds());
  }
  {
    World w;  // UTF-8: colours said as the cells show them
    w.settings.CallerCharacterSet = CharacterSet::kUtf8;
    w.terminal.CallerWrite(kEsc + "[0;5;44;33m");
    w.port.ClearSent();
    w.terminal.CallerDisplay().SetBrightBackgrounds(true);
    EXPECT_EQ(w.port.TakeSent(), kEsc + "[0;33;104m");
    w.terminal.CallerWrite(kEsc + "[25mA" + kEsc + "[1;5mB" + kEsc + "[7mC");
    EXPECT_EQ(w.port.TakeSent(), kEsc + "[0;33;44mA" + kEsc + "[0;1;33;104mB" + kEsc + "[0;1;34;103mC");
    w.terminal.CallerDisplay().SetBrightBackgrounds(false);
    EXPECT_EQ(w.port.TakeSent(), kEsc + "[0;1;33;44;5;7m");
  }
  {
    World w;  // the end of the session takes the mode away too
    w.terminal.CallerDisplay().SetBrightBackgrounds(true);
    w.port.ClearSent();
    w.terminal.CallerDisplay().Finish();
    EXPECT_EQ(w.port.Sent(), kEsc + "[?33l" + kEsc + "[0m");
  }
}

// A 6-minute session on the test clock: the warning comes at the prompt
// the caller is answering when 5 minutes are left, in the prompt's colours,
// and the prompt with what was typed so far follows.
TEST(TimeWarnings, FiveMinutesLeftAtAPrompt) {
  World w;
  w.settings.TimeLimitMinutes = 6;
  w.terminal.StartSessionClock();
  w.terminal.SetCallerColour(2);
  w.terminal.CallerWrite("Choose > ");
  w.port.PushInput("a");
  bool typed = false;
  w.port.SetInputWaitHook([&](MemoryPort& p) {
    if (!typed && w.clock.NowMs() > 70000) {
      typed = true;
      p.PushInput("b\r");
    }
  });
  w.port.ClearSent();
  EXPECT_EQ(w.terminal.CallerReadLine(5), "ab");
  // The warning in the answer's bright green, the prompt again from the
  // colours its line began in.
  EXPECT_EQ(w.port.Sent(), "a\r\n" + kEsc + "[0;1;32;40mYou have 5 minutes left in this session.\r\n" +
                               kEsc + "[0;37;40m" + kEsc + "[1m" + kEsc + "[32mChoose > ab");
  EXPECT_EQ(w.Row(1), "Choose > a");
  EXPECT_EQ(w.Row(2), "You have 5 minutes left in this session.");
  EXPECT_EQ(w.Row(3), "Choose > ab");
  // Once only: the next prompt within the same minute has none.
  w.port.ClearSent();
  w.port.PushInput("\r");
  w.terminal.CallerReadLine(1);
  EXPECT_EQ(w.port.Sent(), "");
}

TEST(TimeWarnings, MarksAsTheyAreReached) {
  struct Case {
    int limit;
    int64_t usedMs;  // when the prompt comes
    std::string warning;
  } cases[] = {
      {6, 59000, ""},
      {6, 60000, "You have 5 minutes left in this session."},
      {30, 28 * 60000, "You have 2 minutes left in this session."},  // 5 passed unwarned: one line
      {30, 29 * 60000, "You have 1 minute left in this session."},
      {3, 0, ""},  // a mark passed before the session began is no news
      {3, 60000, "You have 2 minutes left in this session."},
  };
  for (const Case& c : cases) {
    World w(true, false);
    w.settings.TimeLimitMinutes = c.limit;
    w.terminal.StartSessionClock();
    w.clock.Advance(c.usedMs);
    w.terminal.CallerWrite("? ");
    w.port.ClearSent();
    w.port.PushInput("\r");
    w.terminal.CallerReadLine(1);
    EXPECT_EQ(w.port.Sent(), c.warning.empty() ? "" : "\r\n" + c.warning + "\r\n? ") << c.limit << " " << c.usedMs;
  }
}

TEST(TimeWarnings, OffForHostsThatWarnAndHeldWhileATextRuns) {
  for (bool held : {false, true}) {
    World w(true, false);
    w.settings.TimeLimitMinutes = 6;
    w.settings.TimeWarnings = held;  // off, or on but held
    w.terminal.StartSessionClock();
    if (held) w.terminal.CallerDisplay().HoldTimeWarnings(true);
    w.clock.Advance(90000);
    w.port.PushInput("\r");
    w.terminal.CallerReadLine(1);
    EXPECT_EQ(w.port.Sent(), "");
    if (!held) continue;
    // Released, the next prompt gives the warning.
    w.terminal.CallerDisplay().HoldTimeWarnings(false);
    w.port.PushInput("\r");
    w.terminal.CallerReadLine(1);
    EXPECT_NE(w.port.Sent().find("5 minutes left"), std::string::npos);
  }
}

TEST(FinishScreen, ResetsColoursAndEndsTheLastLine) {
  {
    World w;
    w.terminal.SetCallerColour(2);
    w.terminal.CallerWrite("Enter ... : q");
    w.port.ClearSent();
    w.terminal.CallerDisplay().Finish();
    EXPECT_EQ(w.port.Sent(), kEsc + "[0m\r\n");
    EXPECT_EQ(w.console.screen().CursorCol(), 1);
    EXPECT_EQ(w.console.screen().Attribute(), 0x07);
  }
  {
    World w(true, false);  // a line already ended, no ANSI: nothing to add
    w.terminal.CallerWriteLine("Returning to BBS ... ");
    w.port.ClearSent();
    w.terminal.CallerDisplay().Finish();
    EXPECT_EQ(w.port.Sent(), "");
  }
}

TEST(FinishScreen, TheTimeRunningOutEndsClean) {
  World w;
  w.settings.TimeLimitMinutes = 1;
  w.terminal.StartSessionClock();
  w.port.PushInput("\r");
  try {
    w.terminal.CheckTimeLimit();
    FAIL() << "the session goes on";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.Code, 0);
  }
  const std::string& sent = w.port.Sent();
  const std::string end = " To Continue..." + kEsc + "[0m\r\n";
  ASSERT_GE(sent.size(), end.size());
  EXPECT_EQ(sent.substr(sent.size() - end.size()), end);
}

}  // namespace
}  // namespace leaf
