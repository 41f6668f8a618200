// The caller's character set: code page 437 out as UTF-8 or 7-bit ASCII,
// the screens written so that a VT terminal shows what the local screen
// shows, escape sequences left out for a caller without ANSI, keys back
// from UTF-8, and the probe that tells a UTF-8 terminal from a CP437 one.
#include "caller/caller_charset.h"

#include <algorithm>

#include "platform/base/clock.h"
#include "platform/console/console.h"
#include "platform/console/cursor_moves.h"
#include "platform/console/terminal_view.h"
#include "platform/serial/port.h"

namespace leaf {

namespace {

// The screen the local renderer draws on, which the caller's is made to
// follow.
constexpr int kRows = 25;
constexpr int kColumns = 80;

constexpr uint8_t kEscape = 27;

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

// Plain ASCII for code page 437 128 to 255: accented letters lose their
// accents, line drawing becomes + - | =, blocks and shades #. One character
// each, so that every screen keeps its layout.
constexpr std::string_view kHighAscii =
    "CueaaaaceeeiiiAA"   // 128
    "EaAooouuyOUcLYPf"   // 144
    "aiounNao?--?" "?!<>"   // 160 (split: no trigraph)
    "###|++++++|+++++"   // 176
    "++++-++++++++=++"   // 192
    "+++++++++++#####"   // 208
    "aBGpSsutOOOd8oen"   // 224
    "=+><()/~o..vn2# ";  // 240
static_assert(kHighAscii.size() == 128);

// Code page 437 0 to 31 shown as glyphs (the door keeps BEL, BS, TAB, LF,
// FF, CR and ESC as controls and never looks here for them).
constexpr std::string_view kLowAscii = " oo****.ooooo***><|!PS-|^v><+-^v";
static_assert(kLowAscii.size() == 32);

}  // namespace

std::optional<CharacterSet> CharacterSetNamed(std::string_view name) {
  if (name == "cp437") return CharacterSet::kCp437;
  if (name == "utf8") return CharacterSet::kUtf8;
  if (name == "ascii") return CharacterSet::kAscii;
  if (name == "auto") return CharacterSet::kAuto;
  return std::nullopt;
}

char Cp437ToAscii(uint8_t c) {
  if (c >= 128) return kHighAscii[c - 128];
  if (c == 127) return '^';  // the house glyph
  if (c < 32) return kLowAscii[c];
  return static_cast<char>(c);
}

// ---------------------------------------------------------------- output

void CallerCharset::SetCursor(int row, int col) {
  row_ = (row >= 1 && row <= kRows) ? row : 0;
  col_ = (col >= 1 && col <= kColumns) ? col : 0;
}

void CallerCharset::Encode(std::string_view text, CharacterSet set, bool ansi, std::string& out) {
  set_ = set == CharacterSet::kAuto ? CharacterSet::kCp437 : set;
  if (Transparent(set_, ansi)) {
    out.append(text);
    return;
  }
  ansi_ = ansi;
  vt_ = set_ != CharacterSet::kCp437;
  for (unsigned char c : text) Feed(c, out);
}

void CallerCharset::Feed(uint8_t c, std::string& out) {
  switch (parser_.Feed(c)) {
    case AnsiParser::Event::kText:
      EncodeText(c, out);
      return;
    case AnsiParser::Event::kSequenceEnd:
      EndSequence(c, out);
      return;
    case AnsiParser::Event::kMusic:
      // Plays nothing locally; on a VT ESC [ M would delete a line.
    case AnsiParser::Event::kPart:
      return;
  }
}

void CallerCharset::NewRow() {
  if (row_ != 0 && row_ < kRows) ++row_;
}

void CallerCharset::Glyph(uint8_t c, std::string& out) {
  if (set_ == CharacterSet::kUtf8)
    out += Cp437ToUtf8(c);
  else
    out.push_back(Cp437ToAscii(c));
  if (col_ == 0) return;
  // The local screen wraps as soon as column 80 is written; a VT waits
  // for the next character, and a CR LF right after a full line would then
  // come out one line short.
  if (++col_ > kColumns) {
    out += "\r\n";
    col_ = 1;
    NewRow();
  }
}

void CallerCharset::EncodeText(uint8_t c, std::string& out) {
  if (!vt_) {
    out.push_back(static_cast<char>(c));
    return;
  }
  switch (c) {
    case 7:
      out.push_back('\a');
      return;
    case 8:
      // The local screen rubs out; a VT only moves back.
      if (col_ >= 2) {
        out += "\b \b";
        --col_;
      } else if (col_ == 0) {
        out.push_back('\b');
      }
      return;
    case 9:
      if (col_ == 0) {
        out.push_back('\t');
      } else if (col_ <= 70) {
        out.push_back('\t');
        int target = col_ + 1;
        while ((target - 1) % 8 != 0) ++target;
        col_ = target;
      }
      return;
    case 10:
      out.push_back('\n');
      NewRow();
      return;
    case 12:
      // An ANSI terminal of a DOS caller clears on a form feed, a VT only
      // moves down a line.
      if (ansi_) {
        Home(out);
      } else {
        out.push_back('\f');
        NewRow();
      }
      return;
    case 13:
      out.push_back('\r');
      col_ = 1;
      return;
    default:
      Glyph(c, out);
      return;
  }
}

void CallerCharset::MoveTo(int row, int col, std::string& out) {
  out += "\x1b[";
  AppendNumber(out, row);
  out.push_back(';');
  AppendNumber(out, col);
  out.push_back('H');
  row_ = row;
  col_ = col;
}

void CallerCharset::Home(std::string& out) {
  // A VT clears without homing.
  out += "\x1b[2J\x1b[H";
  row_ = col_ = 1;
}

void CallerCharset::Relative(int count, char final, std::string& out) {
  out += "\x1b[";
  AppendNumber(out, count);
  out.push_back(final);
}

void CallerCharset::FollowMove(uint8_t final, int count, std::string& out) {
  // Where the cursor stands, the local screen's own move is sent as a
  // plain one; where it is not known, the VT's relative move is the best
  // guess (up and down then leave the row unknown).
  const bool known = row_ != 0 && col_ != 0;
  const CursorPlace to = CursorAfterMove(final, count, {row_, col_}, kRows, kColumns);
  switch (final) {
    case 'A':
    case 'B':
      if (known) {
        MoveTo(to.Row, col_, out);
      } else {
        Relative(count, static_cast<char>(final), out);
        row_ = 0;
      }
      return;
    case 'C':
      if (col_ == 0) {
        Relative(count, 'C', out);
        return;
      }
      if (to.Col > col_)
        Relative(to.Col - col_, 'C', out);
      else if (to.Col < col_)
        Relative(col_ - to.Col, 'D', out);  // from the last column back to the one before
      col_ = to.Col;
      return;
    default:
      Relative(count, 'D', out);
      if (col_ != 0) col_ = to.Col;
      return;
  }
}

void CallerCharset::EndSequence(uint8_t c, std::string& out) {
  static constexpr std::string_view kKnown = "ABCDHfJKLMmhlnsupRP@";
  if (kKnown.find(static_cast<char>(c)) == std::string_view::npos) {
    // The renderer takes a control as a control and anything else as text.
    EncodeText(c, out);
    return;
  }
  if (!ansi_ || !vt_) return;  // no sequence for a caller without ANSI
  const int n = parser_.Param(1);
  const int n1 = n == 0 ? 1 : n;
  switch (c) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
      FollowMove(c, n1, out);
      return;
    case 'H':
    case 'f': {
      const int m2 = parser_.Param(2) == 0 ? 1 : parser_.Param(2);
      if (n1 <= kRows && m2 <= kColumns) MoveTo(n1, m2, out);  // outside: ignored
      return;
    }
    case 'J':
      if (n == 0)
        out += "\x1b[J";
      else if (n == 1)
        out += "\x1b[1J";
      else if (n == 2)
        Home(out);
      return;
    case 'K':
      if (n == 0) {
        out += "\x1b[K";
      } else if (n == 1) {
        // Locally up to the column before the cursor; a VT's takes the
        // cursor's own cell too.
        if (col_ == 0)
          out += "\x1b[1K";
        else if (col_ >= 2)
          out += "\r" + std::string(static_cast<size_t>(col_ - 1), ' ');
      } else if (n == 2) {
        out += "\x1b[2K";
      }
      return;
    case 'L':
    case 'M':
      // No parameter inserts or deletes nothing locally; a VT takes one.
      // A VT also moves to column 1, the local screen stays.
      if (n == 0) return;
      Relative(std::min(n, kRows), c == 'L' ? 'L' : 'M', out);
      if (row_ != 0 && col_ != 0) MoveTo(row_, col_, out);
      else col_ = 1;
      return;
    case 'm':
      Rendition(out);
      return;
    case 'h':
    case 'l':
      // A text-mode switch clears the local screen; other modes mean
      // nothing to it.
      if (n <= 3) Home(out);
      return;
    case 's':
      saved_ = true;
      savedRow_ = row_;
      savedCol_ = col_;
      if (row_ == 0 || col_ == 0) out += "\x1b[s";
      return;
    case 'u':
      if (!saved_) return;  // nothing saved: the local cursor stays
      if (savedRow_ != 0 && savedCol_ != 0) {
        MoveTo(savedRow_, savedCol_, out);
      } else {
        out += "\x1b[u";
        row_ = col_ = 0;
      }
      return;
    default:
      // n (the report would come back as keys), p, R, P and @: nothing on
      // the local screen, so nothing here.
      return;
  }
}

void CallerCharset::Rendition(std::string& out) {
  // The local screen's attribute, followed the way the renderer follows it,
  // for the bright backgrounds of iCE-coloured art.
  for (int i = 1; i <= parser_.Count(); ++i) ApplyRendition(parser_.Param(i), attr_, reverse_);
  if (brightBackgrounds_) {
    CellRendition(out);
    return;
  }
  // The renderer's own meanings, in the numbers a VT gives them: 4 is blue
  // and 24 red there, 2 only ends bright; what it ignores is left out.
  std::string list;
  for (int i = 1; i <= parser_.Count(); ++i) {
    int p = parser_.Param(i);
    int sent;
    if (p == 4)
      sent = 34;
    else if (p == 24)
      sent = 31;
    else if (p == 2)
      sent = 22;
    else if (p == 0 || p == 1 || p == 5 || p == 7 || p == 22 || p == 25 || p == 27 ||
             (p >= 30 && p <= 37) || (p >= 40 && p <= 47))
      sent = p;
    else
      continue;
    if (!list.empty()) list.push_back(';');
    AppendNumber(list, sent);
  }
  if (!list.empty()) out += "\x1b[" + list + "m";
}

std::string AttributeSequence(uint8_t attribute, bool brightBackgrounds, bool reverse) {
  const bool blink = (attribute & 0x80) != 0;
  std::string s = "\x1b[0";
  if (attribute & 0x08) s += ";1";
  s.push_back(';');
  AppendNumber(s, 30 + kAnsiConsoleColour[attribute & 7]);
  s.push_back(';');
  AppendNumber(s, (blink && brightBackgrounds ? 100 : 40) + kAnsiConsoleColour[(attribute >> 4) & 7]);
  if (blink && !brightBackgrounds) s += ";5";
  if (reverse) s += ";7";
  return s + "m";
}

void CallerCharset::CellRendition(std::string& out) {
  // What the local cell shows, said whole: blink becomes the bright
  // background, reverse is already applied.
  out += AttributeSequence(reverse_ ? SwapHalves(attr_) : attr_, true);
}

void CallerCharset::SetBrightBackgrounds(bool on, std::string& out) {
  if (on == brightBackgrounds_) return;
  brightBackgrounds_ = on;
  if (!ansi_ || !vt_) return;
  if (on) {
    CellRendition(out);
    return;
  }
  // Back to the renderer's own terms, in which the VT keeps blink and
  // reverse itself.
  out += AttributeSequence(attr_, false, reverse_);
}

// ---------------------------------------------------------------- keys

bool CallerKeyDecoder::Feed(uint8_t byte, CharacterSet set, uint8_t& key) {
  if (swallowReports_) {
    // Held while it could still be a report, dropped when it is one. Not a
    // report after all: what was held is lost (an ESC typed alone means
    // nothing to the door).
    int row = 0, col = 0;
    if (reports_.Feed(byte, row, col) || reports_.Pending()) return false;
  }
  if (set != CharacterSet::kUtf8) {
    key = byte;
    return true;
  }
  return Utf8(byte, key);
}

bool CallerKeyDecoder::Utf8(uint8_t byte, uint8_t& key) {
  if (byte < 0x80) {
    pending_.clear();
    need_ = 0;
    key = byte;
    return true;
  }
  if ((byte & 0xc0) == 0x80) {
    if (need_ == 0) return false;  // a stray continuation byte
    pending_.push_back(static_cast<char>(byte));
    if (pending_.size() < need_) return false;
    int cp = Utf8ToCp437(pending_);
    pending_.clear();
    need_ = 0;
    // Only the characters of the upper half come back: a glyph of a
    // control code (a note is CR) must not turn into a control.
    if (cp < 128) return false;
    key = static_cast<uint8_t>(cp);
    return true;
  }
  pending_.assign(1, static_cast<char>(byte));
  need_ = Utf8LengthFromLead(byte);
  if (need_ == 0) pending_.clear();
  return false;
}

// ---------------------------------------------------------------- probe

bool CursorReportParser::Feed(uint8_t byte, int& row, int& col) {
  const bool digit = IsDigit(byte);
  switch (state_) {
    case 0:
      if (byte == kEscape) state_ = 1;
      return false;
    case 1:
      state_ = byte == '[' ? 2 : (byte == kEscape ? 1 : 0);
      return false;
    case 2:
    case 3:
      if (digit) {
        a_ = (state_ == 2 ? 0 : a_) * 10 + (byte - '0');
        if (a_ > 9999) a_ = 9999;
        state_ = 3;
      } else if (byte == ';' && state_ == 3) {
        b_ = 0;
        state_ = 4;
      } else {
        state_ = byte == kEscape ? 1 : 0;
      }
      return false;
    case 4:
    case 5:
      if (digit) {
        b_ = (state_ == 4 ? 0 : b_) * 10 + (byte - '0');
        if (b_ > 9999) b_ = 9999;
        state_ = 5;
        return false;
      }
      if (byte == 'R' && state_ == 5) {
        state_ = 0;
        row = a_;
        col = b_;
        return true;
      }
      state_ = byte == kEscape ? 1 : 0;
      return false;
  }
  state_ = 0;
  return false;
}

ProbeResult ProbeCharacterSet(Port& port, Clock& clock, int waitMs) {
  // Where am I, one character of three UTF-8 bytes (a double rule), where
  // am I: a UTF-8 terminal has moved one column (two where such rules are
  // wide), a CP437 one three. Saved and restored around it, and erased.
  static constexpr std::string_view kProbe =
      "\x1b[s\x1b[6n\xe2\x95\x90\x1b[6n\x1b[u\x1b[K";
  port.SendString(kProbe);
  port.DrainOutput(182);

  ProbeResult result;
  CursorReportParser parser;
  int rows[2] = {}, cols[2] = {};
  int answers = 0;
  const int64_t end = clock.NowMs() + waitMs;
  while (answers < 2) {
    uint8_t c = 0;
    if (port.GetChar(c)) {
      int row = 0, col = 0;
      if (parser.Feed(c, row, col)) {
        rows[answers] = row;
        cols[answers] = col;
        ++answers;
      }
      continue;  // anything else typed meanwhile is dropped
    }
    const int64_t left = end - clock.NowMs();
    if (left <= 0 || !port.CarrierPresent()) break;
    const int step = static_cast<int>(std::min<int64_t>(left, 50));
    const int64_t before = clock.NowMs();
    // A line that cannot wait by itself waits on the clock.
    if (!port.WaitForInput(step) && clock.NowMs() == before) clock.SleepMs(step);
  }
  if (answers < 2) return result;
  result.Answered = true;
  result.Row = rows[0];
  result.Col = cols[0];
  const int moved = cols[1] - cols[0];
  if (rows[1] == rows[0] && (moved == 1 || moved == 2)) result.Set = CharacterSet::kUtf8;
  // Back where it was, for a terminal that does not restore a saved
  // cursor, and the character rubbed out.
  std::string back = "\x1b[" + std::to_string(rows[0]) + ";" + std::to_string(cols[0]) + "H\x1b[K";
  port.SendString(back);
  port.DrainOutput(182);
  return result;
}

}  // namespace leaf
