#pragma once
// What a text file's bytes become on their way to the screens: the file
// is read up to its end, its Ctrl-Z or the SAUCE record that art editors
// append (never shown), and each byte is shaped for the screen: a line
// end written by a Linux editor (LF alone) becomes CR LF, and art drawn
// for fewer than 80 columns goes to the next line where it would have
// wrapped on its own screen (which wraps at once, as the PC's does). Downloads send the file itself, not this.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console/ansi_parser.h"
#include "platform/console/sauce.h"

namespace leaf {

// Reads the text part of a file, through a 4096-byte buffer.
class TextFileReader {
 public:
  TextFileReader() = default;
  TextFileReader(const TextFileReader&) = delete;
  TextFileReader& operator=(const TextFileReader&) = delete;
  ~TextFileReader();
  // False when the file cannot be opened.
  bool Open(const std::string& path);
  // The next piece of the text (valid until the next call); false at its
  // end.
  bool NextText(std::string_view& text);
  const SauceInfo& Sauce() const { return sauce_; }

 private:
  int fd_ = -1;
  SauceInfo sauce_;
  uint64_t left_ = 0;  // bytes of the text not yet read from the file
  unsigned char buffer_[4096];
  bool ended_ = false;
};

// Shapes one byte after another; state carries over.
class TextShaper {
 public:
  // width: the columns the text was drawn for (0: the screen's own).
  explicit TextShaper(int width = 0);
  // Appends to out what c becomes: c, with CR before a bare LF, and CR LF
  // after a character that fills the narrow art's last column.
  void Feed(uint8_t c, std::string& out);
  // The same for every byte of text in turn.
  void Feed(std::string_view text, std::string& out);

 private:
  void Track(uint8_t c, AnsiParser::Event event, std::string& out);
  int width_;
  bool afterCr_ = false;
  AnsiParser parser_;
  int col_ = 1;  // where the next character lands, for the narrow wrap
  int savedCol_ = 1;
};

}  // namespace leaf
