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
  return cells_[Index(row, col)];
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
  const Cell* first = &Ref(1, 1);
  if (keepScrolled_) scrolled_.insert(scrolled_.end(), first, first + columns_);
  // Row 1 goes; its storage comes back blank as the last row.
  BlankRow(1);
  top_ = top_ + 1 == rows_ ? 0 : top_ + 1;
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
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    if (end != 0) WriteGlyphs(text.substr(0, end));
    if (end == std::string_view::npos) return;
    WriteChar(static_cast<uint8_t>(text[end]));
    text.remove_prefix(end + 1);
  }
}

void Screen::WriteGlyphs(std::string_view glyphs) {
  dirty_ = true;
  while (!glyphs.empty()) {
    // The rest of the cursor's row, then the wrap WriteChar makes.
    const size_t count = std::min(glyphs.size(), static_cast<size_t>(columns_ - col_ + 1));
    Cell* cell = &Ref(row_, col_);
    bool changed = false;
    for (size_t i = 0; i < count; ++i) {
      const Cell want{static_cast<uint8_t>(glyphs[i]), attr_};
      if (!(cell[i] == want)) {
        cell[i] = want;
        changed = true;
      }
    }
    if (changed) Touch(row_);
    col_ += static_cast<int>(count);
    glyphs.remove_prefix(count);
    if (col_ > columns_) {
      col_ = 1;
      if (row_ == rows_)
        Scroll();
      else
        ++row_;
    }
  }
}

void Screen::ClearScreen() {
  std::fill(cells_.begin(), cells_.end(), Cell{' ', attr_});
  top_ = 0;
  scrolled_.clear();
  row_ = col_ = 1;
  dirty_ = true;
  dirtyRows_ = ~0u;
}

void Screen::Blank(int row, int fromCol, int toCol) {
  if (row < 1 || row > rows_) return;
  fromCol = std::max(fromCol, 1);
  toCol = std::min(toCol, columns_);
  for (int c = fromCol; c <= toCol; ++c) Put(row, c, Cell{' ', attr_});
}

void Screen::InsertLine() {
  // Rows from the cursor down move one down; the last row is lost.
  for (int r = rows_; r > row_; --r) std::copy_n(&Ref(r - 1, 1), columns_, &Ref(r, 1));
  BlankRow(row_);
  dirty_ = true;
  for (int r = row_; r <= rows_; ++r) dirtyRows_ |= 1u << (r - 1);
}

void Screen::DeleteLine() {
  for (int r = row_; r < rows_; ++r) std::copy_n(&Ref(r + 1, 1), columns_, &Ref(r, 1));
  BlankRow(rows_);
  dirty_ = true;
  for (int r = row_; r <= rows_; ++r) dirtyRows_ |= 1u << (r - 1);
}

// The switch clears in the attribute in force and keeps it, as a clear
// screen does, so the renderer's reverse bookkeeping stays right.
void Screen::SetTextMode(int mode) {
  columns_ = (mode == 0 || mode == 1) ? 40 : 80;
  cells_.assign(static_cast<size_t>(columns_) * rows_, Cell{' ', attr_});
  top_ = 0;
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
