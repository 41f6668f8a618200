#pragma once
// The caller's character set: what the bytes the door writes in code page
// 437 become on the caller's line, and what the caller's keys become
// again. Code page 437 to an ANSI terminal goes out unchanged; a UTF-8 or
// 7-bit terminal is taken to be a VT-style one, so screens are also made to
// look there as they do on the door's local screen.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console/ansi_parser.h"

namespace leaf {

class Clock;
class Port;

enum class CharacterSet : uint8_t { kCp437, kUtf8, kAscii, kAuto };

// The value of -c, already lower-cased: "cp437", "utf8", "ascii", "auto".
std::optional<CharacterSet> CharacterSetNamed(std::string_view name);
// The names as the sysop writes them, for messages.
constexpr const char* kCharacterSetNames = "CP437, UTF8, ASCII or AUTO";

// The sequence that sets a local screen attribute on an ANSI terminal:
// all attributes off, then bright, the colours, and blink as the cell has
// it, or, with brightBackgrounds, a VT's bright background (100 to 107)
// in its place; reverse adds reverse video.
std::string AttributeSequence(uint8_t attribute, bool brightBackgrounds = false, bool reverse = false);

// Nearest plain ASCII character of a code page 437 character.
char Cp437ToAscii(uint8_t c);

// Encoder of the caller's output. Fed in pieces (a sequence may be split
// over several writes); the state carries over.
//
// Without ANSI (`ansi` false) every escape sequence is left out, as the
// local renderer would take it (ESC [ ... final, ESC and one character,
// a music sequence up to Ctrl-C).
//
// For UTF-8 and ASCII the text is written for a VT terminal: it follows the
// local renderer's cursor on an 80 x 25 screen and sends what makes the
// VT terminal end up with the same cells. A clear homes; a form feed
// clears; writing column 80 wraps at once; backspace rubs out; the
// renderer's own cursor rules (up and down going round, right stopping at
// column 79, targets outside the screen ignored, save and restore) are
// sent as plain moves; sequences it ignores are not sent; its colours are
// sent as a VT takes them.
class CallerCharset {
 public:
  // CP437 with ANSI passes bytes through untouched.
  bool Transparent(CharacterSet set, bool ansi) const { return set == CharacterSet::kCp437 && ansi; }
  // Appends to out what the caller gets for text.
  void Encode(std::string_view text, CharacterSet set, bool ansi, std::string& out);
  // The caller's cursor is known to stand here (rows and columns from 1).
  void SetCursor(int row, int col);
  // iCE-coloured art: on a VT the blink attribute is sent as a bright
  // background, the way the local screen then shows it. Appends what puts
  // the caller's colours right at the switch.
  void SetBrightBackgrounds(bool on, std::string& out);

 private:
  void Feed(uint8_t c, std::string& out);
  // A byte outside any sequence: a glyph, or a control below 33.
  void EncodeText(uint8_t c, std::string& out);
  void Glyph(uint8_t c, std::string& out);
  // The byte that ends an escape sequence (its final).
  void EndSequence(uint8_t final, std::string& out);
  // A cursor move A, B, C or D by the local screen's rule.
  void FollowMove(uint8_t final, int count, std::string& out);
  void Relative(int count, char final, std::string& out);
  void Rendition(std::string& out);
  void CellRendition(std::string& out);
  void MoveTo(int row, int col, std::string& out);
  void Home(std::string& out);
  void NewRow();

  CharacterSet set_ = CharacterSet::kCp437;
  bool ansi_ = true;
  bool vt_ = false;  // set is UTF-8 or ASCII
  // The local renderer's own parser, so that both sides agree on what is
  // a sequence and what is text.
  AnsiParser parser_;
  // The caller's cursor as the local renderer would have it; 0 = unknown
  // (before the first clear or move the door sends).
  int row_ = 0, col_ = 0;
  int savedRow_ = 0, savedCol_ = 0;
  bool saved_ = false;
  // The local screen's attribute as the renderer holds it (halves not
  // exchanged for reverse).
  uint8_t attr_ = 7;
  bool reverse_ = false;
  bool brightBackgrounds_ = false;
};

// Parses cursor position reports (ESC [ row ; column R) from a byte
// stream: the probe's answers, and late ones among the caller's keys.
class CursorReportParser {
 public:
  // True when byte ends a report; row and col are then set.
  bool Feed(uint8_t byte, int& row, int& col);
  // Inside what may still become a report.
  bool Pending() const { return state_ != 0; }

 private:
  int state_ = 0;
  int a_ = 0, b_ = 0;
};

// Keys from a UTF-8 terminal back to code page 437, one byte at a time
// (a character may be split over reads). A character without a code page
// 437 form, or a broken sequence, gives no key; plain ASCII passes.
class CallerKeyDecoder {
 public:
  // True and the key when byte completes one.
  bool Feed(uint8_t byte, CharacterSet set, uint8_t& key);
  // A cursor position report (ESC [ row ; column R) that arrives late from
  // the set probe is dropped instead of being taken for keys.
  void SwallowCursorReports(bool on) { swallowReports_ = on; }

 private:
  bool Utf8(uint8_t byte, uint8_t& key);
  std::string pending_;  // bytes of an unfinished UTF-8 character
  size_t need_ = 0;
  bool swallowReports_ = false;
  CursorReportParser reports_;
};

// The set probe, for AUTO: asks the caller's terminal where one UTF-8
// character has left the cursor. Sends, straight to the port, "save
// cursor, where am I, the character, where am I, restore cursor, erase to
// the end of the line" and waits up to waitMs for both answers, then puts
// the cursor back where it was. The answers are consumed; other bytes that
// arrive meanwhile are dropped. One column: UTF-8; anything else, or no
// answer: CP437.
struct ProbeResult {
  CharacterSet Set = CharacterSet::kCp437;
  bool Answered = false;
  int Row = 0, Col = 0;  // where the cursor stands, when answered
};
ProbeResult ProbeCharacterSet(Port& port, Clock& clock, int waitMs = 1500);


}  // namespace leaf
