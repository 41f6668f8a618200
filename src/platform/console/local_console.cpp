// The door's console: the in-memory screen, painted on the sysop's
// terminal when there is one.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/console/console.h"
#include "platform/console/terminal_view.h"

namespace leaf {

LocalConsole::LocalConsole(Mode mode) : mode_(mode) {
  if (mode_ != Mode::kTerminal) return;
  if (isatty(STDOUT_FILENO))
    view_ = std::make_unique<TerminalView>(STDOUT_FILENO, isatty(STDIN_FILENO) ? STDIN_FILENO : -1);
  else
    mode_ = Mode::kMemory;  // nothing to paint on: keep the screen in memory
}

LocalConsole::~LocalConsole() {
  if (view_) view_->Restore(screen_);
}

void LocalConsole::Write(std::string_view text) { screen_.Write(text); }

void LocalConsole::ReportLine(std::string_view text) {
  WriteLine(text);
  if (view_) return;  // the sysop sees it on the screen
  std::FILE* f = mode_ == Mode::kMemoryStderr ? stderr : stdout;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fputc('\n', f);
  std::fflush(f);
}

void LocalConsole::CursorLeft(int n) {
  screen_.GotoXY(std::max(1, screen_.CursorCol() - n), screen_.CursorRow());
}

void LocalConsole::ClearScreen() { screen_.ClearScreen(); }

void LocalConsole::SetTextColour(int colour) {
  screen_.SetAttribute(static_cast<uint8_t>((screen_.Attribute() & 0xf0) | (colour & 0x0f)));
}

void LocalConsole::Refresh() {
  if (view_) view_->Paint(screen_);
}

bool LocalConsole::PollKeys(int timeoutMs) {
  Refresh();
  if (view_ && !view_->InputClosed()) return view_->ReadKeys(keyboard_, timeoutMs);
  // A program that waits for a key finds the screen settled: a scripted
  // session (pictures of the screens) types its next keys here.
  if (!keyboard_.Pressed() && timeoutMs > 0 && idleHook_) idleHook_();
  if (!keyboard_.Pressed() && timeoutMs > 0)
    // No key can arrive; still let the caller's poll loop breathe.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 1000)));
  return keyboard_.Pressed();
}

bool LocalConsole::KeysCanArrive() const {
  return keyboard_.Pressed() || idleHook_ || (view_ && !view_->InputClosed());
}

int LocalConsole::KeyFd() const { return view_ ? view_->InFd() : -1; }

int LocalConsole::ReadKeyNoEcho() {
  if (pendingScan_ >= 0) {
    int scan = pendingScan_;
    pendingScan_ = -1;
    return scan;
  }
  Refresh();
  while (!keyboard_.Pressed()) {
    if (!view_ || view_->InputClosed()) return -1;
    view_->ReadKeys(keyboard_, -1);
  }
  KeyWord k = keyboard_.Take();
  if (k.Ch == 0) {  // extended key: 0 now, the scan code on the next call
    pendingScan_ = k.Scan;
    return 0;
  }
  return k.Ch;
}

}  // namespace leaf
