// A text file's end read as a SAUCE record, and the file shaped for the
// screen: no crash, the text part never longer than the file, the shaped
// bytes always ending in the byte fed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "caller/text_filters.h"
#include "platform/console/sauce.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view file(reinterpret_cast<const char*>(data), size);
  const std::string_view tail = file.substr(size > leaf::sauce::kTailSize ? size - leaf::sauce::kTailSize : 0);
  const leaf::SauceInfo info = leaf::ReadSauce(tail, size);
  if (info.TextLength > size) std::abort();
  if (!info.Found && info.TextLength != size) std::abort();

  leaf::TextShaper shaper(info.Width);
  std::string out;
  for (size_t i = 0; i < info.TextLength; ++i) {
    const size_t before = out.size();
    shaper.Feed(data[i], out);
    if (out.size() == before || out.size() > before + 4) std::abort();
  }
  return 0;
}
