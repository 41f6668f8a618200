// The in-memory PC text screen: cells, cursor, teletype output.
#include <algorithm>

#include "platform/console/console.h"

namespace leaf {

namespace {
const Cell kOutside{' ', 7};
}

Screen::Screen() : cells_(static_cast<size_t>(columns_) * rows_) {}

const Cell& Screen::At(int row, int col) const {
  if (row < 1 || row > rows_ || col < 1 || col > columns_) return kOutside;
  return cells_[(row - 1) * columns_ + (col - 1)];
}

void Screen::Put(int row, int col, Cell c) {
  if (row < 1 || row > rows_ || col < 1 || col > columns_) return;
  Cell& cell = Ref(row, col);
  if (cell == c) return;
  cell = c;
  Touch(row);
}

void Screen::GotoXY(int col, int row) {
  if (row < 1 || row > rows_ || col < 1 || col > columns_) return;
  if (row == row_ && col == col_) return;
  row_ = row;
  col_ = col;
  dirty_ = true;
}

void Screen::Scroll() {
  if (keepScrolled_) scrolled_.insert(scrolled_.end(), cells_.begin(), cells_.begin() + columns_);
  std::move(cells_.begin() + columns_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - columns_, cells_.end(), Cell{' ', attr_});
  ++scrolls_;
  dirty_ = true;
  dirtyRows_ = ~0u;
}

void Screen::WriteChar(uint8_t c) {
  dirty_ = true;
  switch (c) {
    case '\r':
      col_ = 1;
      return;
    case '\n':
      if (row_ == rows_)
        Scroll();
      else
        ++row_;
      return;
    default:
      break;
  }
  Cell& cell = Ref(row_, col_);
  Cell want{c, attr_};
  if (!(cell == want)) {
    cell = want;
    Touch(row_);
  }
  if (++col_ > columns_) {
    col_ = 1;
    if (row_ == rows_)
      Scroll();
    else
      ++row_;
  }
}

void Screen::Write(std::string_view text) {
  for (unsigned char c : text) WriteChar(c);
}

void Screen::ClearScreen() {
  std::fill(cells_.begin(), cells_.end(), Cell{' ', attr_});
  scrolled_.clear();
  row_ = col_ = 1;
  dirty_ = true;
  dirtyRows_ = ~0u;
}

void Screen::ClearToEndOfLine() { Blank(row_, col_, columns_); }

void Screen::Blank(int row, int fromCol, int toCol) {
  if (row < 1 || row > rows_) return;
  fromCol = std::max(fromCol, 1);
  toCol = std::min(toCol, columns_);
  for (int c = fromCol; c <= toCol; ++c) Put(row, c, Cell{' ', attr_});
}

void Screen::InsertLine() {
  // Rows from the cursor down move one down; the last row is lost.
  auto first = cells_.begin() + (row_ - 1) * columns_;
  std::move_backward(first, cells_.end() - columns_, cells_.end());
  std::fill(first, first + columns_, Cell{' ', attr_});
  dirty_ = true;
  for (int r = row_; r <= rows_; ++r) dirtyRows_ |= 1u << (r - 1);
}

void Screen::DeleteLine() {
  auto first = cells_.begin() + (row_ - 1) * columns_;
  std::move(first + columns_, cells_.end(), first);
  std::fill(cells_.end() - columns_, cells_.end(), Cell{' ', attr_});
  dirty_ = true;
  for (int r = row_; r <= rows_; ++r) dirtyRows_ |= 1u << (r - 1);
}

// The switch clears in the attribute in force and keeps it, as a clear
// screen does, so the renderer's reverse bookkeeping stays right.
void Screen::SetTextMode(int mode) {
  columns_ = (mode == 0 || mode == 1) ? 40 : 80;
  cells_.assign(static_cast<size_t>(columns_) * rows_, Cell{' ', attr_});
  scrolled_.clear();
  row_ = col_ = 1;
  ++modeChanges_;
  dirty_ = true;
  dirtyRows_ = ~0u;
}

void Screen::Tone(int hz, int ms) {
  ++tones_;
  lastToneHz_ = hz;
  lastToneMs_ = ms;
  dirty_ = true;  // a view passes the bell on at its next paint
}

std::string Screen::RowText(int row) const {
  std::string s;
  if (row < 1 || row > rows_) return s;
  s.reserve(columns_);
  for (int c = 1; c <= columns_; ++c) s.push_back(static_cast<char>(At(row, c).Ch));
  return s;
}

}  // namespace leaf
