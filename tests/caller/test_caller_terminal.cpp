// Caller terminal I/O: the bytes a remote caller receives, what the local
// screen shows, line editing, paging counts and the time rules.
#include <gtest/gtest.h>

#include <string>

#include "caller_world.h"

namespace leaf::test {
namespace {

TEST(AnsiSequences, AreTheDocumentedBytes) {
  EXPECT_EQ(ForegroundSequence(0), kEsc + "[30m");
  EXPECT_EQ(ForegroundSequence(7), kEsc + "[37m");
  EXPECT_EQ(BackgroundSequence(0), kEsc + "[40m");
  EXPECT_EQ(BackgroundSequence(4), kEsc + "[44m");
  EXPECT_EQ(std::string(ResetSequence), kEsc + "[0m");
  EXPECT_EQ(std::string(BrightSequence), kEsc + "[1m");
  EXPECT_EQ(std::string(ClearSequence), kEsc + "[2J");
}

TEST(CallerWrite, SendsTextWholeDrainsAndShowsItLocally) {
  CallerWorld w;
  w.terminal.CallerWrite("Hello");
  EXPECT_EQ(w.port.Sent(), "Hello");
  EXPECT_EQ(w.port.Far().DrainCalls(), 1);
  EXPECT_EQ(w.port.Far().LastDrainTicks(), 182);
  EXPECT_EQ(w.Row(1), "Hello");
}

TEST(CallerWrite, EmptyTextSendsNothingAndDoesNotWait) {
  CallerWorld w;
  w.terminal.CallerWrite("");
  EXPECT_EQ(w.port.Sent(), "");
  EXPECT_EQ(w.port.Far().DrainCalls(), 0);
}

TEST(CallerWrite, ReturnsOnlyWhenTheLineHasCarriedTheText) {
  CallerWorld w(Line{true, true, 2400});  // 240 characters a second
  std::string text(240, 'x');
  int64_t before = w.clock.NowMs();
  w.terminal.CallerWrite(text);
  EXPECT_EQ(w.port.PendingOutput(), 0u);
  EXPECT_GE(w.clock.NowMs() - before, 990);
}

TEST(CallerWrite, LocalEscapeCutsTheDrainShortButTheTransmitterWaitStillRuns) {
  CallerWorld w(Line{true, true, 300});  // 30 characters a second: 255 take 8.5 s
  w.console.keyboard().Push({27, 1});
  w.terminal.CallerWrite(std::string(255, 'y'));
  EXPECT_FALSE(w.console.keyboard().Pressed());  // the abort test took ESC
  EXPECT_EQ(w.port.PendingOutput(), 0u);          // the transmitter wait ran on
}

TEST(CallerWrite, LocalModeSendsNothing) {
  CallerWorld w(Line{false});
  w.terminal.CallerWrite("Local");
  w.terminal.CallerWriteLine("Line");
  EXPECT_EQ(w.port.Sent(), "");
  EXPECT_EQ(w.port.Far().DrainCalls(), 0);
  EXPECT_EQ(w.Row(1), "LocalLine");
}

TEST(CallerWriteLine, EmptyTextSendsOnlyTheLineEnd) {
  CallerWorld w;
  w.terminal.CallerWriteLine("");
  EXPECT_EQ(w.port.Sent(), "\r\n");
  EXPECT_EQ(w.Pages().LineCounter(), 2);
}

TEST(CallerWriteLine, TextThenLineEndOnBothSides) {
  CallerWorld w;
  w.terminal.CallerWriteLine("one");
  w.terminal.CallerWriteLine("two");
  EXPECT_EQ(w.port.Sent(), "one\r\ntwo\r\n");
  EXPECT_EQ(w.Row(1), "one");
  EXPECT_EQ(w.Row(2), "two");
  EXPECT_EQ(w.console.screen().CursorRow(), 3);
  EXPECT_EQ(w.console.screen().CursorCol(), 1);
}

TEST(CallerWriteLine, PagingCounterRules) {
  struct Case {
    bool paging;
    int16_t perPage;
    int lines;
    int16_t expected;
  } cases[] = {
      {true, 24, 22, 23}, {true, 24, 23, 1}, {true, 24, 24, 2},
      {false, 24, 23, 24}, {false, 24, 30, 31}, {true, 3, 2, 1},
  };
  for (const Case& c : cases) {
    CallerWorld w;
    // Pages stop pausing once a text file has been shown.
    if (!c.paging) w.ShowText("");
    ASSERT_EQ(w.Pages().Paging(), c.paging);
    w.settings.LinesPerPage = c.perPage;
    w.terminal.CallerClearScreen();
    for (int i = 0; i < c.lines; ++i) w.terminal.CallerWriteLine("x");
    EXPECT_EQ(w.Pages().LineCounter(), c.expected)
        << "paging " << c.paging << " per page " << c.perPage << " lines " << c.lines;
  }
}

TEST(CallerClearScreen, WithColourSendsBrightOnBlackFormFeedAndClear) {
  CallerWorld w;
  w.terminal.CallerWriteLine("old text");
  w.port.ClearSent();
  ASSERT_EQ(w.Pages().LineCounter(), 2);
  w.terminal.CallerClearScreen();
  EXPECT_EQ(w.port.Sent(), kEsc + "[1m" + kEsc + "[40m" + "\f" + kEsc + "[2J");
  EXPECT_EQ(w.Pages().LineCounter(), 1);
  EXPECT_EQ(w.Row(1), "");
  EXPECT_EQ(w.console.screen().CursorRow(), 1);
}

TEST(CallerClearScreen, WithoutColourSendsALoneFormFeed) {
  CallerWorld w(Line{true, false});
  for (int i = 0; i < 4; ++i) w.terminal.CallerWriteLine("");
  w.port.ClearSent();
  w.terminal.CallerClearScreen();
  EXPECT_EQ(w.port.Sent(), "\f");
  EXPECT_EQ(w.Pages().LineCounter(), 1);
}

TEST(SetCallerColour, BrightAndForegroundOnlyWithColour) {
  CallerWorld w;
  w.terminal.SetCallerColour(3);
  EXPECT_EQ(w.port.TakeSent(), kEsc + "[1m" + kEsc + "[33m");
  w.settings.ColourEnabled = false;
  w.terminal.SetCallerColour(3);
  EXPECT_EQ(w.port.Sent(), "");
}

TEST(CallerReadLine, TableOfTypedKeys) {
  struct Case {
    int maxLength;
    std::string typed;
    std::string line;
    std::string echo;
  } cases[] = {
      {1, "AB\r", "A", "A"},
      {3, "12\b3\r", "13", "12\b \b3"},
      {5, "\b\bx\r", "x", "x"},                 // backspace on an empty line echoes nothing
      {3, "\r", "", ""},
      {4, "a\tb\x1b\r", "a\tb\x1b", "a\tb\x1b"},  // other controls are ordinary characters
      {3, std::string("a\0b\r", 4), "ab", "ab"},  // a received NUL is ignored
      {2, "abc\b\bd\r", "d", "ab\b \b\b \bd"},
      {3, "12\x7f" "3\r", "13", "12\b \b3"},  // DEL, today's Backspace key, like Ctrl-H
      {3, "\x7f" "a\r", "a", "a"},
  };
  for (const Case& c : cases) {
    CallerWorld w;
    w.port.PushInput(c.typed);
    EXPECT_EQ(w.terminal.CallerReadLine(c.maxLength), c.line) << c.typed;
    EXPECT_EQ(w.port.Sent(), c.echo) << c.typed;
  }
}

TEST(CallerReadLine, EchoShowsOnTheLocalScreenAndTheCrIsNotEchoed) {
  CallerWorld w;
  w.port.PushInput("hi\r");
  w.terminal.CallerWrite("Name: ");
  EXPECT_EQ(w.terminal.CallerReadLine(10), "hi");
  EXPECT_EQ(w.Row(1), "Name: hi");
  EXPECT_EQ(w.console.screen().CursorRow(), 1);
  EXPECT_EQ(w.console.screen().CursorCol(), 9);
}

TEST(CallerReadLine, CallerWhoEchoesGetsTheCursorBackAtTheAnswersEnd) {
  // The caller's program has shown the keys and gone to the next line:
  // the door echoes nothing and puts the cursor up at the column right
  // after the answer, where its own echo would have left it.
  struct Case {
    std::string prompt;
    std::string typed;
    std::string sent;  // after the prompt
  } cases[] = {
      {"Name: ", "hi\r", "\x1b[A\r\x1b[8C"},  // the cursor was at column 9
      {"Choose > ", "\r", "\x1b[A\r\x1b[9C"},
      {"", "\r", "\x1b[A\r"},  // at column 1 already
      {"", "ab\b\r", "\x1b[A\r\x1b[1C"},  // its rub-out is its own too
  };
  for (const Case& c : cases) {
    CallerWorld w;
    w.port.Far().SetEchoes(true);
    w.terminal.CallerWrite(c.prompt);
    w.port.PushInput(c.typed);
    w.terminal.CallerReadLine(10);
    EXPECT_EQ(w.port.Sent(), c.prompt + c.sent) << c.prompt << c.typed;
  }
}

TEST(CallerReadLine, SysopAnswersFromTheLocalKeyboard) {
  CallerWorld w;
  w.console.keyboard().PushText("42\r");
  EXPECT_EQ(w.terminal.CallerReadLine(5), "42");
  EXPECT_EQ(w.port.Sent(), "42");  // the caller sees the sysop's answer
}

TEST(CallerReadLine, LocalKeyWinsOverARemoteCharacterOfTheSamePass) {
  CallerWorld w;
  w.port.PushInput("r");
  w.console.keyboard().PushText("l\r");
  EXPECT_EQ(w.terminal.CallerReadLine(5), "l");
  EXPECT_EQ(w.port.Sent(), "l");
}

TEST(CallerReadLine, LocalExtendedKeyChangesNothing) {
  CallerWorld w;
  w.console.keyboard().Push({0, 59});  // F1
  w.console.keyboard().Push({0, 72});  // up arrow
  w.console.keyboard().PushText("x\r");
  EXPECT_EQ(w.terminal.CallerReadLine(5), "x");
  EXPECT_EQ(w.port.Sent(), "x");
}

TEST(CallerReadLine, CharacterWithALineErrorIsLost) {
  CallerWorld w;
  w.port.Far().PushErroredByte('q', status::kParityError);
  w.port.PushInput("w\r");
  EXPECT_EQ(w.terminal.CallerReadLine(5), "w");
}

TEST(CallerReadLine, LocalModeReadsTheKeyboardOnly) {
  CallerWorld w(Line{false});
  w.console.keyboard().PushText("ok\r");
  EXPECT_EQ(w.terminal.CallerReadLine(5), "ok");
  EXPECT_EQ(w.port.Sent(), "");
  EXPECT_EQ(w.Row(1), "ok");
}

TEST(CallerReadLine, HangUpWhileWaitingEndsTheDoorWithCarrierLost) {
  CallerWorld w;
  int waits = 0;
  w.port.SetInputWaitHook([&waits](MemoryPort& p) {
    if (++waits == 3) p.Far().DropCarrier();
  });
  EXPECT_EQ(ExitCodeOf([&] { w.terminal.CallerReadLine(5); }), 0);
  EXPECT_EQ(w.Row(1), "Carrier Lost");
  EXPECT_EQ(w.port.Sent(), "");  // the caller is not told
}

TEST(CallerReadLine, CarrierIsTestedWhenACharacterArrives) {
  CallerWorld w;
  w.port.PushInput("a");
  w.port.Far().DropCarrier();
  EXPECT_EQ(ExitCodeOf([&] { w.terminal.CallerReadLine(5); }), 0);
  EXPECT_EQ(w.port.Sent(), "");  // nothing was echoed
}

TEST(PressEnterToContinue, ColourPromptBytes) {
  CallerWorld w;
  w.port.PushInput("\r");
  w.terminal.PressEnterToContinue();
  EXPECT_EQ(w.port.Sent(), kEsc + "[1m" + kEsc + "[40m" + kEsc + "[31m" + "Press" + kEsc +
                               "[35m" + " [" + kEsc + "[37m" + "ENTER" + kEsc + "[35m" + "]" +
                               kEsc + "[31m" + " To Continue...");
  EXPECT_EQ(w.Row(1), "Press [ENTER] To Continue...");
}

TEST(PressEnterToContinue, PlainPromptAnyOneCharacterAndEnterThenDiscardsInput) {
  CallerWorld w(Line{true, false});
  w.port.PushInput("zq\rleft over");
  w.terminal.PressEnterToContinue();
  EXPECT_EQ(w.port.Sent(), "Press [ENTER] To Continue...z");
  EXPECT_EQ(w.port.InputCount(), 0u);
}

TEST(LocalAbortRequested, EscapeAndCtrlCAbortEveryKeyIsConsumed) {
  struct Case {
    KeyWord key;
    bool abort;
  } cases[] = {{{27, 1}, true}, {{3, 46}, true}, {{'a', 30}, false}, {{0, 59}, false}};
  for (const Case& c : cases) {
    CallerWorld w;
    w.console.keyboard().Push(c.key);
    EXPECT_EQ(w.terminal.LocalAbortRequested(), c.abort) << int(c.key.Ch);
    EXPECT_FALSE(w.console.keyboard().Pressed());
  }
  CallerWorld idle;
  EXPECT_FALSE(idle.terminal.LocalAbortRequested());
}

TEST(PollAnyKey, TheCallersLineIsNotReadInLocalMode) {
  CallerWorld local(Line{false});
  local.port.PushInput("x");
  uint8_t c = 0;
  EXPECT_FALSE(local.terminal.PollAnyKey(c));
  CallerWorld w;
  EXPECT_FALSE(w.terminal.PollAnyKey(c));
  w.port.PushInput("x");
  EXPECT_TRUE(w.terminal.PollAnyKey(c));
  EXPECT_EQ(c, 'x');
}

TEST(EndIfCarrierLost, FollowsThePortAndNeverEndsALocalSession) {
  CallerWorld w;
  EXPECT_EQ(ExitCodeOf([&] { w.terminal.EndIfCarrierLost(); }), -1);
  EXPECT_EQ(ExitCodeOf([&] { w.terminal.EndIfCarrierLost(true); }), 0);  // the sender saw it go
  w.port.Far().DropCarrier();
  EXPECT_EQ(ExitCodeOf([&] { w.terminal.EndIfCarrierLost(); }), 0);
  EXPECT_EQ(w.Row(1), "Carrier Lost");
  CallerWorld local(Line{false});
  local.port.Far().DropCarrier();
  EXPECT_EQ(ExitCodeOf([&] { local.terminal.EndIfCarrierLost(); }), -1);
}

TEST(CallerWriteRun, TheRunToEachSideThenOneDrain) {
  CallerWorld w;
  w.terminal.CallerWriteRun("Q line\r\n");
  EXPECT_EQ(w.port.Sent(), "Q line\r\n");
  EXPECT_EQ(w.port.Far().DrainCalls(), 1);
  EXPECT_EQ(w.Row(1), "Q line");
  w.terminal.CallerWriteRun("");
  EXPECT_EQ(w.port.Far().DrainCalls(), 1);
}

TEST(WaitForKey, ReturnsTheNextKeyOfEitherSide) {
  CallerWorld w;
  w.console.keyboard().Push({0, 60});
  w.port.PushInput("k");
  EXPECT_EQ(w.terminal.WaitForKey(), 'k');
  w.console.keyboard().PushText("s");
  EXPECT_EQ(w.terminal.WaitForKey(), 's');
  uint8_t c = 0;
  EXPECT_FALSE(w.terminal.PollAnyKey(c));
  w.port.PushInput("p");
  EXPECT_TRUE(w.terminal.PollAnyKey(c));
  EXPECT_EQ(c, 'p');
}

TEST(Time, MinutesAreWholeSecondsRoundedFirst) {
  struct Case {
    int64_t elapsedMs;
    int16_t minutes;
  } cases[] = {{0, 0}, {59499, 0}, {59500, 1}, {119400, 1}, {119500, 2}, {3600000, 60}};
  for (const Case& c : cases) {
    CallerWorld w;
    w.settings.TimeLimitMinutes = 100;
    w.clock.Advance(12345);  // the session starts later than the program
    w.terminal.StartSessionClock();
    w.clock.Advance(c.elapsedMs);
    EXPECT_EQ(w.terminal.MinutesLeft(), 100 - c.minutes) << c.elapsedMs;
  }
}

TEST(Time, MinutesLeftMayBeNegative) {
  CallerWorld w;
  w.settings.TimeLimitMinutes = 2;
  w.terminal.StartSessionClock();
  w.clock.Advance(3 * 60000);
  EXPECT_EQ(w.terminal.MinutesLeft(), -1);
}

TEST(Time, CheckTimeLimitEndsWhenFewerThanTwoMinutesRemain) {
  CallerWorld w;
  w.settings.TimeLimitMinutes = 30;
  w.terminal.StartSessionClock();
  w.clock.Advance(28 * 60000 + 59000);
  EXPECT_NO_THROW(w.terminal.CheckTimeLimit());
  EXPECT_EQ(w.port.Sent(), "");
  w.clock.Advance(1000);  // 29 minutes used
  w.port.PushInput("\r");
  EXPECT_EQ(ExitCodeOf([&] { w.terminal.CheckTimeLimit(); }), 0);
  std::string sent = w.port.Sent();
  std::string expectedStart = kEsc + "[1m" + kEsc + "[40m\f" + kEsc + "[2J" + kEsc + "[1m" +
                              kEsc + "[37m" +
                              "Your time limit for this session has expired. \r\n"
                              "Returning to BBS ... \r\n\r\n";
  EXPECT_EQ(sent.substr(0, expectedStart.size()), expectedStart);
  EXPECT_NE(sent.find("To Continue..."), std::string::npos);
}

TEST(Time, OneMinuteLimitEndsAtTheFirstCheck) {
  CallerWorld w(Line{false});
  w.settings.TimeLimitMinutes = 1;
  w.terminal.StartSessionClock();
  w.console.keyboard().PushText("\r");
  EXPECT_EQ(ExitCodeOf([&] { w.terminal.CheckTimeLimit(); }), 0);
  EXPECT_EQ(w.Row(1), "Your time limit for this session has expired.");
}

// --- a node is never held ---

TEST(WaitLimits, UsedUpTimeEndsAWaitWithTheExpiryLinesAndNoPrompt) {
  CallerWorld w(Line{true, false});
  w.settings.TimeLimitMinutes = 3;
  w.settings.TimeWarnings = false;  // the warnings on the way have tests of their own
  w.terminal.StartSessionClock();
  EXPECT_EQ(ExitCodeOf([&] { w.terminal.CallerReadLine(5); }), 0);
  // Minutes are whole seconds rounded: the third minute is used at 179.5 s.
  EXPECT_GE(w.clock.NowMs(), 179500);
  EXPECT_LT(w.clock.NowMs(), 181000);
  EXPECT_EQ(w.port.Sent(),
            "\f"
            "Your time limit for this session has expired. \r\n"
            "Returning to BBS ... \r\n\r\n");
}

TEST(WaitLimits, TheExpiryPromptIsNotWaitedOnPastTheTime) {
  CallerWorld w(Line{true, false});
  w.settings.TimeLimitMinutes = 1;
  w.terminal.StartSessionClock();
  EXPECT_EQ(ExitCodeOf([&] { w.terminal.CheckTimeLimit(); }), 0);
  EXPECT_LT(w.clock.NowMs(), 61000);
  std::string sent = w.port.Sent();
  EXPECT_EQ(sent.find("expired"), sent.rfind("expired"));  // shown once
}

TEST(WaitLimits, IdleLimitRingsAMinuteBeforeAndEndsTheSession) {
  CallerWorld w(Line{true, false});
  w.settings.IdleLimitMinutes = 3;
  w.terminal.StartSessionClock();
  int64_t bellAt = -1;
  w.port.SetInputWaitHook([&](MemoryPort& p) {
    if (bellAt < 0 && p.Sent().find('\a') != std::string::npos) bellAt = w.clock.NowMs();
  });
  EXPECT_EQ(ExitCodeOf([&] { w.terminal.CallerReadLine(5); }), 0);
  EXPECT_GE(bellAt, 120000);
  EXPECT_LT(bellAt, 121000);
  EXPECT_GE(w.clock.NowMs(), 180000);
  EXPECT_LT(w.clock.NowMs(), 181000);
  EXPECT_EQ(w.port.Sent(), "\a\r\nIdle time limit reached, returning to BBS ... \r\n");
}

TEST(WaitLimits, EveryKeyStartsTheIdleWaitAgain) {
  CallerWorld w(Line{true, false});
  w.settings.IdleLimitMinutes = 1;
  w.terminal.StartSessionClock();
  int64_t last = 0;
  const std::string keys = "abc\r";
  size_t next = 0;
  w.port.SetInputWaitHook([&](MemoryPort& p) {
    if (w.clock.NowMs() - last >= 50000 && next < keys.size()) {
      p.Far().PushByte(static_cast<uint8_t>(keys[next++]));
      last = w.clock.NowMs();
    }
  });
  EXPECT_EQ(w.terminal.CallerReadLine(5), "abc");
  EXPECT_GE(w.clock.NowMs(), 200000);
  EXPECT_EQ(w.port.Sent(), "abc");  // no bell for a limit under two minutes
}

TEST(WaitLimits, NoIdleLimitByDefault) {
  CallerWorld w(Line{true, false});
  w.terminal.StartSessionClock();
  w.port.SetInputWaitHook([&](MemoryPort& p) {
    if (w.clock.NowMs() >= 30 * 60000) p.PushInput("\r");
  });
  EXPECT_EQ(w.terminal.CallerReadLine(5), "");
  EXPECT_EQ(w.port.Sent(), "");
}

// A caller whose line takes nothing (a client that stopped reading, a
// terminal held with Ctrl-S) is let go within the limits: the idle limit
// or five minutes, the time limit, or the sysop's ESC; a line that starts
// carrying again is waited for.
TEST(WaitLimits, OutputTheLineDoesNotTakeEndsTheSession) {
  struct Case {
    const char* what;
    int32_t idleMinutes, timeMinutes;
    int escapes;            // ESC pressed on the sysop's keyboard
    int64_t resumeAfterMs;  // the line carries again (0: never)
    int exitCode;           // -1: the write returns
    int64_t fromMs, toMs;   // when the wait ends, on the fake clock
  } cases[] = {
      {"five minutes without a limit", 0, 1440, 0, 0, 0, 300000, 312000},
      {"the idle limit", 1, 1440, 0, 0, 0, 60000, 72000},
      {"the time limit", 0, 3, 0, 0, 0, 179500, 181000},
      // The first ESC cuts the queue's wait short, the second ends the session.
      {"the sysop's second ESC", 0, 1440, 2, 0, 0, 1000, 2000},
      {"a line that carries again", 1, 1440, 0, 40000, -1, 40000, 41000},
  };
  for (const Case& c : cases) {
    CallerWorld w(Line{true, false, 2400});
    w.settings.IdleLimitMinutes = c.idleMinutes;
    w.settings.TimeLimitMinutes = c.timeMinutes;
    w.terminal.StartSessionClock();
    if (c.timeMinutes == 3) w.clock.Advance(170000);
    const int64_t start = w.clock.NowMs();
    for (int i = 0; i < c.escapes; ++i) w.console.keyboard().Push({27, 1});
    if (c.resumeAfterMs > 0)
      w.port.Far().StallUntil(start + c.resumeAfterMs);
    else
      w.port.Far().SetStalled(true);
    const int code = ExitCodeOf([&] { w.terminal.CallerWrite("held"); });
    EXPECT_EQ(code, c.exitCode) << c.what;
    const int64_t waited = w.clock.NowMs() - (c.timeMinutes == 3 ? 0 : start);
    EXPECT_GE(waited, c.fromMs) << c.what;
    EXPECT_LE(waited, c.toMs) << c.what;
    bool told = false;
    for (int r = 1; r <= 25; ++r) told = told || w.Row(r).find("Caller not reading") != std::string::npos;
    EXPECT_EQ(told, code == 0) << c.what;
  }
}

// Keys do not stop the clock: a caller who keeps typing at a prompt whose
// line is full is let go when the time is used up, or when the idle limit
// has passed with no key that changed the answer.
TEST(WaitLimits, ATypingFloodIsTimedOut) {
  struct Case {
    int32_t idleMinutes, timeMinutes;
    int64_t fromMs, toMs;
    const char* farewell;
  } cases[] = {
      {0, 3, 179500, 181000, "Your time limit for this session has expired. "},
      {1, 1440, 60000, 61000, "Idle time limit reached, returning to BBS ... "},
  };
  for (const Case& c : cases) {
    CallerWorld w(Line{true, false});
    w.settings.IdleLimitMinutes = c.idleMinutes;
    w.settings.TimeLimitMinutes = c.timeMinutes;
    w.terminal.StartSessionClock();
    w.port.SetInputWaitHook([&](MemoryPort& p) {
      p.PushInput("x");
      w.clock.Advance(8);  // about 125 keys a second
    });
    EXPECT_EQ(ExitCodeOf([&] { w.terminal.CallerReadLine(3); }), 0) << c.farewell;
    EXPECT_GE(w.clock.NowMs(), c.fromMs) << c.farewell;
    EXPECT_LE(w.clock.NowMs(), c.toMs) << c.farewell;
    EXPECT_NE(w.port.Sent().find(c.farewell), std::string::npos) << c.farewell;
    EXPECT_EQ(w.port.Sent().substr(0, 3), "xxx");  // the line kept its three keys
  }
}

TEST(CallerWrite, OutputToAGoneCallerEndsTheSession) {
  CallerWorld w;
  w.terminal.CallerWrite("one");
  w.port.Far().DropCarrier();
  EXPECT_EQ(ExitCodeOf([&] { w.terminal.CallerWrite("two"); }), 0);
  EXPECT_NE(w.Row(1).find("Carrier Lost"), std::string::npos) << w.Row(1);
}

}  // namespace
}  // namespace leaf::test
