#pragma once
// The renderer's one rule for the relative cursor moves ESC [ n A, B, C and
// D. The local screen moves its cursor by it, and the caller's character
// sets follow it, so that a VT caller's cursor ends where the sysop's does.
//
// Up from row n itself goes round to the row above the last; above row n
// the cursor stays. Down past the row above the last goes round to row 1.
// Right stops at the column before the last. Left stops at column 1.
#include <algorithm>
#include <cstdint>

namespace leaf {

struct CursorPlace {
  int Row = 1, Col = 1;  // from 1
};

// Where the move whose final byte is `final` ('A', 'B', 'C' or 'D'; any
// other leaves the cursor) with count n (0 counts as 1) takes a cursor at
// `from` on a screen of rows x columns.
constexpr CursorPlace CursorAfterMove(uint8_t final, int n, CursorPlace from, int rows, int columns) {
  const int count = n == 0 ? 1 : n;
  CursorPlace to = from;
  switch (final) {
    case 'A':
      if (from.Row == count)
        to.Row = rows - 1;
      else if (from.Row > count)
        to.Row = from.Row - count;
      break;
    case 'B':
      to.Row = from.Row + count > rows - 1 ? 1 : from.Row + count;
      break;
    case 'C':
      to.Col = std::min(from.Col + count, columns - 1);
      break;
    case 'D':
      to.Col = count >= from.Col ? 1 : from.Col - count;
      break;
    default:
      break;
  }
  return to;
}

}  // namespace leaf
