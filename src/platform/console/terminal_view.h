#pragma once
// Showing the in-memory Screen on the sysop's terminal, and turning the
// terminal's key bytes into PC key words.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"

namespace leaf {

// The SGR sequence that shows a console attribute (bright as the bright
// colours 90-97, blink as 5).
std::string AttributeSgr(uint8_t attr, bool brightBackgrounds = false);

// Code page 437 code of one UTF-8 character, -1 when it has none.
int Utf8ToCp437(std::string_view utf8);

// Key bytes from a terminal to key words. Arrow, function and editing
// keys become extended keys (character 0 and the PC scan code); a lone
// ESC is held back until the caller says no more bytes came (Flush).
class KeyDecoder {
 public:
  void Feed(std::string_view bytes, Keyboard& kb);
  // True while bytes wait for the rest of a sequence.
  bool Pending() const { return !pending_.empty(); }
  // No more bytes came in time: what waits is taken as typed keys.
  void Flush(Keyboard& kb);

 private:
  std::string pending_;
  void Decode(Keyboard& kb);
};

// Incremental painter: remembers what the terminal shows and produces the
// bytes that bring it up to date with the Screen.
class ScreenPainter {
 public:
  // Appends to out what changed since the last call; clears the dirty marks.
  void Paint(Screen& s, std::string& out);
  // Forget what the terminal shows: the next Paint draws every cell.
  void Invalidate();

 private:
  std::vector<int> shown_;  // ch | attr << 8, -1 unknown
  int columns_ = 0, rows_ = 0;
  uint64_t scrolls_ = 0, modes_ = 0;
  int tones_ = 0;
  bool brightBackgrounds_ = false;  // how bit 7 is painted now
  int attr_ = -1;                  // SGR attribute in force on the terminal
  int curRow_ = -1, curCol_ = -1;  // terminal cursor, -1 unknown
  bool started_ = false;
  void MoveTo(int row, int col, std::string& out);
};

// The sysop's terminal, in raw mode for the life of the object; restored on
// destruction, at exit and on the fatal signals (which are then re-raised).
class TerminalView {
 public:
  TerminalView(int outFd, int inFd);
  ~TerminalView();
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  void Paint(Screen& s);
  // Reads waiting key bytes into kb, waiting up to timeoutMs for the first
  // (negative: no limit). True when kb holds a key.
  bool ReadKeys(Keyboard& kb, int timeoutMs);
  int InFd() const { return inFd_; }
  // The terminal's input has ended (hang-up).
  bool InputClosed() const { return inFd_ < 0; }
  // Leaves the terminal as it was, the cursor below the shown text.
  void Restore(Screen& s);

 private:
  int outFd_;
  int inFd_;
  bool restored_ = false;
  ScreenPainter painter_;
  KeyDecoder decoder_;
  void WriteAll(const std::string& bytes);
  bool ReadSome(Keyboard& kb, int timeoutMs);
};

}  // namespace leaf
