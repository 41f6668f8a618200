// The sysop's terminal: paints the in-memory screen incrementally and reads
// keys in raw mode. The terminal is put back on every way out: destructor,
// exit(), and the fatal signals.
#include "platform/console/terminal_view.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace leaf {

namespace {

// What a signal handler needs to put the terminal back; plain data only.
struct SavedTerminal {
  int ModesFd = -1;  // descriptor whose modes were changed, -1 none
  int OutFd = -1;
  termios Modes{};
  volatile sig_atomic_t Active = 0;
};
SavedTerminal g_saved;
bool g_atexitInstalled = false;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
struct sigaction g_oldActions[sizeof kSignals / sizeof kSignals[0]];

// Async-signal-safe: write and tcsetattr only.
void RestoreSaved() {
  if (!g_saved.Active) return;
  g_saved.Active = 0;
  static const char kReset[] = "\x1b[0m\x1b[?25h\r\n";
  ssize_t ignored = write(g_saved.OutFd, kReset, sizeof kReset - 1);
  (void)ignored;
  if (g_saved.ModesFd >= 0) tcsetattr(g_saved.ModesFd, TCSANOW, &g_saved.Modes);
}

void OnFatalSignal(int sig) {
  RestoreSaved();
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnExit() { RestoreSaved(); }

void AppendNumber(std::string& out, int n) {
  char buf[16];
  int len = std::snprintf(buf, sizeof buf, "%d", n);
  out.append(buf, static_cast<size_t>(len));
}

}  // namespace

std::string AttributeSgr(uint8_t attr, bool brightBackgrounds) {
  std::string s = "\x1b[0;";
  int fg = kAnsiConsoleColour[attr & 7];
  AppendNumber(s, (attr & 8) ? 90 + fg : 30 + fg);
  s += ';';
  const bool bright = brightBackgrounds && (attr & 0x80);
  AppendNumber(s, (bright ? 100 : 40) + kAnsiConsoleColour[(attr >> 4) & 7]);
  if ((attr & 0x80) && !brightBackgrounds) s += ";5";
  s += 'm';
  return s;
}

int Utf8ToCp437(std::string_view utf8) {
  // Built once: the table is small and lookups are rare (typed keys).
  static const std::vector<std::string> table = [] {
    std::vector<std::string> t;
    for (int i = 0; i < 256; ++i) t.emplace_back(Cp437ToUtf8(static_cast<uint8_t>(i)));
    return t;
  }();
  if (utf8.size() == 1) return static_cast<unsigned char>(utf8[0]);
  for (int i = 128; i < 256; ++i)
    if (table[i] == utf8) return i;
  for (int i = 1; i < 32; ++i)
    if (table[i] == utf8) return i;
  if (table[127] == utf8) return 127;
  return -1;
}

// ---------------------------------------------------------------- keys

namespace {

constexpr uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kHome = 71, kEnd = 79,
                  kPgUp = 73, kPgDn = 81, kIns = 82, kDel = 83, kF1 = 59;

void PushPlain(Keyboard& kb, uint8_t b) {
  switch (b) {
    case 0x7f:  // the terminal's Backspace key
      kb.Push({8, 0x0e});
      break;
    case 13:
      kb.Push({13, 0x1c});
      break;
    case 27:
      kb.Push({27, 0x01});
      break;
    default:
      kb.Push({b, 0});
  }
}

int ScanOfTilde(int n) {
  switch (n) {
    case 1: case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4: case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: case 12: case 13: case 14: case 15: return kF1 + (n - 11);
    case 17: case 18: case 19: case 20: case 21: return kF1 + 5 + (n - 17);
    default: return 0;
  }
}

int ScanOfLetter(uint8_t f) {
  switch (f) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF1 + 1;
    case 'R': return kF1 + 2;
    case 'S': return kF1 + 3;
    default: return 0;
  }
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, Keyboard& kb) {
  pending_.append(bytes);
  Decode(kb);
}

void KeyDecoder::Decode(Keyboard& kb) {
  size_t i = 0;
  const size_t n = pending_.size();
  auto at = [&](size_t k) { return static_cast<uint8_t>(pending_[k]); };
  while (i < n) {
    uint8_t b = at(i);
    if (b == 27) {
      if (i + 1 >= n) break;  // maybe a sequence, maybe the ESC key
      uint8_t b1 = at(i + 1);
      if (b1 == 'O') {
        if (i + 2 >= n) break;
        int scan = ScanOfLetter(at(i + 2));
        if (scan) kb.Push({0, static_cast<uint8_t>(scan)});
        i += 3;
        continue;
      }
      if (b1 == '[') {
        // The text console's F1-F5: ESC [ [ A..E.
        if (i + 2 < n && at(i + 2) == '[') {
          if (i + 3 >= n) break;
          uint8_t f = at(i + 3);
          if (f >= 'A' && f <= 'E') kb.Push({0, static_cast<uint8_t>(kF1 + (f - 'A'))});
          i += 4;
          continue;
        }
        size_t j = i + 2;
        while (j < n && !(at(j) >= 0x40 && at(j) <= 0x7e)) ++j;
        if (j >= n) {
          if (n - i > 32) {  // no final byte in sight: not a key sequence
            PushPlain(kb, 27);
            ++i;
            continue;
          }
          break;
        }
        int first = 0;
        for (size_t k = i + 2; k < j && at(k) >= '0' && at(k) <= '9'; ++k)
          first = std::min(first * 10 + (at(k) - '0'), 1000);  // no key number is that long
        uint8_t f = at(j);
        int scan = f == '~' ? ScanOfTilde(first) : ScanOfLetter(f);
        if (scan) kb.Push({0, static_cast<uint8_t>(scan)});
        i = j + 1;  // other sequences (reports, mouse) are not keys
        continue;
      }
      PushPlain(kb, 27);  // ESC then an ordinary key (Alt held)
      ++i;
      continue;
    }
    if (b < 0x80) {
      PushPlain(kb, b);
      ++i;
      continue;
    }
    size_t len = (b & 0xe0) == 0xc0 ? 2 : (b & 0xf0) == 0xe0 ? 3 : (b & 0xf8) == 0xf0 ? 4 : 0;
    if (len == 0) {  // not UTF-8: take the byte as a code page 437 key
      kb.Push({b, 0});
      ++i;
      continue;
    }
    if (i + len > n) break;
    int cp = Utf8ToCp437(std::string_view(pending_).substr(i, len));
    if (cp > 0) kb.Push({static_cast<uint8_t>(cp), 0});
    i += len;
  }
  pending_.erase(0, i);
}

void KeyDecoder::Flush(Keyboard& kb) {
  while (!pending_.empty()) {
    uint8_t b = static_cast<uint8_t>(pending_[0]);
    pending_.erase(0, 1);
    if (b == 27) {
      PushPlain(kb, 27);
    } else {  // a cut-off UTF-8 character is dropped whole
      while (!pending_.empty() && (static_cast<uint8_t>(pending_[0]) & 0xc0) == 0x80) pending_.erase(0, 1);
    }
    Decode(kb);
  }
}

// ---------------------------------------------------------------- painting

void ScreenPainter::Invalidate() { started_ = false; }

void ScreenPainter::MoveTo(int row, int col, std::string& out) {
  if (row == curRow_ && col == curCol_) return;
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, col);
  out += 'H';
  curRow_ = row;
  curCol_ = col;
}

void ScreenPainter::Paint(Screen& s, std::string& out) {
  const ScreenChanges changes = s.TakeChanges();
  uint32_t rowsToScan = changes.DirtyRows;
  bool full = !started_ || s.Columns() != columns_ || s.Rows() != rows_ || changes.ModeChanges != modes_;
  if (full) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    columns_ = s.Columns();
    rows_ = s.Rows();
    shown_.assign(static_cast<size_t>(columns_) * rows_, -1);
    modes_ = changes.ModeChanges;
    scrolls_ = changes.Scrolls;
    tones_ = changes.Tones.Sounded;
    attr_ = -1;
    curRow_ = curCol_ = -1;
    started_ = true;
    rowsToScan = ~0u;
  } else if (changes.Scrolls != scrolls_) {
    uint64_t k = changes.Scrolls - scrolls_;
    scrolls_ = changes.Scrolls;
    if (k < static_cast<uint64_t>(rows_)) {
      // Let the terminal move the rows; only the new bottom rows are drawn.
      int kk = static_cast<int>(k);
      out += "\x1b[1;";
      AppendNumber(out, rows_);
      out += 'r';
      curRow_ = curCol_ = -1;
      MoveTo(rows_, 1, out);
      out.append(static_cast<size_t>(kk), '\n');
      out += "\x1b[r";
      curRow_ = curCol_ = -1;
      std::move(shown_.begin() + kk * columns_, shown_.end(), shown_.begin());
      std::fill(shown_.end() - kk * columns_, shown_.end(), -1);
    } else {
      std::fill(shown_.begin(), shown_.end(), -1);
    }
    rowsToScan = ~0u;
  }
  if (s.BrightBackgrounds() != brightBackgrounds_) {
    // Every blinking cell changes its look: paint them all again.
    brightBackgrounds_ = s.BrightBackgrounds();
    std::fill(shown_.begin(), shown_.end(), -1);
    attr_ = -1;
    rowsToScan = ~0u;
  }
  if (rowsToScan) {
    for (int r = 1; r <= rows_; ++r) {
      if (!(rowsToScan & (1u << (r - 1)))) continue;
      int* shown = &shown_[static_cast<size_t>(r - 1) * columns_];
      for (int c = 1; c <= columns_; ++c) {
        const Cell& cell = s.At(r, c);
        int v = cell.Ch | (cell.Attr << 8);
        if (shown[c - 1] == v) continue;
        MoveTo(r, c, out);
        if (attr_ != cell.Attr) {
          out += AttributeSgr(cell.Attr, brightBackgrounds_);
          attr_ = cell.Attr;
        }
        out += Cp437ToUtf8(cell.Ch);
        shown[c - 1] = v;
        // After the last column the terminal may hold a pending wrap.
        curCol_ = c == columns_ ? -1 : c + 1;
      }
    }
  }
  if (changes.Tones.Sounded != tones_) {
    tones_ = changes.Tones.Sounded;
    out += '\a';
  }
  MoveTo(s.CursorRow(), s.CursorCol(), out);
}

// ---------------------------------------------------------------- terminal

TerminalView::TerminalView(int outFd, int inFd) : outFd_(outFd), inFd_(inFd) {
  int modesFd = inFd >= 0 && isatty(inFd) ? inFd : -1;
  g_saved.OutFd = outFd;
  g_saved.ModesFd = -1;
  if (modesFd >= 0 && tcgetattr(modesFd, &g_saved.Modes) == 0) {
    termios raw = g_saved.Modes;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_saved.ModesFd = modesFd;
    tcsetattr(modesFd, TCSANOW, &raw);
  }
  g_saved.Active = 1;
  if (!g_atexitInstalled) {
    std::atexit(OnExit);
    g_atexitInstalled = true;
  }
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    struct sigaction sa {};
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(kSignals[i], &sa, &g_oldActions[i]);
  }
}

TerminalView::~TerminalView() {
  if (!restored_) {
    RestoreSaved();
    restored_ = true;
  }
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
    sigaction(kSignals[i], &g_oldActions[i], nullptr);
}

void TerminalView::Restore(Screen& s) {
  if (restored_) return;
  std::string out;
  painter_.Paint(s, out);
  // Leave the sysop's shell below the last text shown.
  out += "\x1b[0m\x1b[";
  AppendNumber(out, s.CursorRow());
  out += ";1H";
  if (s.CursorCol() > 1) out += "\r\n";
  WriteAll(out);
  if (g_saved.Active && g_saved.ModesFd >= 0) tcsetattr(g_saved.ModesFd, TCSANOW, &g_saved.Modes);
  g_saved.Active = 0;
  restored_ = true;
}

void TerminalView::WriteAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(outFd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (errno == EAGAIN) {
        pollfd p{outFd_, POLLOUT, 0};
        poll(&p, 1, 100);
      }
    } else {
      return;  // terminal gone: nothing more to show
    }
  }
}

void TerminalView::Paint(Screen& s) {
  if (restored_) return;
  if (!s.Changes().Dirty) return;
  std::string out;
  painter_.Paint(s, out);
  WriteAll(out);
}

bool TerminalView::ReadSome(Keyboard& kb, int timeoutMs) {
  pollfd p{inFd_, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return false;
  char buf[512];
  ssize_t n;
  do {
    n = read(inFd_, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    decoder_.Feed(std::string_view(buf, static_cast<size_t>(n)), kb);
    return true;
  }
  if (n < 0 && errno == EAGAIN) return false;
  inFd_ = -1;  // end of input: the terminal hung up
  decoder_.Flush(kb);
  return false;
}

bool TerminalView::ReadKeys(Keyboard& kb, int timeoutMs) {
  if (inFd_ < 0) return kb.Pressed();
  ReadSome(kb, kb.Pressed() ? 0 : timeoutMs);
  // Take the rest of what has arrived; a lone ESC waits ~50 ms for more.
  while (inFd_ >= 0) {
    if (decoder_.Pending()) {
      if (!ReadSome(kb, 50)) decoder_.Flush(kb);
    } else if (!ReadSome(kb, 0)) {
      break;
    }
  }
  decoder_.Flush(kb);
  return kb.Pressed();
}

}  // namespace leaf
