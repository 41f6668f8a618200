#pragma once
// Caller terminal I/O: every text goes to the local screen (through the
// ANSI renderer) and, for a remote caller, to the port, and returns when
// the line has carried it.
#include <cstdint>
#include <string>
#include <string_view>

#include "caller/caller_charset.h"
#include "caller/enter_key.h"
#include "caller/pager.h"
#include "caller/settings.h"
#include "caller/time_warning.h"
#include "platform/console/local_ansi_device.h"
#include "platform/base/clock.h"
#include "platform/console/console.h"
#include "platform/serial/port.h"
#include "shared/session_log.h"

namespace leaf {

std::string ForegroundSequence(int n);
std::string BackgroundSequence(int n);
extern const char* const ResetSequence;
extern const char* const BrightSequence;
extern const char* const ClearSequence;

// A lost carrier as the sysop reads it: on the local screen (and in a
// transfer's window) and in the log.
inline constexpr const char* kCarrierLostText = "Carrier Lost";
inline constexpr const char* kCarrierLostLog = "carrier lost";

// Every public function is a thing the browser, the transfers or the
// door's start-up ask of the caller's side; what lies below it (the
// console, the renderer, the port, the clock) stays inside.
class CallerTerminal {
 public:
  // port may be null in local mode. Not copied (its pager is its own).
  CallerTerminal(DoorSettings& settings, LocalConsole& console, Port* port, Clock& clock);

  // The line to the caller, once it is open (null: none).
  void SetPort(Port* port) { port_ = port; }
  void StartSessionClock() {
    sessionStartMs_ = clock_.NowMs();
    timeWarnings_.Start(MinutesLeft());
  }
  // The sysop's log, when one is kept (null: none).
  void SetSessionLog(SessionLog* log) { log_ = log; }
  void LogEvent(std::string_view text) {
    if (log_) log_->Event(text);
  }
  // Settles the caller's character set once the line is open: AUTO probes
  // the caller's terminal (an ANSI caller only; CP437 otherwise).
  void StartCallerCharset();

  // A remote caller is served (not local mode, and a port is open).
  bool Remote() const;
  // The caller has an ANSI terminal: colour and clear sequences are sent.
  bool ColourEnabled() const { return settings_.ColourEnabled; }
  // The caller's page and the text file pager.
  Pager& Pages() { return pager_; }

  void CallerWrite(std::string_view text);
  void CallerWriteLine(std::string_view text);
  void CallerClearScreen();
  void SetCallerColour(int n);
  std::string CallerReadLine(int maxLength);
  void PressEnterToContinue();
  // A run of a text file to both sides, as CallerWrite writes it, except
  // that the local screen is painted only every few milliseconds (the next
  // wait paints it in any case): one run is a line or a part of one.
  void CallerWriteRun(std::string_view text);

  int16_t MinutesLeft() const;
  void CheckTimeLimit();

  // The wait of CallerReadLine, for other waits on a key (the pause of the
  // text viewer): returns the next character typed on either side. Local
  // extended keys and received NULs do not count; a hang-up counts as an
  // arrival, so the carrier test runs and a lost caller ends the door.
  uint8_t WaitForKey();
  // One look at both sides without waiting: true and the character when
  // one was there (the local key wins, as in WaitForKey). The sysop's
  // terminal is asked at most every few milliseconds (asking paints the
  // screen); a key already read from it counts at once.
  bool PollAnyKey(uint8_t& ch);
  // The port's abort test: ESC or Ctrl-C on the local keyboard.
  bool LocalAbortRequested();

  // The caller's screen as a whole, beside the texts written to it: the
  // page length from the caller's window, the cursors' column, art's bright
  // backgrounds, the time warnings held while a text runs, and the screen
  // left clean at the session's end. The pager reaches them directly.
  class Display {
   public:
    explicit Display(CallerTerminal& t) : t_(t) {}
    void TakeWindowSize() { t_.TakeCallerWindowSize(); }
    int Column() const { return t_.ScreenColumn(); }
    void SetBrightBackgrounds(bool on) { t_.SetBrightBackgrounds(on); }
    void HoldTimeWarnings(bool hold) { t_.HoldTimeWarnings(hold); }
    void Finish() { t_.FinishScreen(); }

   private:
    CallerTerminal& t_;
  };
  Display CallerDisplay() { return Display(*this); }

  // Ends the session as a lost carrier ("Carrier Lost" on the local screen,
  // exit code 0) when lineGone is set or the line has no carrier.
  void EndIfCarrierLost(bool lineGone = false);
  // Ends a session whose user is gone: the line on the local screen, exit
  // code 0; the log is told the reason.
  // (An empty reason logs the report's words.)
  [[noreturn]] void EndSession(std::string_view report, std::string_view reason = {});
  // The door's own fatal error: "Leafdoor Error : " and the message on the
  // local screen, exit code 1.
  [[noreturn]] void Fatal(const std::string& message);

 private:
  // The pager is the terminal's own part: it drops what the caller typed
  // before a text starts.
  friend class Pager;
  // What Display offers, in the terminal's own terms.
  // Takes the page length from the caller's window (telnet NAWS), where
  // neither the door file nor the sysop gave one. Called when the line
  // opens and at each cleared screen, where a new page begins anyway.
  void TakeCallerWindowSize();
  // The column both screens' cursors stand in (from 1).
  int ScreenColumn() const { return console_.screen().CursorCol(); }
  // iCE-coloured art on both screens: bright backgrounds in place of blink
  // while on, until the next clear screen or the session's end (the art
  // stays up below its prompt). A code page 437 ANSI caller's terminal is
  // switched into its bright-background mode, a UTF-8 or ASCII one is sent
  // bright backgrounds; the local screen shows them.
  void SetBrightBackgrounds(bool on);
  // While held (a text file being shown), the time warnings wait for a
  // prompt outside it.
  void HoldTimeWarnings(bool hold) { warningsHeld_ += hold ? 1 : -1; }
  // The last words of a session the caller sees end: colours back to the
  // terminal's own and the last line ended, so that the BBS's next text
  // starts clean. (A lost caller is sent nothing.)
  void FinishScreen();
  // Drops what the caller typed and the door has not read.
  void DiscardCallerInput();
  int16_t MinutesUsed() const;
  // The wait that ends every write: the send queue, then the transmitter.
  // Bounded by the caller's limits when the line takes nothing.
  void WaitForOutputDrain();
  void WaitForTransmitter(size_t pending);
  // Whether a wait for output that the line does not take may go on: the
  // caller's limits and the sysop's ESC or Ctrl-C end the session; the
  // session's own last lines are given up on.
  bool OutputWaitAllowed();
  int64_t StalledOutputLimitMs() const;
  // Ends a session whose line takes no output ("Caller not reading" on
  // the local screen; the log gets the reason).
  [[noreturn]] void EndNotReading(std::string_view reason);
  // The wait for the next key of WaitForKey and CallerReadLine: the idle
  // limit counts from idleSinceMs; the time limit holds at every key.
  uint8_t NextKey(int64_t idleSinceMs, bool& warnedIdle);
  bool PollRemoteChar(uint8_t& ch);
  bool CarrierLost();
  // Text or one character to the caller only, in the caller's character
  // set, without a wait.
  void SendToCaller(std::string_view text);
  void SendToCaller(uint8_t c);
  void SendToPort(std::string_view bytes);
  CharacterSet CallerCharacterSet() const;
  [[noreturn]] void EndCarrierLost() { EndSession(kCarrierLostText, kCarrierLostLog); }
  // The limits of a wait for a key that started at waitStartMs: the
  // caller's time (used up: the session ends even while it waits) and the
  // idle limit (-i); warnedIdle carries the one warning's state.
  void CheckWaitLimits(int64_t waitStartMs, bool& warnedIdle);
  // The line that a prompt stands on is kept as it is written (with the
  // attribute it began in), so that a time warning can show it again.
  void StartPromptLine();
  // At a prompt: the warning of the last minutes when one is due, then
  // the prompt and the answer typed so far once more.
  void ShowTimeWarningIfDue();
  // The described expiry screen, without its ENTER prompt.
  void ShowExpiry();
  [[noreturn]] void EndTimeUp();
  [[noreturn]] void EndIdle();
  DoorSettings& settings_;
  LocalConsole& console_;
  LocalAnsiDevice device_;
  Port* port_;
  Clock& clock_;
  Pager pager_;
  int64_t sessionStartMs_ = 0;
  int64_t lastPaintMs_ = 0;      // the local screen was last painted by a run
  int64_t lastKeyLookMs_ = -1;   // the sysop's terminal was last asked for keys
  EnterKeyFilter enterKey_;  // the caller's Enter, from any program
  CallerCharset charset_;
  CallerKeyDecoder keys_;
  bool charsetProbed_ = false;
  CharacterSet probedSet_ = CharacterSet::kCp437;
  SessionLog* log_ = nullptr;
  bool expiryShown_ = false;  // the expiry screen is up, waiting for ENTER
  bool outputStalled_ = false;  // the line was found taking no output
  bool outputDropped_ = false;  // the port gave up on text the line did not take
  // Since when output has waited without the line taking any (-1: none
  // waits).
  int64_t outputWaitingSinceMs_ = -1;
  bool farewell_ = false;       // the session's last lines are being written
  bool brightBackgrounds_ = false;
  TimeWarnings timeWarnings_;
  int warningsHeld_ = 0;
  std::string promptLine_;     // written since the last line end
  bool promptTracked_ = true;  // false: too long to keep
  uint8_t promptAttribute_ = 7;
  // The prompt being answered: its text, attribute and the answer so far.
  const std::string* answer_ = nullptr;
  std::string readPrompt_;
  bool readPromptTracked_ = false;
  uint8_t readPromptAttribute_ = 7;  // where the prompt's line began
  uint8_t answerAttribute_ = 7;      // where the prompt ends
};

}  // namespace leaf
