// The caller's character sets on arbitrary bytes: no crash, the same
// output however the text is cut into writes, ASCII never above 127, no
// ESC for a caller without ANSI; the key decoder and the cursor report
// parser on the same bytes as caller input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "caller/caller_charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the set, colour, the cut and a known cursor.
  const leaf::CharacterSet set = static_cast<leaf::CharacterSet>(data[0] % 3);
  const bool ansi = (data[0] & 0x04) != 0;
  const size_t chunk = (data[0] >> 3) % 16 + 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  leaf::CallerCharset whole, pieces;
  if (data[0] & 0x80) {
    whole.SetCursor(1, 1);
    pieces.SetCursor(1, 1);
  }
  std::string a, b;
  whole.Encode(rest, set, ansi, a);
  for (size_t i = 0; i < rest.size(); i += chunk) pieces.Encode(rest.substr(i, chunk), set, ansi, b);
  if (a != b) std::abort();
  for (unsigned char c : a) {
    if (set == leaf::CharacterSet::kAscii && c > 127) std::abort();
    if (!ansi && c == 27) std::abort();
  }

  leaf::CallerKeyDecoder keys;
  keys.SwallowCursorReports((data[0] & 0x40) != 0);
  leaf::CursorReportParser reports;
  for (unsigned char c : rest) {
    uint8_t key = 0;
    keys.Feed(c, set, key);
    int row = 0, col = 0;
    if (reports.Feed(c, row, col) && (row < 0 || col < 0 || row > 9999 || col > 9999)) std::abort();
  }
  return 0;
}
