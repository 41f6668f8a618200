// WriteAt: direct stores into the text screen for the transfer window.
#include <gtest/gtest.h>

#include "platform/console/local_ansi_device.h"

namespace leaf {
namespace {

TEST(WriteAt, StoresCellsWithTheAttributeAndLeavesTheCursor) {
  Screen s;
  s.GotoXY(3, 2);
  WriteAt(s, "File Transfer", 4, 34, 112);
  EXPECT_EQ(s.RowText(4).substr(33, 13), "File Transfer");
  EXPECT_EQ(s.At(4, 34).Attr, 112);
  EXPECT_EQ(s.At(4, 46).Attr, 112);
  EXPECT_EQ(s.At(4, 47).Attr, 7);
  EXPECT_EQ(s.CursorRow(), 2);
  EXPECT_EQ(s.CursorCol(), 3);
  EXPECT_EQ(s.Attribute(), 7);
}

TEST(WriteAt, ControlCharactersAreGlyphs) {
  Screen s;
  WriteAt(s, std::string("\r\n\a\x1b[2J", 7), 1, 1, 15);
  EXPECT_EQ(s.At(1, 1).Ch, '\r');
  EXPECT_EQ(s.At(1, 2).Ch, '\n');
  EXPECT_EQ(s.At(1, 3).Ch, 7);
  EXPECT_EQ(s.At(1, 4).Ch, 27);
  EXPECT_EQ(s.At(1, 7).Ch, 'J');
  EXPECT_EQ(s.Changes().Tones.Sounded, 0);
  EXPECT_EQ(s.CursorCol(), 1);
}

TEST(WriteAt, RunsOnIntoTheNextRowWithoutScrolling) {
  Screen s;
  WriteAt(s, "abcd", 5, 79, 7);
  EXPECT_EQ(s.At(5, 79).Ch, 'a');
  EXPECT_EQ(s.At(5, 80).Ch, 'b');
  EXPECT_EQ(s.At(6, 1).Ch, 'c');
  EXPECT_EQ(s.At(6, 2).Ch, 'd');
}

TEST(WriteAt, CellsBeyondTheScreenAreDropped) {
  Screen s;
  s.Put(1, 1, Cell{'k', 7});
  WriteAt(s, "abcd", 25, 79, 7);
  EXPECT_EQ(s.At(25, 79).Ch, 'a');
  EXPECT_EQ(s.At(25, 80).Ch, 'b');
  EXPECT_EQ(s.At(1, 1).Ch, 'k');  // no wrap round, no scroll
  EXPECT_EQ(s.RowText(24), std::string(80, ' '));
  WriteAt(s, "xyz", 30, 1, 7);
  WriteAt(s, "xyz", 1, -5, 7);    // before the screen
  EXPECT_EQ(s.At(1, 1).Ch, 'k');
  WriteAt(s, "1234567", 1, -4, 7);  // the part that lands on the screen stays
  EXPECT_EQ(s.At(1, 1).Ch, '6');
  EXPECT_EQ(s.At(1, 2).Ch, '7');
}

TEST(WriteAt, EmptyTextWritesNothing) {
  Screen s;
  s.TakeChanges();
  WriteAt(s, "", 3, 3, 15);
  EXPECT_FALSE(s.Changes().Dirty);
}

TEST(WriteAt, FortyColumnModeKeepsTheEightyCellRowStride) {
  // The screen memory is addressed 80 cells to a row whatever the mode.
  Screen s;
  s.SetTextMode(1);
  WriteAt(s, "Q", 2, 1, 7);
  EXPECT_EQ(s.At(3, 1).Ch, 'Q');
}

}  // namespace
}  // namespace leaf
