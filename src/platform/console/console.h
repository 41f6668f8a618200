#pragma once
// The local text console: the PC text screen as an in-memory grid of
// (code page 437 character, attribute) cells with a cursor, a keyboard
// queue of key words, and the ways the programs write to it.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace leaf {

// ANSI colour numbers and the console's attribute colour numbers differ in
// the order of red and blue; this one table maps either way.
inline constexpr uint8_t kAnsiConsoleColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// One ESC [ ... m parameter applied to a console attribute (as it stands
// before any reverse video is applied) and the reverse-video flag, the
// way the local screen follows a rendition.
void ApplyRendition(int param, uint8_t& attr, bool& reverse);
// An attribute with its foreground and background changed over: reverse
// video as the screen shows it.
inline uint8_t SwapHalves(uint8_t a) { return static_cast<uint8_t>((a << 4) | (a >> 4)); }

struct Cell {
  uint8_t Ch = ' ';
  uint8_t Attr = 7;
  bool operator==(const Cell&) const = default;
};

// A key as the BIOS reports it: character, and scan code. An extended key
// (function, arrow) has character 0 and its scan code.
struct KeyWord {
  uint8_t Ch = 0;
  uint8_t Scan = 0;
};

class Keyboard {
 public:
  void Push(KeyWord k) { queue_.push_back(k); }
  void PushText(std::string_view s) {
    for (unsigned char c : s) queue_.push_back({c, 0});
  }
  bool Pressed() const { return !queue_.empty(); }
  // Takes the next key; {0,0} when none waits.
  KeyWord Take() {
    if (queue_.empty()) return {};
    KeyWord k = queue_.front();
    queue_.pop_front();
    return k;
  }
  size_t Size() const { return queue_.size(); }
  void Clear() { queue_.clear(); }

 private:
  std::deque<KeyWord> queue_;
};

// The bells a screen has rung: how many so far, and the last one's pitch
// and length.
struct ScreenTones {
  int Sounded = 0;
  int LastHz = 0;
  int LastMs = 0;
};

// What has changed on a screen, for a view that paints it. Dirty covers
// cells and the cursor; DirtyRows has bit (row - 1) set for every row whose
// cells changed. Scrolls (whole-screen scrolls so far: a view may scroll
// its copy instead of repainting every row), ModeChanges (text-mode
// switches so far) and Tones (the bells, which a view may pass on) only
// count up.
struct ScreenChanges {
  bool Dirty = false;
  uint32_t DirtyRows = 0;
  uint64_t Scrolls = 0;
  uint64_t ModeChanges = 0;
  ScreenTones Tones;
};

// 80 x 25 (or 40 x 25) cells; rows and columns count from 1.
class Screen {
 public:
  Screen();
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  const Cell& At(int row, int col) const;
  // Direct store: no wrap, no scroll, cursor unmoved (WriteAt).
  void Put(int row, int col, Cell c);

  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }
  // Targets outside the screen leave the cursor where it is.
  void GotoXY(int col, int row);

  uint8_t Attribute() const { return attr_; }
  void SetAttribute(uint8_t a) { attr_ = a; }

  // Teletype output: CR and LF move the cursor, every other byte is shown
  // as its glyph; wraps at the right edge, scrolls at the bottom.
  void WriteChar(uint8_t c);
  // As WriteChar of each byte; the runs between line ends go in a row at
  // a time.
  void Write(std::string_view text);

  void ClearScreen();          // blanks in the current attribute, cursor home
  void Blank(int row, int fromCol, int toCol);  // inclusive, current attribute
  void InsertLine();           // at the cursor row
  void DeleteLine();
  // 0/1: 40 columns, 2/3: 80 columns; clears the screen.
  void SetTextMode(int mode);
  // The attribute's bit 7 as a bright background instead of blink (the
  // VGA's switch, which iCE-coloured art asks for). The cells stay as they
  // are; only how they are shown changes.
  bool BrightBackgrounds() const { return brightBackgrounds_; }
  void SetBrightBackgrounds(bool on) {
    if (on == brightBackgrounds_) return;
    brightBackgrounds_ = on;
    dirty_ = true;
  }
  // BEL: recorded in Changes().Tones.
  void Tone(int hz, int ms);

  // Changed-cell tracking for painting: the changes so far, and the same
  // handed to the painter, which starts the tracking again.
  ScreenChanges Changes() const {
    return {dirty_, dirtyRows_, scrolls_, modeChanges_, {tones_, lastToneHz_, lastToneMs_}};
  }
  ScreenChanges TakeChanges() {
    const ScreenChanges changes = Changes();
    dirty_ = false;
    dirtyRows_ = 0;
    return changes;
  }
  // Text of a row (characters only, trailing blanks kept).
  std::string RowText(int row) const;

  // Rows that scroll off the top, kept in order while asked for (Columns()
  // cells each), so that a text longer than the screen can be read back
  // whole; a clear screen or a mode switch forgets them.
  void KeepScrolledRows(bool keep) {
    keepScrolled_ = keep;
    scrolled_.clear();
  }
  const std::vector<Cell>& ScrolledRows() const { return scrolled_; }

 private:
  int columns_ = 80;
  int rows_ = 25;
  // The rows as a ring: screen row 1 is stored at row top_, so a scroll
  // moves no cells (it happens at every line end of a long text).
  std::vector<Cell> cells_;
  int top_ = 0;
  int row_ = 1, col_ = 1;
  uint8_t attr_ = 7;
  int tones_ = 0;
  int lastToneHz_ = 0, lastToneMs_ = 0;
  bool dirty_ = true;
  uint32_t dirtyRows_ = ~0u;
  uint64_t scrolls_ = 0;
  uint64_t modeChanges_ = 0;
  bool brightBackgrounds_ = false;
  bool keepScrolled_ = false;
  std::vector<Cell> scrolled_;
  // No CR or LF among them: as WriteChar of each, a row at a time.
  void WriteGlyphs(std::string_view glyphs);
  void Scroll();
  void Touch(int row) {
    dirty_ = true;
    dirtyRows_ |= 1u << (row - 1);
  }
  size_t Index(int row, int col) const {
    int stored = row - 1 + top_;
    if (stored >= rows_) stored -= rows_;
    return static_cast<size_t>(stored) * columns_ + (col - 1);
  }
  Cell& Ref(int row, int col) { return cells_[Index(row, col)]; }
  void BlankRow(int row) { std::fill_n(&Ref(row, 1), columns_, Cell{' ', attr_}); }
};

// Where a program's local screen output goes. Lines that end a program
// (usage screens, error reports, "Carrier Lost") are written with
// ReportLine, so that a console without a visible screen can also put
// them on standard output (or standard error) as plain lines.
class Console {
 public:
  virtual ~Console() = default;
  virtual void Write(std::string_view text) = 0;
  void WriteLine(std::string_view text) {
    Write(text);
    Write("\r\n");
  }
  virtual void ReportLine(std::string_view text) { WriteLine(text); }
  virtual void CursorLeft(int n) = 0;
  virtual void ClearScreen() = 0;
  virtual void SetTextColour(int colour) = 0;  // 0..15, background kept
  // One key without echo, waiting for it; -1 at end of input.
  virtual int ReadKeyNoEcho() = 0;
  // Brings a visible screen up to date (no-op where output is immediate).
  virtual void Refresh() {}
};

// Shows nothing and answers every wait for a key with `key` (-1: the end
// of input): for runs whose screen no one reads.
class SilentConsole final : public Console {
 public:
  explicit SilentConsole(int key = -1) : key_(key) {}
  void Write(std::string_view) override {}
  void CursorLeft(int) override {}
  void ClearScreen() override {}
  void SetTextColour(int) override {}
  int ReadKeyNoEcho() override { return key_; }

 private:
  int key_;
};

// The compiler's console: plain bytes to standard output; clear screen and
// colour are sent only when standard output is a terminal; keys come from
// the terminal in raw mode, or one byte from standard input otherwise.
class StreamConsole final : public Console {
 public:
  StreamConsole();
  void Write(std::string_view text) override;
  void CursorLeft(int n) override;
  void ClearScreen() override;
  void SetTextColour(int colour) override;
  int ReadKeyNoEcho() override;

 private:
  bool tty_;
};

// The door's console: the in-memory Screen and Keyboard, shown on the
// sysop's terminal when there is one (and the caller is not on standard
// I/O). Keys typed there arrive in the Keyboard queue; escape sequences of
// arrow and function keys become extended keys.
class TerminalView;
class LocalConsole final : public Console {
 public:
  enum class Mode {
    kTerminal,  // paint on the controlling terminal, read its keys
    kMemory,    // screen kept in memory; report lines to stdout
    kMemoryStderr,  // caller is on stdout: report lines to stderr
  };
  explicit LocalConsole(Mode mode);
  ~LocalConsole() override;

  Screen& screen() { return screen_; }
  Keyboard& keyboard() { return keyboard_; }
  Mode mode() const { return mode_; }

  void Write(std::string_view text) override;  // teletype onto the screen
  void ReportLine(std::string_view text) override;
  void CursorLeft(int n) override;
  void ClearScreen() override;
  void SetTextColour(int colour) override;
  int ReadKeyNoEcho() override;
  void Refresh() override;

  // Moves keys typed on the terminal into the queue; waits up to
  // timeoutMs for one (0: just look). True when a key waits.
  bool PollKeys(int timeoutMs = 0);
  // The descriptor keys arrive on (-1 when none), for callers that want
  // to poll it together with the caller's line.
  int KeyFd() const;
  // True when the screen is painted on a terminal.
  bool Visible() const { return view_ != nullptr; }
  // False once no key can ever come: none waits, no terminal is there to
  // type on (or it has hung up), and no scripted session feeds keys.
  bool KeysCanArrive() const;
  // Called when a wait for a key (PollKeys with a time-out) finds none and
  // no terminal can deliver one: scripted sessions feed keys from it.
  void SetIdleHook(std::function<void()> hook) { idleHook_ = std::move(hook); }

 private:
  Mode mode_;
  Screen screen_;
  Keyboard keyboard_;
  std::unique_ptr<TerminalView> view_;
  int pendingScan_ = -1;  // second half of an extended key for ReadKeyNoEcho
  std::function<void()> idleHook_;
};

// Code page 437 to UTF-8 (control codes shown as their glyphs).
const char* Cp437ToUtf8(uint8_t c);
// Bytes of the UTF-8 character that `lead` begins (1 to 4); 0 for a byte
// that begins none (a continuation byte, or one no valid character starts
// with: C0, C1, F5 and up).
size_t Utf8LengthFromLead(uint8_t lead);

}  // namespace leaf
