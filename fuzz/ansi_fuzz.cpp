// The local ANSI renderer and the terminal key decoder on arbitrary bytes:
// no crash, no hang, the cursor always on the screen, the keyboard buffer
// never over its 15 keys from cursor reports.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/console/local_ansi_device.h"
#include "platform/console/terminal_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how the rest is cut into writes.
  const size_t chunk = data[0] % 64 + 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  leaf::Screen screen;
  leaf::Keyboard keyboard;
  leaf::LocalAnsiDevice device(screen, keyboard);
  for (size_t i = 0; i < rest.size(); i += chunk) {
    device.Write(rest.substr(i, chunk));
    if (screen.CursorRow() < 1 || screen.CursorRow() > screen.Rows() || screen.CursorCol() < 1 ||
        screen.CursorCol() > screen.Columns())
      std::abort();
    if (keyboard.Size() > 15) std::abort();
    // Drain now and then, as the door reads its keys.
    if (data[0] & 0x80) keyboard.Clear();
  }
  // The transfer window's direct writes with positions taken from the input.
  if (rest.size() >= 2)
    leaf::WriteAt(screen, rest, static_cast<int8_t>(rest[0]), static_cast<int8_t>(rest[1]), 15);

  // The same bytes as terminal key input, then painted.
  leaf::KeyDecoder decoder;
  leaf::Keyboard keys;
  for (size_t i = 0; i < rest.size(); i += chunk) decoder.Feed(rest.substr(i, chunk), keys);
  decoder.Flush(keys);
  if (decoder.Pending()) std::abort();
  leaf::ScreenPainter painter;
  std::string out;
  painter.Paint(screen, out);
  return 0;
}
