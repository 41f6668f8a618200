#pragma once
// Pictures of the local screen: the text screen drawn the way a VGA shows
// it (9 x 16 pixel cells from the code page 437 font, the 16 PC colours),
// written as PNG.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console/console.h"

namespace leaf {

struct RgbImage {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;  // width * height * 3
};

// showCursor draws the cursor as the underline a PC text screen shows.
RgbImage RenderScreen(const Screen& screen, bool showCursor = true);
std::vector<uint8_t> EncodePng(const RgbImage& image);
bool WritePng(const RgbImage& image, const std::string& path);

// The 16 colours of the PC text palette, 0xRRGGBB.
uint32_t PcColour(int index);

}  // namespace leaf
