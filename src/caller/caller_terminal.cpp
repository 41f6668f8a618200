#include "caller/caller_terminal.h"

#include <algorithm>
#include <string>

#include "caller/fatal_error.h"
#include "platform/base/exit.h"

namespace leaf {

namespace {

// How long one look at either side may wait while the door waits for a
// key: short enough that the other side answers at once, long enough that
// the wait costs no CPU.
constexpr int kWaitSliceMs = 15;

// Ticks that the send queue gets to drain before the door goes on anyway.
constexpr int kDrainTicks = 182;
// Output the line has taken none of for this long counts as stalled: the
// caller's limits and the sysop's ESC or Ctrl-C then end the wait.
constexpr int64_t kStallMs = 1000;
// A caller whose line takes no output for this long is let go, unless the
// idle limit (-i) says how long.
constexpr int64_t kStalledOutputDefaultMs = 5 * 60000;

// A BBS terminal's switch between blink and bright backgrounds.
constexpr const char* kBrightBackgroundsOn = "\x1b[?33h";
constexpr const char* kBrightBackgroundsOff = "\x1b[?33l";

// A prompt is one short line; anything longer is no prompt to show again.
constexpr size_t kPromptLineMax = 1024;

// A run of a text file paints the local screen at most this often;
// painting after every line of a long text would cost more than the text.
constexpr int64_t kPaintEveryMs = 15;
// The sysop's terminal is asked for keys at most this often between two
// runs of a text (asking paints the screen).
constexpr int64_t kKeyLookEveryMs = 10;

constexpr uint8_t kBackspace = 8;
// What the Backspace key of most of today's terminals sends.
constexpr uint8_t kDelete = 127;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kEscape = 27;
constexpr uint8_t kCtrlC = 3;

}  // namespace

std::string ForegroundSequence(int n) { return "\x1b[" + std::to_string(30 + n) + "m"; }
std::string BackgroundSequence(int n) { return "\x1b[" + std::to_string(40 + n) + "m"; }
const char* const ResetSequence = "\x1b[0m";
const char* const BrightSequence = "\x1b[1m";
const char* const ClearSequence = "\x1b[2J";

CallerTerminal::CallerTerminal(DoorSettings& settings, LocalConsole& console, Port* port,
                               Clock& clock)
    : settings_(settings),
      console_(console),
      device_(console.screen(), console.keyboard()),
      port_(port),
      clock_(clock),
      pager_(*this, settings, clock) {}

bool CallerTerminal::Remote() const { return !settings_.LocalMode && port_ != nullptr; }

void CallerTerminal::CallerWrite(std::string_view text) {
  if (text.empty()) return;
  if (promptTracked_) {
    if (promptLine_.size() + text.size() <= kPromptLineMax)
      promptLine_.append(text);
    else
      promptTracked_ = false;
  }
  device_.Write(text);
  console_.Refresh();
  if (Remote()) SendToCaller(text);
  WaitForOutputDrain();
}

void CallerTerminal::CallerWriteLine(std::string_view text) {
  CallerWrite(text);
  if (Remote()) SendToCaller("\r\n");
  // The line end goes to the screen directly: the renderer's state (an
  // unfinished sequence) must not swallow it.
  console_.screen().Write("\r\n");
  console_.Refresh();
  StartPromptLine();
  pager_.LineWritten();
}

void CallerTerminal::CallerWriteRun(std::string_view text) {
  if (text.empty()) return;
  device_.Write(text);
  const int64_t now = clock_.NowMs();
  if (now - lastPaintMs_ >= kPaintEveryMs) {
    console_.Refresh();
    lastPaintMs_ = now;
  }
  if (Remote()) SendToCaller(text);
  WaitForOutputDrain();
}

void CallerTerminal::DiscardCallerInput() {
  if (Remote()) port_->DiscardInput();
}

void CallerTerminal::CallerClearScreen() {
  // The art that asked for bright backgrounds goes with its screen.
  SetBrightBackgrounds(false);
  if (settings_.ColourEnabled) CallerWrite(std::string(BrightSequence) + BackgroundSequence(0));
  CallerWrite("\f");
  if (settings_.ColourEnabled) CallerWrite(ClearSequence);
  StartPromptLine();
  pager_.ScreenCleared();
  TakeCallerWindowSize();
}

void CallerTerminal::TakeCallerWindowSize() {
  if (!Remote() || settings_.PageLengthGiven || settings_.ScreenLines != 0) return;
  settings_.FitPageToScreen(std::min(port_->WindowLines(), 255));
}

void CallerTerminal::StartPromptLine() {
  promptLine_.clear();
  promptTracked_ = true;
  promptAttribute_ = console_.screen().Attribute();
}

void CallerTerminal::ShowTimeWarningIfDue() {
  if (!answer_ || warningsHeld_ > 0 || !settings_.TimeWarnings || expiryShown_) return;
  const int minutes = timeWarnings_.Due(MinutesLeft());
  if (minutes == 0) return;
  // Written in the colours the prompt ends in (those of the answer), on a
  // line of its own below the prompt; then the prompt again, as the caller
  // left it.
  const std::string* answer = answer_;
  answer_ = nullptr;  // the lines below are no answer to warn at
  const bool colour = settings_.ColourEnabled;
  CallerWriteLine("");
  if (colour) CallerWrite(AttributeSequence(answerAttribute_));
  CallerWriteLine(TimeWarnings::Text(minutes));
  if (colour) CallerWrite(AttributeSequence(readPromptAttribute_));
  if (readPromptTracked_) CallerWrite(readPrompt_);
  CallerWrite(*answer);
  LogEvent("time warning: " + std::to_string(minutes) + " min left");
  answer_ = answer;
}

void CallerTerminal::SetCallerColour(int n) {
  if (settings_.ColourEnabled) CallerWrite(std::string(BrightSequence) + ForegroundSequence(n));
}

bool CallerTerminal::PollAnyKey(uint8_t& ch) {
  bool got = false;
  uint8_t remote = 0;
  if (PollRemoteChar(remote) && remote != 0) {
    ch = remote;
    got = true;
  }
  const int64_t now = clock_.NowMs();
  if (!console_.keyboard().Pressed() && lastKeyLookMs_ >= 0 && now - lastKeyLookMs_ < kKeyLookEveryMs)
    return got;
  lastKeyLookMs_ = now;
  if (console_.PollKeys(0)) {
    KeyWord k = console_.keyboard().Take();
    // An extended key (0 and a scan code) is one key word here, so taking
    // it reads it completely; it is then ignored.
    if (k.Ch != 0) {
      ch = k.Ch;  // the local key wins; a remote character of this pass is lost
      got = true;
    }
  }
  return got;
}

uint8_t CallerTerminal::WaitForKey() {
  bool warnedIdle = false;
  return NextKey(clock_.NowMs(), warnedIdle);
}

uint8_t CallerTerminal::NextKey(int64_t idleSinceMs, bool& warnedIdle) {
  for (;;) {
    bool arrival = false;
    bool got = false;
    uint8_t ch = 0;
    if (Remote()) {
      // True for a received character and for a hang-up alike.
      if (port_->WaitForInput(kWaitSliceMs)) {
        arrival = true;
        uint8_t remote = 0;
        if (PollRemoteChar(remote) && remote != 0) {
          ch = remote;
          got = true;
        }
      }
    }
    // In local mode the keyboard's own wait is the slice (it sleeps even
    // when no key can come), so neither branch spins.
    if (console_.PollKeys(Remote() ? 0 : kWaitSliceMs)) {
      KeyWord k = console_.keyboard().Take();
      if (k.Ch != 0) {
        ch = k.Ch;
        got = true;
        arrival = true;
      }
    }
    if (arrival && CarrierLost()) EndCarrierLost();
    // The limits hold whether keys come or not: a caller who keeps typing
    // does not stop the clock.
    CheckWaitLimits(idleSinceMs, warnedIdle);
    if (got) return ch;
    // A local session whose keyboard is gone (its terminal hung up, or
    // there never was one) would wait here for ever.
    if (!Remote() && !console_.KeysCanArrive()) EndSession("Local keyboard closed", "local keyboard closed");
  }
}

void CallerTerminal::CheckWaitLimits(int64_t waitStartMs, bool& warnedIdle) {
  // The menus refuse to go on with fewer than two minutes left; a caller
  // who just waits is let go once the time is used up.
  if (MinutesLeft() <= 0) EndTimeUp();
  ShowTimeWarningIfDue();
  const int64_t limitMs = static_cast<int64_t>(settings_.IdleLimitMinutes) * 60000;
  if (limitMs <= 0) return;
  const int64_t idleMs = clock_.NowMs() - waitStartMs;
  if (idleMs >= limitMs) EndIdle();
  // One bell a minute before the end wakes a caller who is still there
  // without disturbing the prompt (limits of two minutes and more).
  if (!warnedIdle && limitMs >= 120000 && idleMs >= limitMs - 60000) {
    warnedIdle = true;
    CallerWrite("\a");
  }
}

void CallerTerminal::ShowExpiry() {
  CallerClearScreen();
  SetCallerColour(7);
  CallerWriteLine("Your time limit for this session has expired. ");
  CallerWriteLine("Returning to BBS ... ");
  CallerWriteLine("");
  expiryShown_ = true;
}

void CallerTerminal::FinishScreen() {
  SetBrightBackgrounds(false);
  if (settings_.ColourEnabled) CallerWrite(ResetSequence);
  // Both screens stand at the same column; the caller's line is ended
  // only where text stands on it.
  if (console_.screen().CursorCol() != 1) {
    if (Remote()) SendToCaller("\r\n");
    console_.screen().Write("\r\n");
    console_.Refresh();
    WaitForOutputDrain();
  }
}

void CallerTerminal::EndTimeUp() {
  // The log is told first: the last lines may find a line that takes
  // nothing, and are then not waited for.
  if (log_) log_->End("time");
  farewell_ = true;
  // The expiry screen without its ENTER prompt: the time is gone, so
  // nothing is left to wait for.
  if (!expiryShown_) ShowExpiry();
  FinishScreen();
  throw ProgramExit{0};
}

void CallerTerminal::EndIdle() {
  if (log_) log_->End("idle");
  farewell_ = true;
  CallerWriteLine("");
  SetCallerColour(7);
  CallerWriteLine("Idle time limit reached, returning to BBS ... ");
  FinishScreen();
  throw ProgramExit{0};
}

std::string CallerTerminal::CallerReadLine(int maxLength) {
  std::string line;
  // The prompt is what stands on the line now.
  readPrompt_ = promptLine_;
  readPromptTracked_ = promptTracked_;
  readPromptAttribute_ = promptAttribute_;
  answerAttribute_ = console_.screen().Attribute();
  struct Reading {
    const std::string*& Answer;
    ~Reading() { Answer = nullptr; }
  } reading{answer_};
  answer_ = &line;
  ShowTimeWarningIfDue();
  // The idle wait starts again at every key that changes the answer; keys
  // the line drops (it is full, or a rubbing out of an empty line) do not
  // count as an answer.
  int64_t idleSinceMs = clock_.NowMs();
  bool warnedIdle = false;
  for (;;) {
    uint8_t c = NextKey(idleSinceMs, warnedIdle);
    // A caller whose program echoes for itself (telnet in line mode) has
    // seen the keys and its Enter already: the door echoes nothing, and
    // after Enter puts the cursor back at the end of the answer, where the
    // door's own echo would have left it.
    const bool callerEchoes = Remote() && port_->FarSideEchoes();
    if (c == kBackspace || c == kDelete) {
      if (line.empty()) continue;
      line.pop_back();
      if (callerEchoes) {
        device_.Write("\b \b");
        console_.Refresh();
      } else {
        CallerWrite("\b \b");
      }
    } else if (c == kEnter) {
      if (callerEchoes && settings_.ColourEnabled) {
        // Columns count from 1: the answer ended left of CursorCol.
        const int column = console_.screen().CursorCol();
        std::string back = "\x1b[A\r";
        if (column > 1) back += "\x1b[" + std::to_string(column - 1) + "C";
        SendToCaller(back);
      }
      return line;
    } else if (static_cast<int>(line.size()) < maxLength) {
      line.push_back(static_cast<char>(c));
      if (Remote() && !callerEchoes) SendToCaller(c);
      device_.WriteChar(c);
      console_.Refresh();
    } else {
      continue;
    }
    idleSinceMs = clock_.NowMs();
    warnedIdle = false;
  }
}

void CallerTerminal::PressEnterToContinue() {
  bool colour = settings_.ColourEnabled;
  if (colour) CallerWrite(std::string(BrightSequence) + BackgroundSequence(0) + ForegroundSequence(1));
  CallerWrite("Press");
  if (colour) CallerWrite(ForegroundSequence(5));
  CallerWrite(" [");
  if (colour) CallerWrite(ForegroundSequence(7));
  CallerWrite("ENTER");
  if (colour) CallerWrite(ForegroundSequence(5));
  CallerWrite("]");
  if (colour) CallerWrite(ForegroundSequence(1));
  CallerWrite(" To Continue...");
  CallerReadLine(1);
  DiscardCallerInput();
}

int16_t CallerTerminal::MinutesUsed() const {
  int64_t elapsedMs = clock_.NowMs() - sessionStartMs_;
  int64_t seconds = (elapsedMs + 500) / 1000;  // whole seconds, rounded
  return static_cast<int16_t>(seconds / 60);
}

int16_t CallerTerminal::MinutesLeft() const {
  return static_cast<int16_t>(settings_.TimeLimitMinutes - MinutesUsed());
}

void CallerTerminal::CheckTimeLimit() {
  if (MinutesLeft() >= 2) return;
  ShowExpiry();
  PressEnterToContinue();
  EndTimeUp();
}

void CallerTerminal::WaitForOutputDrain() {
  if (!Remote()) return;
  // Once the line has been found taking nothing, the last lines of the
  // session are not waited for.
  if (!outputStalled_) {
    if (outputWaitingSinceMs_ < 0) outputWaitingSinceMs_ = clock_.NowMs();
    const size_t pending = port_->PendingOutput();
    // Gives up after the ticks, or when the sysop presses ESC or Ctrl-C
    // (the port asks LocalAbortRequested); neither is reported.
    port_->DrainOutput(kDrainTicks);
    // Then until the last character has left the transmitter.
    WaitForTransmitter(pending);
  }
  // Output to a caller who has gone is for no one: the session ends here,
  // so that a long text does not go on being read for an empty line.
  if (port_->OutputLost()) EndCarrierLost();
}

void CallerTerminal::WaitForTransmitter(size_t pending) {
  // A line that carries the text empties in a character's time. One that
  // takes nothing (a caller who stopped reading, a terminal held with
  // Ctrl-S) is waited for as long as the caller's limits allow; a line
  // that has gone ends the wait at once (the caller sees the lost carrier).
  for (;;) {
    const size_t left = port_->PendingOutput();
    if (left < pending) {
      pending = left;
      outputWaitingSinceMs_ = clock_.NowMs();  // the line takes output
    }
    if (port_->TransmitterEmpty() || !port_->CarrierPresent()) break;
    if (!OutputWaitAllowed()) return;
    clock_.SleepMs(1);
  }
  // Text the port gave up on (its line took nothing for a long while) is
  // a stall that goes on into the next write; text carried ends it.
  if (!outputDropped_) {
    outputWaitingSinceMs_ = -1;
    return;
  }
  outputDropped_ = false;
  OutputWaitAllowed();
}

bool CallerTerminal::OutputWaitAllowed() {
  const int64_t stalledMs = clock_.NowMs() - outputWaitingSinceMs_;
  if (stalledMs < kStallMs) return true;
  if (farewell_) {
    // The session is ending anyway: its last lines are not waited for.
    outputStalled_ = true;
    return false;
  }
  if (MinutesLeft() <= 0) EndNotReading("time");
  if (stalledMs >= StalledOutputLimitMs()) EndNotReading("caller not reading");
  if (LocalAbortRequested()) EndNotReading("sysop");
  return true;
}

int64_t CallerTerminal::StalledOutputLimitMs() const {
  const int64_t idleMs = static_cast<int64_t>(settings_.IdleLimitMinutes) * 60000;
  return idleMs > 0 ? idleMs : kStalledOutputDefaultMs;
}

void CallerTerminal::EndNotReading(std::string_view reason) {
  // Nothing more goes to a line that takes nothing.
  outputStalled_ = true;
  EndSession("Caller not reading", reason);
}

bool CallerTerminal::PollRemoteChar(uint8_t& ch) {
  if (!Remote()) return false;
  // A character that came with a line error is taken and lost. A UTF-8
  // character comes back as one code page 437 key once its last byte is in;
  // the second byte of a two-byte Enter is no key.
  uint8_t raw = 0;
  while (port_->GetChar(raw) && port_->StatusCode() == status::kOk)
    if (keys_.Feed(raw, CallerCharacterSet(), ch) && enterKey_.Take(ch)) return true;
  return false;
}

bool CallerTerminal::CarrierLost() { return Remote() && !port_->CarrierPresent(); }

void CallerTerminal::EndIfCarrierLost(bool lineGone) {
  if (lineGone || CarrierLost()) EndCarrierLost();
}

bool CallerTerminal::LocalAbortRequested() {
  if (!console_.PollKeys(0)) return false;
  KeyWord k = console_.keyboard().Take();
  if (k.Ch == 0) return false;  // extended key, read whole
  return k.Ch == kEscape || k.Ch == kCtrlC;
}

CharacterSet CallerTerminal::CallerCharacterSet() const {
  if (charsetProbed_) return probedSet_;
  CharacterSet set = settings_.CallerCharacterSet;
  return set == CharacterSet::kAuto ? CharacterSet::kCp437 : set;
}

void CallerTerminal::SendToCaller(std::string_view text) {
  if (!port_) return;
  const CharacterSet set = CallerCharacterSet();
  if (charset_.Transparent(set, settings_.ColourEnabled)) {
    SendToPort(text);
    return;
  }
  std::string out;
  charset_.Encode(text, set, settings_.ColourEnabled, out);
  if (!out.empty()) SendToPort(out);
}

void CallerTerminal::SendToCaller(uint8_t c) {
  const char ch = static_cast<char>(c);
  SendToCaller(std::string_view(&ch, 1));
}

void CallerTerminal::SendToPort(std::string_view bytes) {
  const int64_t startMs = clock_.NowMs();
  port_->SendString(bytes);
  // The port holds a sender back while its queue is over full and drops
  // what is queued when the line takes nothing for a long while: that
  // wait counts as the start of a stall.
  if (port_->StatusCode() == status::kBufferFull) {
    outputDropped_ = true;
    if (outputWaitingSinceMs_ < 0) outputWaitingSinceMs_ = startMs;
  }
}

void CallerTerminal::SetBrightBackgrounds(bool on) {
  if (on == brightBackgrounds_) return;
  brightBackgrounds_ = on;
  console_.screen().SetBrightBackgrounds(on);
  console_.Refresh();
  if (!Remote() || !settings_.ColourEnabled) return;
  if (CallerCharacterSet() == CharacterSet::kCp437) {
    // The mode switch that BBS terminals take for iCE colours.
    SendToPort(on ? kBrightBackgroundsOn : kBrightBackgroundsOff);
  } else {
    std::string out;
    charset_.SetBrightBackgrounds(on, out);
    if (!out.empty()) SendToPort(out);
  }
  WaitForOutputDrain();
}

void CallerTerminal::StartCallerCharset() {
  if (!Remote() || settings_.CallerCharacterSet != CharacterSet::kAuto) return;
  charsetProbed_ = true;
  // A terminal without ANSI would show the probe and never answer it.
  if (!settings_.ColourEnabled) return;
  ProbeResult probe = ProbeCharacterSet(*port_, clock_);
  probedSet_ = probe.Set;
  if (probe.Answered)
    charset_.SetCursor(probe.Row, probe.Col);
  else
    keys_.SwallowCursorReports(true);  // an answer may still come, late
}

void CallerTerminal::EndSession(std::string_view report, std::string_view reason) {
  if (log_) log_->End(reason.empty() ? report : reason);
  console_.ReportLine(report);
  console_.Refresh();
  throw ProgramExit{0};
}

void CallerTerminal::Fatal(const std::string& message) { FatalError(console_, message); }

}  // namespace leaf
