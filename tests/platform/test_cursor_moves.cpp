// The renderer's cursor move rule (ESC [ n A, B, C, D) on an 80 x 25
// screen: the one table both the local screen and the caller's character
// sets follow.
#include <gtest/gtest.h>

#include "platform/console/cursor_moves.h"

namespace leaf {
namespace {

TEST(CursorAfterMove, WrapsUpAndDownAndClampsLeftAndRight) {
  struct Case {
    char final;
    int n, row, col;
    int wantRow, wantCol;
  } cases[] = {
      {'A', 0, 5, 7, 4, 7},    // 0 counts as 1
      {'A', 2, 5, 7, 3, 7},
      {'A', 3, 3, 7, 24, 7},   // from row n itself: round to the row above the last
      {'A', 4, 3, 7, 3, 7},    // above row n: stays
      {'B', 1, 23, 7, 24, 7},
      {'B', 1, 24, 7, 1, 7},   // past row 24: round to row 1
      {'B', 30, 2, 7, 1, 7},
      {'C', 10, 4, 75, 4, 79}, // stops at column 79
      {'C', 1, 4, 79, 4, 79},
      {'C', 1, 4, 80, 4, 79},  // from the last column: back to the one before
      {'D', 3, 4, 10, 4, 7},
      {'D', 10, 4, 10, 4, 1},  // stops at column 1
      {'D', 0, 4, 1, 4, 1},
      {'H', 3, 4, 10, 4, 10},  // not a move: the cursor stays
  };
  for (const Case& c : cases) {
    const CursorPlace to = CursorAfterMove(static_cast<uint8_t>(c.final), c.n, {c.row, c.col}, 25, 80);
    EXPECT_EQ(to.Row, c.wantRow) << c.final << c.n << " from " << c.row << "," << c.col;
    EXPECT_EQ(to.Col, c.wantCol) << c.final << c.n << " from " << c.row << "," << c.col;
  }
}

}  // namespace
}  // namespace leaf
