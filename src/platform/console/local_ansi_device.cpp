// The local ANSI renderer: what the caller is sent, drawn on the sysop's
// screen as the sequence parser reads it.
#include "platform/console/local_ansi_device.h"

#include <algorithm>
#include <string>

#include "platform/console/cursor_moves.h"

namespace leaf {

namespace {

// The BIOS keyboard buffer has 16 slots, one always left free.
constexpr size_t kKeyBufferKeys = 15;

}  // namespace

LocalAnsiDevice::LocalAnsiDevice(Screen& screen, Keyboard& keyboard)
    : screen_(screen), keyboard_(keyboard) {}

void LocalAnsiDevice::Write(std::string_view text) {
  while (!text.empty()) {
    if (parser_.InText()) {
      // Glyphs outside any sequence (most of a text) go to the screen as
      // one run; controls and ESC go through the state machine.
      size_t glyphs = 0;
      while (glyphs < text.size() && static_cast<uint8_t>(text[glyphs]) > 32) ++glyphs;
      if (glyphs > 0) {
        screen_.Write(text.substr(0, glyphs));
        text.remove_prefix(glyphs);
        continue;
      }
    }
    Feed(static_cast<uint8_t>(text.front()));
    text.remove_prefix(1);
  }
}

void LocalAnsiDevice::WriteChar(uint8_t c) { Feed(c); }

void LocalAnsiDevice::Feed(uint8_t c) {
  switch (parser_.Feed(c)) {
    case AnsiParser::Event::kText:
      DrawText(c);
      return;
    case AnsiParser::Event::kSequenceEnd:
      EndSequence(c);
      return;
    case AnsiParser::Event::kMusic:  // the music hook plays nothing here
    case AnsiParser::Event::kPart:
      return;
  }
}

void LocalAnsiDevice::DrawText(uint8_t c) {
  if (c > 32)
    screen_.WriteChar(c);
  else
    Control(c);
}

void LocalAnsiDevice::MoveCursor(uint8_t final) {
  const CursorPlace to = CursorAfterMove(final, parser_.Param(1), {screen_.CursorRow(), screen_.CursorCol()},
                                         screen_.Rows(), screen_.Columns());
  screen_.GotoXY(to.Col, to.Row);
}

void LocalAnsiDevice::EndSequence(uint8_t c) {
  const int rows = screen_.Rows();
  const int cols = screen_.Columns();
  const int row = screen_.CursorRow();
  const int col = screen_.CursorCol();
  const int n = parser_.Param(1);
  const int n1 = n == 0 ? 1 : n;
  switch (c) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
      MoveCursor(c);
      return;
    case 'H':
    case 'f': {
      int m2 = parser_.Param(2) == 0 ? 1 : parser_.Param(2);
      screen_.GotoXY(m2, n1);
      return;
    }
    case 'J':
      if (n == 0) {
        screen_.Blank(row, col, cols);
        for (int r = row + 1; r <= rows; ++r) screen_.Blank(r, 1, cols);
      } else if (n == 1) {
        screen_.Blank(row, 1, col);
        for (int r = 1; r < row; ++r) screen_.Blank(r, 1, cols);
      } else if (n == 2) {
        screen_.ClearScreen();
      }
      return;
    case 'K':
      if (n == 0)
        screen_.Blank(row, col, cols);
      else if (n == 1)
        screen_.Blank(row, 1, col - 1);
      else if (n == 2)
        screen_.Blank(row, 1, cols);
      return;
    case 'L':
      // More lines than the screen has change nothing more.
      for (int i = 0; i < std::min(n, rows); ++i) screen_.InsertLine();
      return;
    case 'M':
      for (int i = 0; i < std::min(n, rows); ++i) screen_.DeleteLine();
      return;
    case 'm':
      Rendition();
      return;
    case 'h':
    case 'l':
      if (n <= 3) screen_.SetTextMode(n);
      return;
    case 'n':
      if (n == 6) {
        std::string reply = "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "R";
        for (unsigned char k : reply) {
          if (keyboard_.Size() >= kKeyBufferKeys) break;  // buffer full: the rest is lost
          keyboard_.Push({k, 0});
        }
      }
      return;
    case 's':
      savedCol_ = col;
      savedRow_ = row;
      return;
    case 'u':
      screen_.GotoXY(savedCol_, savedRow_);
      return;
    case 'p':
    case 'R':
    case 'P':
    case '@':
      return;
    default:
      // Not a sequence this screen knows: the final is taken as text.
      DrawText(c);
      return;
  }
}

void ApplyRendition(int p, uint8_t& a, bool& reverse) {
  if (p == 0) {
    reverse = false;
    a = 7;
  } else if (p == 1) {
    a |= 0x08;
  } else if (p == 2 || p == 22) {
    a &= ~0x08;
  } else if (p == 4) {
    a = static_cast<uint8_t>((a & 0xf8) | 1);
  } else if (p == 5) {
    a |= 0x80;
  } else if (p == 7) {
    reverse = true;
  } else if (p == 24 || p == 31) {
    a = static_cast<uint8_t>((a & 0xf8) | 4);
  } else if (p == 25) {
    a &= 0x7f;
  } else if (p == 27) {
    reverse = false;
  } else if (p >= 30 && p <= 37) {
    a = static_cast<uint8_t>((a & 0xf8) | kAnsiConsoleColour[p - 30]);
  } else if (p >= 40 && p <= 47) {
    a = static_cast<uint8_t>((a & 0x8f) | (kAnsiConsoleColour[p - 40] << 4));
  }
}

void LocalAnsiDevice::Rendition() {
  for (int i = 1; i <= parser_.Count(); ++i) {
    // The screen holds the attribute as shown: reverse video undone first.
    uint8_t a = screen_.Attribute();
    if (reverse_) a = SwapHalves(a);
    ApplyRendition(parser_.Param(i), a, reverse_);
    if (reverse_) a = SwapHalves(a);
    screen_.SetAttribute(a);
  }
}

void LocalAnsiDevice::Control(uint8_t c) {
  const int row = screen_.CursorRow();
  const int col = screen_.CursorCol();
  switch (c) {
    case 7:
      screen_.Tone(500, 50);  // and 50 ms of silence, which costs nothing here
      return;
    case 8:
      if (col >= 2) {
        screen_.GotoXY(col - 1, row);
        screen_.WriteChar(' ');
        screen_.GotoXY(col - 1, row);
      }
      return;
    case 9: {
      if (col > 70) return;
      int target = col + 1;
      while ((target - 1) % 8 != 0) ++target;
      // In 40 columns the next stop can lie past the edge: stop at the
      // last column instead of not moving.
      screen_.GotoXY(std::min(target, screen_.Columns()), row);
      return;
    }
    default:
      screen_.WriteChar(c);
      return;
  }
}

void WriteAt(Screen& screen, std::string_view text, int row, int column, uint8_t attribute) {
  // Screen memory is one run of cells, 80 to a row: text longer than the
  // row goes on at the start of the next; cells past the end are dropped.
  long index = (static_cast<long>(row) - 1) * 80 + (static_cast<long>(column) - 1);
  const long cols = screen.Columns();
  const long cells = cols * screen.Rows();
  for (unsigned char ch : text) {
    if (index >= 0 && index < cells)
      screen.Put(static_cast<int>(index / cols) + 1, static_cast<int>(index % cols) + 1, Cell{ch, attribute});
    ++index;
  }
}

}  // namespace leaf
