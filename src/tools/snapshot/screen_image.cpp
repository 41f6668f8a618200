#include "tools/snapshot/screen_image.h"

#include <zlib.h>

#include <cstdio>

namespace leaf {

extern const uint8_t kCp437Font8x16[4096];

uint32_t PcColour(int i) { return kPcPalette[i & 15]; }

RgbImage RenderScreen(const Screen& screen, bool showCursor) {
  constexpr int kCellW = 9, kCellH = 16;
  RgbImage img;
  img.Width = screen.Columns() * kCellW;
  img.Height = screen.Rows() * kCellH;
  img.Rgb.assign(static_cast<size_t>(img.Width) * img.Height * 3, 0);
  for (int row = 1; row <= screen.Rows(); ++row) {
    for (int col = 1; col <= screen.Columns(); ++col) {
      const Cell& c = screen.At(row, col);
      // Blinking text is pictured in its visible phase; the blink bit
      // leaves only the dark backgrounds, as on the PC, unless the screen
      // shows bright backgrounds in its place.
      uint32_t fg = PcColour(c.Attr & 15);
      uint32_t bg = PcColour((c.Attr >> 4) & (screen.BrightBackgrounds() ? 15 : 7));
      const uint8_t* glyph = &kCp437Font8x16[c.Ch * 16];
      bool cursorHere = showCursor && row == screen.CursorRow() && col == screen.CursorCol();
      for (int y = 0; y < kCellH; ++y) {
        uint8_t bits = glyph[y];
        for (int x = 0; x < kCellW; ++x) {
          bool on;
          if (x < 8) on = bits & (0x80 >> x);
          // The ninth column repeats the eighth for the line-drawing
          // characters, so that boxes join up.
          else on = c.Ch >= 0xC0 && c.Ch <= 0xDF && (bits & 1);
          if (cursorHere && y >= 14) on = true;
          uint32_t px = on ? fg : bg;
          size_t at = (static_cast<size_t>((row - 1) * kCellH + y) * img.Width + (col - 1) * kCellW + x) * 3;
          img.Rgb[at] = static_cast<uint8_t>(px >> 16);
          img.Rgb[at + 1] = static_cast<uint8_t>(px >> 8);
          img.Rgb[at + 2] = static_cast<uint8_t>(px);
        }
      }
    }
  }
  return img;
}

namespace {

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  PutBe32(out, static_cast<uint32_t>(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uint32_t crc = static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start)));
  PutBe32(out, crc);
}

}  // namespace

std::vector<uint8_t> EncodePng(const RgbImage& img) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  PutBe32(ihdr, static_cast<uint32_t>(img.Width));
  PutBe32(ihdr, static_cast<uint32_t>(img.Height));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
  Chunk(out, "IHDR", ihdr);
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(img.Height) * (img.Width * 3 + 1));
  for (int y = 0; y < img.Height; ++y) {
    raw.push_back(0);  // no filter
    auto row = img.Rgb.begin() + static_cast<long>(y) * img.Width * 3;
    raw.insert(raw.end(), row, row + img.Width * 3);
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> z(size);
  compress2(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
  z.resize(size);
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", {});
  return out;
}

bool WritePng(const RgbImage& img, const std::string& path) {
  std::vector<uint8_t> png = EncodePng(img);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace leaf
