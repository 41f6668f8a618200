// The caller's character set: the bytes each set sends for what the door
// writes, keys back from UTF-8, the AUTO probe, and the caller terminal
// using them (downloads and the CP437 default untouched).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caller/caller_charset.h"
#include "caller_world.h"

namespace leaf {
namespace {

using CS = CharacterSet;

struct EncodeCase {
  const char* what;
  CS set;
  bool ansi;
  std::vector<std::string> pieces;  // written one after the other
  std::string want;
};

const std::string kHome = "\x1b[2J\x1b[H";

// Each case starts with the cursor known at row 1, column 1 (as after a
// clear screen).
const EncodeCase kEncodeCases[] = {
    // Without ANSI: sequences go, text stays, whatever the split.
    {"plain: colour left out", CS::kCp437, false, {"A\x1b[1;33mB"}, "AB"},
    {"plain: a sequence split over writes", CS::kCp437, false, {"A\x1b", "[1;", "33", "mB"}, "AB"},
    {"plain: music swallowed to Ctrl-C", CS::kCp437, false, {"a\x1b[MT120 L4 C\x03" "b"}, "ab"},
    {"plain: ESC and a character leaves the character", CS::kCp437, false, {"\x1bXY"}, "XY"},
    {"plain: an unknown final is text", CS::kCp437, false, {"\x1b[5Z"}, "Z"},
    {"plain: a quoted string goes with its sequence", CS::kCp437, false, {"\x1b[0;\"dir\";13pok"}, "ok"},
    {"plain: a control ends a sequence and stays", CS::kCp437, false, {"\x1b[1\r\n"}, "\r\n"},
    {"plain CP437: high characters unchanged", CS::kCp437, false, {"\xcd\xb0\x0c"}, "\xcd\xb0\x0c"},
    {"plain UTF-8: translated, form feed kept", CS::kUtf8, false, {"\x1b[1m\xb0\x0c"}, "\xe2\x96\x91\x0c"},
    // UTF-8: the glyph table, controls kept.
    {"utf8: line drawing", CS::kUtf8, true, {"\xc9\xcd\xbb"}, "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97"},
    {"utf8: accents and shades", CS::kUtf8, true, {"\x82\xb1\xdb"}, "\xc3\xa9\xe2\x96\x92\xe2\x96\x88"},
    {"utf8: control codes with glyphs", CS::kUtf8, true, {"\x01\x0e\x7f"}, "\xe2\x98\xba\xe2\x99\xab\xe2\x8c\x82"},
    {"utf8: NUL is a blank", CS::kUtf8, true, {std::string("a\0b", 3)}, "a b"},
    {"utf8: CR LF BEL kept", CS::kUtf8, true, {"a\r\n\a"}, "a\r\n\a"},
    {"utf8: a character split over writes", CS::kUtf8, true, {"\xcd", "\xcd"},
     "\xe2\x95\x90\xe2\x95\x90"},
    // What a VT needs to show the same screen.
    {"vt: a clear homes", CS::kUtf8, true, {"ab\x1b[2J"}, "ab" + kHome},
    {"vt: a form feed clears", CS::kUtf8, true, {"ab\x0c"}, "ab" + kHome},
    {"vt: the door's clear", CS::kUtf8, true, {"\x1b[1m\x1b[40m\x0c\x1b[2J"},
     "\x1b[1m\x1b[40m" + kHome + kHome},
    {"vt: column 80 wraps at once", CS::kUtf8, true, {std::string(80, 'x') + "\r\ny"},
     std::string(80, 'x') + "\r\n\r\ny"},
    {"vt: backspace rubs out", CS::kUtf8, true, {"ab\b"}, "ab\b \b"},
    {"vt: backspace in column 1 does nothing", CS::kUtf8, true, {"\b"}, ""},
    {"vt: a tab beyond column 70 does nothing", CS::kUtf8, true, {"\x1b[1;71H\t"}, "\x1b[1;71H"},
    {"vt: a tab before it moves", CS::kUtf8, true, {"ab\tc"}, "ab\tc"},
    {"vt: right stops at column 79", CS::kUtf8, true, {"\x1b[1;75H\x1b[10C"}, "\x1b[1;75H\x1b[4C"},
    {"vt: right at column 79 stays", CS::kUtf8, true, {"\x1b[1;79H\x1b[C"}, "\x1b[1;79H"},
    {"vt: right from column 80 goes back to 79", CS::kUtf8, true, {"\x1b[1;80H\x1b[Cx"},
     "\x1b[1;80H\x1b[1Dx"},
    {"vt: up from row n goes to row 24", CS::kUtf8, true, {"\x1b[3;7H\x1b[3A"}, "\x1b[3;7H\x1b[24;7H"},
    {"vt: up", CS::kUtf8, true, {"\x1b[5;7H\x1b[2A"}, "\x1b[5;7H\x1b[3;7H"},
    {"vt: down past row 24 goes to row 1", CS::kUtf8, true, {"\x1b[24;7H\x1b[B"}, "\x1b[24;7H\x1b[1;7H"},
    {"vt: a target outside is ignored", CS::kUtf8, true, {"\x1b[30;90Hx"}, "x"},
    {"vt: save and restore", CS::kUtf8, true, {"\x1b[3;4H\x1b[s\x1b[9;9H\x1b[u"},
     "\x1b[3;4H\x1b[9;9H\x1b[3;4H"},
    {"vt: restore without a save", CS::kUtf8, true, {"\x1b[u"}, ""},
    {"vt: music left out", CS::kUtf8, true, {"a\x1b[MT120\x03" "b"}, "ab"},
    {"vt: L and M without a parameter do nothing", CS::kUtf8, true, {"\x1b[L\x1b[0M"}, ""},
    {"vt: L keeps the column", CS::kUtf8, true, {"\x1b[2;5H\x1b[2L"}, "\x1b[2;5H\x1b[2L\x1b[2;5H"},
    {"vt: 1K stops before the cursor", CS::kUtf8, true, {"\x1b[2;4H\x1b[1K"}, "\x1b[2;4H\r   "},
    {"vt: sequences the screen ignores", CS::kUtf8, true, {"\x1b[P\x1b[3@\x1b[6n\x1b[?25l\x1b[0;\"x\"p"}, ""},
    {"vt: a text-mode switch clears", CS::kUtf8, true, {"\x1b[=3h"}, kHome},
    {"vt: colours kept", CS::kUtf8, true, {"\x1b[1;33;44m"}, "\x1b[1;33;44m"},
    {"vt: a reset without a parameter", CS::kUtf8, true, {"\x1b[m"}, "\x1b[0m"},
    {"vt: 4 is blue, 24 red, 2 not bright", CS::kUtf8, true, {"\x1b[4;24;2m"}, "\x1b[34;31;22m"},
    {"vt: colours it does not know are left out", CS::kUtf8, true, {"\x1b[38;5;208m"}, "\x1b[5m"},
    {"vt: ESC and a character", CS::kUtf8, true, {"\x1b" "c"}, "c"},
    // ASCII: the nearest plain character.
    {"ascii: box", CS::kAscii, true, {"\xc9\xcd\xbb\xba\xc8\xbc\xc4\xb3\xc5"}, "+=+|++-|+"},
    {"ascii: blocks and shades", CS::kAscii, true, {"\xb0\xb1\xb2\xdb\xdc\xdf"}, "######"},
    {"ascii: accents", CS::kAscii, true, {"\x82\x85\x87\x94\x81\xa4\x8e"}, "eacounA"},
    {"ascii: colour kept", CS::kAscii, true, {"\x1b[1;31m\xcd"}, "\x1b[1;31m="},
};

class Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, SendsWhatTheCallerNeeds) {
  const EncodeCase& c = GetParam();
  CallerCharset charset;
  charset.SetCursor(1, 1);
  std::string out;
  for (const std::string& piece : c.pieces) charset.Encode(piece, c.set, c.ansi, out);
  EXPECT_EQ(out, c.want) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, Encode, ::testing::ValuesIn(kEncodeCases));

TEST(Encode, EveryCutBetweenTwoWritesGivesWhatTheWholeGives) {
  for (const EncodeCase& c : kEncodeCases) {
    std::string text;
    for (const std::string& piece : c.pieces) text += piece;
    for (size_t cut = 1; cut < text.size(); ++cut) {
      CallerCharset charset;
      charset.SetCursor(1, 1);
      std::string out;
      charset.Encode(text.substr(0, cut), c.set, c.ansi, out);
      charset.Encode(text.substr(cut), c.set, c.ansi, out);
      EXPECT_EQ(out, c.want) << c.what << ", cut at " << cut;
    }
  }
}

TEST(Encode, AsciiSendsOnlySevenBitBytesForEveryCharacter) {
  for (bool ansi : {true, false}) {
    CallerCharset charset;
    std::string in;
    for (int i = 0; i < 256; ++i)
      if (i != 27) in.push_back(static_cast<char>(i));
    std::string out;
    charset.Encode(in, CS::kAscii, ansi, out);
    for (unsigned char c : out) EXPECT_LT(c, 128) << int(c);
  }
}

TEST(Encode, Utf8GivesEveryCodePointItsGlyph) {
  for (int i = 128; i < 256; ++i) {
    CallerCharset charset;
    std::string out;
    charset.Encode(std::string(1, static_cast<char>(i)), CS::kUtf8, true, out);
    EXPECT_EQ(out, Cp437ToUtf8(static_cast<uint8_t>(i))) << i;
  }
}

TEST(Encode, AnUnknownCursorIsNotGuessed) {
  // Before the first clear nothing is known: moves go as they are and no
  // wrap is added.
  CallerCharset charset;
  std::string out;
  charset.Encode(std::string(90, 'x') + "\x1b[3C\b", CS::kUtf8, true, out);
  EXPECT_EQ(out, std::string(90, 'x') + "\x1b[3C\b");
}

TEST(CharacterSetNames, AreTheFourSets) {
  EXPECT_EQ(CharacterSetNamed("cp437"), CS::kCp437);
  EXPECT_EQ(CharacterSetNamed("utf8"), CS::kUtf8);
  EXPECT_EQ(CharacterSetNamed("ascii"), CS::kAscii);
  EXPECT_EQ(CharacterSetNamed("auto"), CS::kAuto);
  EXPECT_EQ(CharacterSetNamed(""), std::nullopt);
  EXPECT_EQ(CharacterSetNamed("foo"), std::nullopt);
}

// ---------------------------------------------------------------- keys

std::string Keys(CallerKeyDecoder& d, std::string_view bytes, CS set = CS::kUtf8) {
  std::string keys;
  for (unsigned char b : bytes) {
    uint8_t k = 0;
    if (d.Feed(b, set, k)) keys.push_back(static_cast<char>(k));
  }
  return keys;
}

TEST(KeyDecoder, TakesUtf8BackToCp437) {
  CallerKeyDecoder d;
  EXPECT_EQ(Keys(d, "1\r"), "1\r");
  EXPECT_EQ(Keys(d, "\xc3\xa9"), "\x82");          // é
  EXPECT_EQ(Keys(d, "\xe2\x95"), "");              // split over reads
  EXPECT_EQ(Keys(d, "\x90"), "\xcd");              // ═
  EXPECT_EQ(Keys(d, "\xe2\x99\xaa" "a"), "a");     // a note is not CR
  EXPECT_EQ(Keys(d, "\xe4\xb8\xad" "b"), "b");     // no CP437 form
  EXPECT_EQ(Keys(d, "\xc3" "c\x80" "d\xff" "e"), "cde");  // broken
}

TEST(KeyDecoder, OtherSetsPassBytes) {
  CallerKeyDecoder d;
  EXPECT_EQ(Keys(d, "\xc3\xa9", CS::kCp437), "\xc3\xa9");
  EXPECT_EQ(Keys(d, "\x82", CS::kAscii), "\x82");
}

TEST(KeyDecoder, DropsALateCursorReportWhenAsked) {
  CallerKeyDecoder d;
  EXPECT_EQ(Keys(d, "\x1b[3;7R"), "\x1b[3;7R");
  d.SwallowCursorReports(true);
  EXPECT_EQ(Keys(d, "1\x1b[12;34R2"), "12");
  EXPECT_EQ(Keys(d, "\x1b[1x"), "x");
  EXPECT_EQ(Keys(d, "\x1b\x1b[1;1Rq"), "q");
}

TEST(CursorReport, ParsesSplitReports) {
  CursorReportParser p;
  int row = 0, col = 0;
  int got = 0;
  for (unsigned char b : std::string("x\x1b[12;34R\x1b[;R\x1b[5;6R")) {
    if (p.Feed(b, row, col)) {
      ++got;
      if (got == 1) {
        EXPECT_EQ(std::make_pair(row, col), std::make_pair(12, 34));
      }
    }
  }
  EXPECT_EQ(got, 2);
  EXPECT_EQ(std::make_pair(row, col), std::make_pair(5, 6));
}

// ---------------------------------------------------------------- probe

struct ProbeCase {
  const char* what;
  std::string answer;  // what the terminal sends back to the probe
  CS set;
  bool answered;
};

const ProbeCase kProbeCases[] = {
    {"UTF-8 moves one column", "\x1b[5;10R\x1b[5;11R", CS::kUtf8, true},
    {"a wide rule moves two", "\x1b[5;10R\x1b[5;12R", CS::kUtf8, true},
    {"CP437 moves three", "\x1b[5;10R\x1b[5;13R", CS::kCp437, true},
    {"typing around the answers is dropped", "x\x1b[5;10Ry\x1b[5;11R", CS::kUtf8, true},
    {"no answer", "", CS::kCp437, false},
    {"one answer only", "\x1b[5;10R", CS::kCp437, false},
};

class Probe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, TellsTheSetFromTheCursor) {
  const ProbeCase& c = GetParam();
  FakeClock clock;
  MemoryPort port(&clock, 38400);
  bool answered = false;
  port.SetInputWaitHook([&](MemoryPort& p) {
    if (!answered && p.Sent().find("\x1b[6n") != std::string::npos) {
      answered = true;
      p.PushInput(c.answer);
    }
  });
  int64_t start = clock.NowMs();
  ProbeResult r = ProbeCharacterSet(port, clock, 1500);
  EXPECT_EQ(r.Set, c.set) << c.what;
  EXPECT_EQ(r.Answered, c.answered) << c.what;
  const std::string sent = port.Sent();
  EXPECT_EQ(sent.rfind("\x1b[s\x1b[6n\xe2\x95\x90\x1b[6n\x1b[u\x1b[K", 0), 0u) << c.what;
  if (c.answered) {
    EXPECT_EQ(std::make_pair(r.Row, r.Col), std::make_pair(5, 10));
    EXPECT_NE(sent.find("\x1b[5;10H\x1b[K"), std::string::npos);
    EXPECT_LT(clock.NowMs() - start, 1500);
  } else {
    EXPECT_GE(clock.NowMs() - start, 1500);
    EXPECT_LT(clock.NowMs() - start, 1700);
  }
  EXPECT_EQ(port.InputCount(), 0u);  // the answers are consumed
}

INSTANTIATE_TEST_SUITE_P(Cases, Probe, ::testing::ValuesIn(kProbeCases));

// ---------------------------------------------------------------- terminal

// The caller world with the caller's character set chosen.
struct World : test::CallerWorld {
  explicit World(CS set, bool colour = true) : CallerWorld(test::Line{true, colour}) {
    settings.CallerCharacterSet = set;
  }
};

TEST(CallerTerminalCharset, Cp437WithColourIsByteExact) {
  World w(CS::kCp437);
  w.terminal.CallerClearScreen();
  w.terminal.CallerWriteLine("\xcd\xcd\x1b[M\x0c");
  w.terminal.CallerWriteRun("\xb0");
  EXPECT_EQ(w.port.Sent(), "\x1b[1m\x1b[40m\x0c\x1b[2J\xcd\xcd\x1b[M\x0c\r\n\xb0");
}

TEST(CallerTerminalCharset, Utf8ClearsHomeAndTranslatesAllOutput) {
  World w(CS::kUtf8);
  w.terminal.CallerClearScreen();
  w.terminal.CallerWriteLine("\xcd");
  w.terminal.CallerWriteRun("\xb0");
  EXPECT_EQ(w.port.Sent(), "\x1b[1m\x1b[40m" + kHome + kHome + "\xe2\x95\x90\r\n\xe2\x96\x91");
  // The local screen is as it always was.
  EXPECT_EQ(w.console.screen().At(1, 1).Ch, 0xcd);
  EXPECT_EQ(w.console.screen().At(2, 1).Ch, 0xb0);
}

TEST(CallerTerminalCharset, Utf8KeysAreReadAndEchoedAsCp437) {
  World w(CS::kUtf8);
  w.port.PushInput("\xc3\xa9\xc3");
  w.port.SetInputWaitHook([](MemoryPort& p) { p.PushInput("\xa1\r"); });
  EXPECT_EQ(w.terminal.CallerReadLine(5), "\x82\xa0");
  EXPECT_EQ(w.port.Sent(), "\xc3\xa9\xc3\xa1");
  EXPECT_EQ(w.console.screen().At(1, 1).Ch, 0x82);
}

TEST(CallerTerminalCharset, ACallerWithoutAnsiGetsNoEscape) {
  for (CS set : {CS::kCp437, CS::kUtf8, CS::kAscii}) {
    World w(set, false);
    w.terminal.CallerWrite("\x1b[1;33mHi");
    // The local screen shows the text as it is: colour applied.
    EXPECT_EQ(w.console.screen().At(1, 1).Attr, 0x0e);
    w.terminal.CallerWrite("\x1b[2J");
    // A sequence cut over runs is still left out.
    for (const char* piece : {"\x1b", "[", "m"}) w.terminal.CallerWriteRun(piece);
    w.terminal.CallerClearScreen();
    EXPECT_EQ(w.port.Sent(), "Hi\x0c");
  }
}

TEST(CallerTerminalCharset, AutoWithoutColourDoesNotProbe) {
  World w(CS::kAuto, false);
  w.terminal.StartCallerCharset();
  EXPECT_EQ(w.port.Sent(), "");
  w.terminal.CallerWrite("\xcd");
  EXPECT_EQ(w.port.Sent(), "\xcd");  // code page 437 as it is
}

TEST(CallerTerminalCharset, AutoProbesAndUsesTheAnswer) {
  World w(CS::kAuto);
  w.port.SetInputWaitHook([](MemoryPort& p) {
    if (p.InputCount() == 0 && p.Sent().find("\x1b[6n") != std::string::npos &&
        p.Sent().find("H\x1b[K") == std::string::npos)
      p.PushInput("\x1b[1;1R\x1b[1;2R");
  });
  w.terminal.StartCallerCharset();
  w.port.ClearSent();
  w.terminal.CallerWrite("\xcd");
  EXPECT_EQ(w.port.Sent(), "\xe2\x95\x90");
}

TEST(CallerTerminalCharset, AutoWithoutAnAnswerIsCp437AndALateAnswerIsNoKey) {
  World w(CS::kAuto);
  w.terminal.StartCallerCharset();
  w.port.PushInput("\x1b[1;1R\x1b[1;4R" "7\r");
  EXPECT_EQ(w.terminal.CallerReadLine(10), "7");
  w.port.ClearSent();
  w.terminal.CallerWrite("\xcd");
  EXPECT_EQ(w.port.Sent(), "\xcd");
}

TEST(CallerTerminalCharset, TheRawPortIsLeftForTransfers) {
  World w(CS::kUtf8);
  w.terminal.CallerWrite("\xcd");
  w.port.SendString("\xcd\x1b[2J");  // what a sender writes goes as it is
  EXPECT_EQ(w.port.Sent(), "\xe2\x95\x90\xcd\x1b[2J");
}

}  // namespace
}  // namespace leaf
