// ansi_render [--bytewise] [FILE]: renders FILE (or standard input) through
// the door's local ANSI renderer and prints the screen:
//   cursor ROW COL attr HEX columns N keys HEX
//   then one line per row: the characters in hex, a space, the attributes in hex.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/console/local_ansi_device.h"

namespace {
std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}
}  // namespace

int main(int argc, char** argv) {
  bool bytewise = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--bytewise")
      bytewise = true;
    else
      path = a;
  }
  std::string data;
  if (path.empty()) {
    data.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot open %s\n", path.c_str());
      return 2;
    }
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  leaf::Screen screen;
  leaf::Keyboard keyboard;
  leaf::LocalAnsiDevice device(screen, keyboard);
  if (bytewise) {
    for (char c : data) device.WriteChar(static_cast<uint8_t>(c));
  } else {
    // Writes of at most 255 characters, as the door makes them.
    for (size_t i = 0; i < data.size(); i += 255) device.Write(std::string_view(data).substr(i, 255));
  }
  std::string keys;
  while (keyboard.Pressed()) keys.push_back(static_cast<char>(keyboard.Take().Ch));
  std::printf("cursor %d %d attr %02x columns %d keys %s\n", screen.CursorRow(), screen.CursorCol(),
              screen.Attribute(), screen.Columns(), keys.empty() ? "-" : Hex(keys).c_str());
  for (int r = 1; r <= screen.Rows(); ++r) {
    std::string chars, attrs;
    for (int c = 1; c <= screen.Columns(); ++c) {
      chars.push_back(static_cast<char>(screen.At(r, c).Ch));
      attrs.push_back(static_cast<char>(screen.At(r, c).Attr));
    }
    std::printf("%s %s\n", Hex(chars).c_str(), Hex(attrs).c_str());
  }
  return 0;
}
