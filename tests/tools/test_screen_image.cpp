// The screen pictures: a known screen renders to a known image.
#include <gtest/gtest.h>
#include <zlib.h>

#include "tools/snapshot/screen_image.h"

namespace leaf {
namespace {

uint32_t Pixel(const RgbImage& img, int x, int y) {
  size_t at = (static_cast<size_t>(y) * img.Width + x) * 3;
  return (uint32_t{img.Rgb[at]} << 16) | (uint32_t{img.Rgb[at + 1]} << 8) | img.Rgb[at + 2];
}

Screen KnownScreen() {
  Screen s;
  s.SetAttribute(0x1E);  // yellow on blue
  s.Write("A\xC9\xCD");
  s.SetAttribute(0x8C);  // blinking light red on black
  s.Write("\xDB");
  s.GotoXY(1, 2);
  return s;
}

TEST(ScreenImage, CellsAreNineBySixteenInThePcPalette) {
  RgbImage img = RenderScreen(KnownScreen());
  ASSERT_EQ(img.Width, 720);
  ASSERT_EQ(img.Height, 400);
  // "A": its apex (glyph row 2, column 3) in yellow, the cell's corner blue.
  EXPECT_EQ(Pixel(img, 3, 2), 0xFFFF55u);
  EXPECT_EQ(Pixel(img, 0, 0), 0x0000AAu);
  // Line drawing runs on into the ninth column so boxes join up; a letter's
  // ninth column is background.
  EXPECT_EQ(Pixel(img, 2 * 9 + 8, 8), 0xFFFF55u);
  EXPECT_EQ(Pixel(img, 2 * 9 + 8, 7), 0x0000AAu);
  EXPECT_EQ(Pixel(img, 8, 7), 0x0000AAu);
  // A full block with the blink bit: drawn in its visible phase, and
  // (being in the line-drawing range) through the ninth column too.
  EXPECT_EQ(Pixel(img, 3 * 9 + 4, 8), 0xFF5555u);
  EXPECT_EQ(Pixel(img, 3 * 9 + 8, 8), 0xFF5555u);
  EXPECT_EQ(Pixel(img, 4 * 9 + 4, 8), 0x000000u);
  // The cursor is an underline at row 2, column 1.
  EXPECT_EQ(Pixel(img, 4, 16 + 15), 0xAAAAAAu);
  EXPECT_EQ(Pixel(img, 4, 16 + 12), 0x000000u);
}

TEST(ScreenImage, KnownScreenGivesKnownRaster) {
  RgbImage img = RenderScreen(KnownScreen());
  uLong crc = crc32(0, img.Rgb.data(), static_cast<uInt>(img.Rgb.size()));
  EXPECT_EQ(crc, 0x88ed7ceeu) << std::hex << crc;
}

TEST(ScreenImage, PngHasSignatureAndChunks) {
  RgbImage img = RenderScreen(KnownScreen(), false);
  std::vector<uint8_t> png = EncodePng(img);
  ASSERT_GT(png.size(), 40u);
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND");
}

}  // namespace
}  // namespace leaf
