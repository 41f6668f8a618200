// The terminal side of the local console: key decoding, incremental
// painting, and LocalConsole without a terminal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "platform/console/console.h"
#include "platform/console/terminal_view.h"

namespace leaf {
namespace {

// Empties the keyboard into one string, so a comparison also catches surplus keys. A key with a
// character gives that character; one with Ch 0 gives its scan code in angle brackets, so {0, 72}
// reads "<72>".
std::string Keys(Keyboard& kb) {
  std::string s;
  while (kb.Pressed()) {
    KeyWord k = kb.Take();
    s += k.Ch ? std::string(1, static_cast<char>(k.Ch)) : "<" + std::to_string(k.Scan) + ">";
  }
  return s;
}

// Terminals send different bytes for the same key, so several spellings must give one scan code:
// ESC [ A and ESC O A are both 72. Modifier parameters are dropped, as in ESC [ 1;5A, which is 72
// as well.
TEST(KeyDecoder, SequencesBecomeExtendedKeys) {
  struct Row {
    const char* bytes;
    const char* keys;
  } rows[] = {
      {"\x1b[A\x1b[B\x1b[D\x1b[C", "<72><80><75><77>"},
      {"\x1bOA\x1bOB\x1bOD\x1bOC", "<72><80><75><77>"},
      {"\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~", "<71><79><71><79><71><79><71><79>"},
      {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~", "<73><81><82><83>"},
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", "<59><60><61><62>"},
      {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", "<59><60><61><62><63>"},
      {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", "<64><65><66><67><68>"},
      {"\x1b[[A\x1b[[E", "<59><63>"},
      {"\x1b[1;5A\x1b[1;2P", "<72><59>"},
      {"a\x1b[99~b\x1b[?1;2cc", "abc"},  // unknown sequences are not keys
      {"x\ry", "x\ry"},
  };
  for (const Row& r : rows) {
    KeyDecoder d;
    Keyboard kb;
    d.Feed(r.bytes, kb);
    EXPECT_FALSE(d.Pending()) << r.bytes;
    EXPECT_EQ(Keys(kb), r.keys) << r.bytes;
  }
}

TEST(KeyDecoder, SequenceSplitOverReads) {
  KeyDecoder d;
  Keyboard kb;
  d.Feed("\x1b", kb);
  EXPECT_TRUE(d.Pending());
  d.Feed("[", kb);
  // ESC [ 1 could still become 1~ (scan 71) or 15~ (scan 63), so no key may come out before the
  // closing tilde.
  d.Feed("1", kb);
  EXPECT_FALSE(kb.Pressed());
  d.Feed("5~", kb);
  EXPECT_EQ(Keys(kb), "<63>");
}

// Feed can't tell a lone ESC from the start of a sequence and holds it back; Flush is how the
// caller says that nothing more is coming. An unfinished ESC [ then comes out as two plain keys,
// while ESC x needs no Flush, as x can't continue a sequence.
TEST(KeyDecoder, LoneEscIsTheEscKeyWhenNothingFollows) {
  KeyDecoder d;
  Keyboard kb;
  d.Feed("\x1b", kb);
  EXPECT_FALSE(kb.Pressed());
  d.Flush(kb);
  KeyWord k = kb.Take();
  EXPECT_EQ(k.Ch, 27);
  EXPECT_EQ(k.Scan, 1);
  d.Feed("\x1b[", kb);
  d.Flush(kb);
  EXPECT_EQ(Keys(kb), "\x1b[");
  d.Feed("\x1bx", kb);  // ESC then a key (Alt held)
  EXPECT_EQ(Keys(kb), "\x1bx");
}

// The decoder turns UTF-8 into code page 437, so C3 A9 becomes 130 and E2 94 80 becomes 196. A
// character cut off by Flush is dropped, unlike an unfinished escape sequence, whose bytes are
// delivered as keys.
TEST(KeyDecoder, BackspaceEnterAndUtf8) {
  KeyDecoder d;
  Keyboard kb;
  d.Feed("\x7f\r", kb);
  KeyWord bs = kb.Take();
  EXPECT_EQ(bs.Ch, 8);
  EXPECT_EQ(kb.Take().Ch, 13);
  d.Feed("\xc3\xa9\xe2\x94", kb);  // é and half of a box character
  EXPECT_EQ(kb.Take().Ch, 130);
  EXPECT_TRUE(d.Pending());
  d.Feed("\x80", kb);
  EXPECT_EQ(kb.Take().Ch, 196);
  d.Feed("\xe2\x82\xac", kb);  // the euro sign has no code page 437 code
  EXPECT_FALSE(kb.Pressed());
  d.Feed("\xe2\x94", kb);
  d.Flush(kb);  // cut off: dropped
  EXPECT_FALSE(kb.Pressed());
  EXPECT_FALSE(d.Pending());
}

// The low four bits are the foreground, the next three the background, and the top bit is blink.
// The PC numbers blue 1 and red 4, SGR the other way round, so 0xc1 gives foreground 34,
// background 41 and blink 5. Foregrounds from 8 up use the bright codes: 14 is 93.
TEST(AttributeSgr, ColoursBrightAndBlink) {
  EXPECT_EQ(AttributeSgr(0x07), "\x1b[0;37;40m");
  EXPECT_EQ(AttributeSgr(0x1e), "\x1b[0;93;44m");
  EXPECT_EQ(AttributeSgr(0x70), "\x1b[0;30;47m");
  EXPECT_EQ(AttributeSgr(0xc1), "\x1b[0;34;41;5m");
  EXPECT_EQ(AttributeSgr(0x0f), "\x1b[0;97;40m");
}

TEST(ScreenPainter, FirstPaintDrawsAllThenOnlyChanges) {
  Screen s;
  ScreenPainter p;
  std::string out;
  p.Paint(s, out);
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  // The full screen has 80 x 25 = 2000 cells, each at least one byte.
  EXPECT_GT(out.size(), 2000u);
  out.clear();
  p.Paint(s, out);
  EXPECT_EQ(out, "");  // nothing changed, not even the cursor
  s.GotoXY(5, 3);
  s.SetAttribute(0x1e);
  s.Write("\xc9");
  p.Paint(s, out);
  EXPECT_EQ(out, "\x1b[3;5H\x1b[0;93;44m\xe2\x95\x94");  // cursor already right after the cell
  out.clear();
  s.Write("\xcd\xcd");
  p.Paint(s, out);
  // The painter remembers where the terminal's cursor is and which colour is set, so two more
  // cells in the same colour need neither a move nor an SGR sequence.
  EXPECT_EQ(out, "\xe2\x95\x90\xe2\x95\x90");
}

TEST(ScreenPainter, ScrollMovesTheTerminalRows) {
  Screen s;
  ScreenPainter p;
  std::string out;
  // Twenty-four line breaks bring the cursor to row 25 without scrolling, so the line break after
  // "end" causes the one scroll under test.
  for (int i = 0; i < 24; ++i) s.Write("line\r\n");
  p.Paint(s, out);
  out.clear();
  s.Write("end\r\n");
  p.Paint(s, out);
  // One scroll inside the 25-row region, then only the new text and the
  // fresh bottom row are drawn.
  EXPECT_NE(out.find("\x1b[1;25r\x1b[25;1H\n\x1b[r"), std::string::npos);
  EXPECT_LT(out.size(), 400u);
}

// A tone changes no cell, yet the next paint must send a bell. A new text mode changes the width,
// so the painter clears the terminal and starts afresh.
TEST(ScreenPainter, BellAndModeSwitch) {
  Screen s;
  ScreenPainter p;
  std::string out;
  p.Paint(s, out);
  out.clear();
  s.Tone(500, 50);
  p.Paint(s, out);
  EXPECT_NE(out.find('\a'), std::string::npos);
  out.clear();
  s.SetTextMode(1);
  p.Paint(s, out);
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
}

TEST(LocalConsole, MemoryModeKeepsTheScreenAndReadsQueuedKeys) {
  LocalConsole c(LocalConsole::Mode::kMemory);
  EXPECT_FALSE(c.Visible());
  EXPECT_EQ(c.KeyFd(), -1);
  c.Write("abc");
  // After "abc" the cursor is in column 4, so two steps left give column 2; ten more stop at
  // column 1.
  c.CursorLeft(2);
  EXPECT_EQ(c.screen().CursorCol(), 2);
  c.CursorLeft(10);
  EXPECT_EQ(c.screen().CursorCol(), 1);
  c.screen().SetAttribute(0x47);
  c.SetTextColour(15);
  // Only the foreground bits change: 0x47 with colour 15 becomes 0x4f, keeping background 4.
  EXPECT_EQ(c.screen().Attribute(), 0x4f);
  c.ClearScreen();
  EXPECT_EQ(c.screen().At(1, 1), (Cell{' ', 0x4f}));
  EXPECT_EQ(c.ReadKeyNoEcho(), -1);
  c.keyboard().Push({'y', 0});
  c.keyboard().Push({0, 72});
  EXPECT_TRUE(c.PollKeys(0));
  EXPECT_EQ(c.ReadKeyNoEcho(), 'y');
  // An extended key takes two reads, first 0 and then the scan code. With the queue empty, a read
  // returns -1 and does not wait.
  EXPECT_EQ(c.ReadKeyNoEcho(), 0);
  EXPECT_EQ(c.ReadKeyNoEcho(), 72);
  EXPECT_EQ(c.ReadKeyNoEcho(), -1);
  c.Refresh();
}

TEST(LocalConsole, ReportLinesGoToTheScreenAndTheChosenStream) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    LocalConsole out(LocalConsole::Mode::kMemory);
    out.ReportLine("Carrier Lost");
    EXPECT_EQ(out.screen().RowText(1).substr(0, 12), "Carrier Lost");
    EXPECT_EQ(out.screen().CursorRow(), 2);
    LocalConsole err(LocalConsole::Mode::kMemoryStderr);
    err.ReportLine("Leafdoor Error : x");
    // Write reaches the screen only, so this text must be absent from the captured stderr.
    // ReportLine goes to both, ending its stream line with a bare line feed.
    err.Write("not a report");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Carrier Lost\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Leafdoor Error : x\n");
}

TEST(LocalConsole, TerminalModeWithoutATerminalFallsBackToMemory) {
  // Under ctest standard output is a pipe or a file.
  testing::internal::CaptureStdout();
  {
    LocalConsole c(LocalConsole::Mode::kTerminal);
    EXPECT_EQ(c.mode(), LocalConsole::Mode::kMemory);
    c.ReportLine("usage");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "usage\n");
}

TEST(StreamConsole, PlainBytesWithoutScreenControlWhenNotATerminal) {
  testing::internal::CaptureStdout();
  {
    StreamConsole c;
    c.ClearScreen();
    c.SetTextColour(15);
    c.Write("Leafbind v1.0");
    c.CursorLeft(3);
    // The cursor move before this is ignored, so "!" follows the text instead of overwriting it.
    // WriteLine ends with CR LF.
    c.WriteLine("!");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Leafbind v1.0!\r\n");
}

TEST(StreamConsole, KeysFromAPipeAreSingleBytesThenEndOfInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int saved = dup(STDIN_FILENO);
  dup2(fds[0], STDIN_FILENO);
  close(fds[0]);
  ASSERT_EQ(write(fds[1], "nY", 2), 2);
  // With the last write end closed, the third read meets end of input; left open, it would block.
  close(fds[1]);
  StreamConsole c;
  int a = c.ReadKeyNoEcho(), b = c.ReadKeyNoEcho(), end = c.ReadKeyNoEcho();
  // Standard input is put back before the checks, so later tests in this process don't inherit the
  // drained pipe.
  dup2(saved, STDIN_FILENO);
  close(saved);
  EXPECT_EQ(a, 'n');
  EXPECT_EQ(b, 'Y');
  EXPECT_EQ(end, -1);
}

}  // namespace
}  // namespace leaf
