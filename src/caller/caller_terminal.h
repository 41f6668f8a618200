#pragma once
// Caller terminal I/O: every text goes to the local screen (through the
// ANSI renderer) and, for a remote caller, to the port, and returns when
// the line has carried it.
#include <cstdint>
#include <string>
#include <string_view>

#include "caller/caller_charset.h"
#include "caller/enter_key.h"
#include "caller/settings.h"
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

class CallerTerminal {
 public:
  // port may be null in local mode.
  CallerTerminal(DoorSettings& settings, LocalConsole& console, Port* port, Clock& clock);

  DoorSettings& settings() { return settings_; }
  LocalConsole& console() { return console_; }
  LocalAnsiDevice& device() { return device_; }
  Port* port() { return port_; }
  Clock& clock() { return clock_; }
  void SetPort(Port* port) { port_ = port; }

  void StartSessionClock() { sessionStartMs_ = clock_.NowMs(); }

  // Lines written since the page began, counted from 1: a line end counts
  // one (back to 1 when a paged screen is full), a clear screen starts
  // again. The lists and the viewer page by it.
  int16_t LineCounter() const { return lineCounter_; }
  void SetLineCounter(int16_t n) { lineCounter_ = n; }
  // The sysop's log, when one is kept (null: none).
  void SetSessionLog(SessionLog* log) { log_ = log; }
  SessionLog* sessionLog() { return log_; }
  void LogEvent(std::string_view text) {
    if (log_) log_->Event(text);
  }

  void CallerWrite(std::string_view text);
  void CallerWriteLine(std::string_view text);
  void CallerClearScreen();
  void SetCallerColour(int n);
  std::string CallerReadLine(int maxLength);
  void PressEnterToContinue();

  int16_t MinutesUsed() const;
  int16_t MinutesLeft() const;
  void CheckTimeLimit();
  void WaitForOutputDrain();
  bool PollRemoteChar(uint8_t& ch);
  bool CarrierLost();
  bool LocalAbortRequested();

  // One character to both sides (the viewer's character-at-a-time output),
  // followed by WaitForOutputDrain.
  void SendCharToBoth(uint8_t c);
  // Text or one character to the caller only, in the caller's character
  // set, without a wait (file transfers use the port itself).
  void SendToCaller(std::string_view text);
  void SendToCaller(uint8_t c);
  // Settles the caller's character set once the line is open: AUTO probes
  // the caller's terminal (an ANSI caller only; CP437 otherwise).
  void StartCallerCharset();
  // Takes the page length from the caller's window (telnet NAWS), where
  // neither the door file nor the sysop gave one. Called when the line
  // opens and at each cleared screen, where a new page begins anyway.
  void TakeCallerWindowSize();
  CharacterSet CallerCharacterSet() const;

  // The wait of CallerReadLine, for other waits on a key (the pause of the
  // text viewer): returns the next character typed on either side. Local
  // extended keys and received NULs do not count; a hang-up counts as an
  // arrival, so the carrier test runs and a lost caller ends the door.
  uint8_t WaitForKey();
  // One look at both sides without waiting: true and the character when
  // one was there (the local key wins, as in WaitForKey).
  bool PollAnyKey(uint8_t& ch);
  // "Carrier Lost" on the local screen and exit code 0.
  [[noreturn]] void EndCarrierLost() { EndSession("Carrier Lost", "carrier lost"); }
  // Ends a session whose user is gone: the line on the local screen, exit
  // code 0; the log is told the reason.
  // (An empty reason logs the report's words.)
  [[noreturn]] void EndSession(std::string_view report, std::string_view reason = {});

 private:
  // The limits of a wait for a key that started at waitStartMs: the
  // caller's time (used up: the session ends even while it waits) and the
  // idle limit (-i); warnedIdle carries the one warning's state.
  void CheckWaitLimits(int64_t waitStartMs, bool& warnedIdle);
  // The described expiry screen, without its ENTER prompt.
  void ShowExpiry();
  [[noreturn]] void EndTimeUp();
  [[noreturn]] void EndIdle();
  // A remote caller is served (not local mode, and a port is open).
  bool Remote() const;
  DoorSettings& settings_;
  LocalConsole& console_;
  LocalAnsiDevice device_;
  Port* port_;
  Clock& clock_;
  int64_t sessionStartMs_ = 0;
  int16_t lineCounter_ = 1;
  EnterKeyFilter enterKey_;  // the caller's Enter, from any program
  CallerCharset charset_;
  CallerKeyDecoder keys_;
  bool charsetProbed_ = false;
  CharacterSet probedSet_ = CharacterSet::kCp437;
  SessionLog* log_ = nullptr;
  bool expiryShown_ = false;  // the expiry screen is up, waiting for ENTER
};

}  // namespace leaf
