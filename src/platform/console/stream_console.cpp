// The compiler's console: plain bytes on standard output. Screen control
// goes out only to a terminal, so a log or a pipe gets clean text.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/console/console.h"

namespace leaf {

StreamConsole::StreamConsole() : tty_(isatty(STDOUT_FILENO) != 0) {}

void StreamConsole::Write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void StreamConsole::CursorLeft(int n) {
  if (!tty_ || n <= 0) return;
  Write("\x1b[" + std::to_string(n) + "D");
}

void StreamConsole::ClearScreen() {
  if (tty_) Write("\x1b[2J\x1b[H");
}

void StreamConsole::SetTextColour(int colour) {
  if (!tty_) return;
  // Foreground only: the background the terminal has stays.
  static constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int fg = kAnsiOf[colour & 7];
  Write("\x1b[" + std::to_string((colour & 8) ? 90 + fg : 30 + fg) + "m");
}

int StreamConsole::ReadKeyNoEcho() {
  std::fflush(stdout);
  termios saved{};
  bool raw = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (raw) {
    termios t = saved;
    t.c_lflag &= ~(ICANON | ECHO);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
  }
  unsigned char c = 0;
  ssize_t n;
  do {
    n = read(STDIN_FILENO, &c, 1);
  } while (n < 0 && errno == EINTR);
  if (raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return n == 1 ? c : -1;
}

}  // namespace leaf
