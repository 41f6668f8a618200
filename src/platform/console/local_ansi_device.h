#pragma once
// LocalAnsiDevice: the text stream that draws what the caller is sent on
// the local screen, through the ANSI state machine. State carries over
// from one write to the next.
#include <cstdint>
#include <string_view>

#include "platform/console/ansi_parser.h"
#include "platform/console/console.h"

namespace leaf {

class LocalAnsiDevice {
 public:
  LocalAnsiDevice(Screen& screen, Keyboard& keyboard);
  void Write(std::string_view text);
  void WriteChar(uint8_t c);

 private:
  void Feed(uint8_t c);
  // A byte outside any sequence: a glyph, or a control below 33.
  void DrawText(uint8_t c);
  // The byte that ends an escape sequence (its final), with the
  // parameters the parser collected.
  void EndSequence(uint8_t final);
  void MoveCursor(uint8_t final);
  void Control(uint8_t c);
  void Rendition();
  Screen& screen_;
  Keyboard& keyboard_;
  AnsiParser parser_;
  bool reverse_ = false;
  int savedCol_ = 0, savedRow_ = 0;
};

// Direct write into the text screen: no wrap, no scroll, cursor unmoved,
// control characters stored as glyphs.
void WriteAt(Screen& screen, std::string_view text, int row, int column, uint8_t attribute);

}  // namespace leaf
