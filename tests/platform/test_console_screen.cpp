// The in-memory text screen: teletype writes, wrap and scroll, blanking,
// line insertion and deletion, text modes, change tracking.
#include <gtest/gtest.h>

#include "platform/console/console.h"

namespace leaf {
namespace {

TEST(Screen, StartsBlankInLightGreyWithTheCursorHome) {
  Screen s;
  EXPECT_EQ(s.Columns(), 80);
  EXPECT_EQ(s.Rows(), 25);
  EXPECT_EQ(s.CursorRow(), 1);
  EXPECT_EQ(s.CursorCol(), 1);
  EXPECT_EQ(s.At(25, 80), (Cell{' ', 7}));
  EXPECT_EQ(s.Attribute(), 7);
}

TEST(Screen, OutsideCellsReadBlankAndWritesAreDropped) {
  Screen s;
  s.Put(0, 1, Cell{'x', 1});
  s.Put(26, 1, Cell{'x', 1});
  s.Put(1, 81, Cell{'x', 1});
  EXPECT_EQ(s.At(0, 0), (Cell{' ', 7}));
  EXPECT_EQ(s.At(26, 1), (Cell{' ', 7}));
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(s.RowText(r), std::string(80, ' '));
}

TEST(Screen, GotoOutsideTheScreenIsIgnored) {
  Screen s;
  s.GotoXY(10, 5);
  for (auto [c, r] : {std::pair{0, 5}, {81, 5}, {10, 0}, {10, 26}, {-1, -1}}) {
    s.GotoXY(c, r);
    EXPECT_EQ(s.CursorRow(), 5);
    EXPECT_EQ(s.CursorCol(), 10);
  }
}

TEST(Screen, CrLfMoveTheCursorOtherBytesAreGlyphs) {
  Screen s;
  s.Write(std::string("a\bb\x07\tc\r\nd", 9));
  EXPECT_EQ(s.At(1, 2).Ch, 8);
  EXPECT_EQ(s.At(1, 4).Ch, 7);
  EXPECT_EQ(s.At(1, 5).Ch, 9);
  EXPECT_EQ(s.At(2, 1).Ch, 'd');
  EXPECT_EQ(s.Changes().Tones.Sounded, 0);
}

TEST(Screen, WrapsAndScrollsWithTheCurrentAttribute) {
  Screen s;
  s.Write("first");
  s.SetAttribute(0x1f);
  s.GotoXY(80, 25);
  s.Write("AB");
  EXPECT_EQ(s.RowText(1), std::string(80, ' '));  // "first" scrolled off
  EXPECT_EQ(s.At(24, 80).Ch, 'A');
  EXPECT_EQ(s.At(25, 1), (Cell{'B', 0x1f}));
  EXPECT_EQ(s.At(25, 80), (Cell{' ', 0x1f}));  // the new row takes the attribute
  EXPECT_EQ(s.Changes().Scrolls, 1u);
}

// Rows that scroll away are kept only when asked for, in order, with their
// attributes; a clear screen forgets them.
TEST(Screen, KeepsScrolledRowsWhenAsked) {
  Screen s;
  s.Write("gone\r\n");
  for (int i = 0; i < 24; ++i) s.Write("\n");
  EXPECT_TRUE(s.ScrolledRows().empty());
  s.KeepScrolledRows(true);
  s.Write("top");
  s.GotoXY(1, 1);
  s.SetAttribute(0x1e);
  s.Write("A");
  s.GotoXY(1, 25);
  s.Write("\n\n");
  ASSERT_EQ(s.ScrolledRows().size(), 160u);
  EXPECT_EQ(s.ScrolledRows()[0], (Cell{'A', 0x1e}));
  EXPECT_EQ(s.ScrolledRows()[1].Ch, ' ');
  s.ClearScreen();
  EXPECT_TRUE(s.ScrolledRows().empty());
  s.KeepScrolledRows(false);
  s.GotoXY(1, 25);
  s.Write("\n");
  EXPECT_TRUE(s.ScrolledRows().empty());
}

TEST(Screen, ClearAndBlank) {
  Screen s;
  s.Write("hello world");
  s.SetAttribute(0x20);
  s.GotoXY(3, 1);
  s.Blank(s.CursorRow(), s.CursorCol(), s.Columns());  // to the end of the cursor's line
  EXPECT_EQ(s.RowText(1).substr(0, 3), "he ");
  EXPECT_EQ(s.At(1, 80).Attr, 0x20);
  EXPECT_EQ(s.CursorCol(), 3);
  s.Write("xyz");
  s.Blank(1, 4, 2);  // empty range
  EXPECT_EQ(s.RowText(1).substr(0, 5), "hexyz");
  s.Blank(1, -3, 3);
  EXPECT_EQ(s.RowText(1).substr(0, 5), "   yz");
  s.Blank(0, 1, 80);
  s.Blank(26, 1, 80);
  s.ClearScreen();
  EXPECT_EQ(s.CursorRow(), 1);
  EXPECT_EQ(s.At(13, 40), (Cell{' ', 0x20}));
}

TEST(Screen, InsertAndDeleteLines) {
  Screen s;
  for (char c = 'A'; c < 'A' + 25; ++c) {
    s.WriteChar(static_cast<uint8_t>(c));
    if (c < 'A' + 24) s.Write("\r\n");
  }
  s.GotoXY(5, 3);
  s.InsertLine();
  EXPECT_EQ(s.RowText(3), std::string(80, ' '));
  EXPECT_EQ(s.At(4, 1).Ch, 'C');
  EXPECT_EQ(s.At(25, 1).Ch, 'X');  // Y dropped off the bottom
  s.DeleteLine();
  s.DeleteLine();
  EXPECT_EQ(s.At(3, 1).Ch, 'D');
  EXPECT_EQ(s.RowText(25), std::string(80, ' '));
  EXPECT_EQ(s.CursorRow(), 3);
  EXPECT_EQ(s.CursorCol(), 5);
  s.GotoXY(1, 25);
  s.InsertLine();
  EXPECT_EQ(s.RowText(25), std::string(80, ' '));
  EXPECT_EQ(s.At(23, 1).Ch, 'X');
}

TEST(Screen, TextModesChangeTheWidthAndClear) {
  Screen s;
  s.Write("text");
  for (auto [mode, cols] : {std::pair{0, 40}, {2, 80}, {1, 40}, {3, 80}}) {
    s.Write("x");
    s.SetTextMode(mode);
    EXPECT_EQ(s.Columns(), cols);
    EXPECT_EQ(s.RowText(1), std::string(static_cast<size_t>(cols), ' '));
    EXPECT_EQ(s.CursorCol(), 1);
  }
  s.SetTextMode(1);
  s.GotoXY(40, 1);
  s.Write("ab");
  EXPECT_EQ(s.At(1, 40).Ch, 'a');
  EXPECT_EQ(s.At(2, 1).Ch, 'b');
  EXPECT_EQ(s.Changes().ModeChanges, 5u);
}

TEST(Screen, ToneIsRecorded) {
  Screen s;
  s.Tone(500, 50);
  EXPECT_EQ(s.Changes().Tones.Sounded, 1);
  EXPECT_EQ(s.Changes().Tones.LastHz, 500);
  EXPECT_EQ(s.Changes().Tones.LastMs, 50);
}

TEST(Screen, DirtyTrackingMarksChangedRowsOnly) {
  Screen s;
  EXPECT_TRUE(s.Changes().Dirty);
  s.TakeChanges();
  EXPECT_FALSE(s.Changes().Dirty);
  s.Put(3, 3, Cell{' ', 7});  // no change
  EXPECT_FALSE(s.Changes().Dirty);
  s.Put(3, 3, Cell{'q', 7});
  EXPECT_EQ(s.Changes().DirtyRows, 1u << 2);
  s.TakeChanges();
  s.GotoXY(9, 9);
  EXPECT_TRUE(s.Changes().Dirty);  // the cursor moved
  EXPECT_EQ(s.Changes().DirtyRows, 0u);
  s.TakeChanges();
  s.GotoXY(1, 10);
  s.InsertLine();
  EXPECT_EQ(s.Changes().DirtyRows & 0x1ff, 0u);
  EXPECT_NE(s.Changes().DirtyRows & (1u << 24), 0u);
}

TEST(Cp437, ControlGlyphsBoxDrawingAndBlocks) {
  EXPECT_STREQ(Cp437ToUtf8(0), " ");
  EXPECT_STREQ(Cp437ToUtf8(1), "\u263A");
  EXPECT_STREQ(Cp437ToUtf8(12), "\u2640");
  EXPECT_STREQ(Cp437ToUtf8('A'), "A");
  EXPECT_STREQ(Cp437ToUtf8(127), "\u2302");
  EXPECT_STREQ(Cp437ToUtf8(176), "\u2591");
  EXPECT_STREQ(Cp437ToUtf8(178), "\u2593");
  EXPECT_STREQ(Cp437ToUtf8(179), "\u2502");
  EXPECT_STREQ(Cp437ToUtf8(196), "\u2500");
  EXPECT_STREQ(Cp437ToUtf8(201), "\u2554");
  EXPECT_STREQ(Cp437ToUtf8(218), "\u250C");
  EXPECT_STREQ(Cp437ToUtf8(219), "\u2588");
  EXPECT_STREQ(Cp437ToUtf8(225), "\u00DF");
  EXPECT_STREQ(Cp437ToUtf8(254), "\u25A0");
}

}  // namespace
}  // namespace leaf
