#pragma once
// Caller terminal I/O: every text goes to the local screen (through the
// ANSI renderer) and, for a remote caller, to the port, and returns when
// the line has carried it.
#include <cstdint>
#include <string>
#include <string_view>

#include "door/local_ansi_device.h"
#include "door/settings.h"
#include "platform/base/clock.h"
#include "platform/console/console.h"
#include "platform/serial/port.h"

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
  static void SerialErrorHook(uint16_t) {}

  // One character to both sides (the viewer's character-at-a-time output).
  void SendCharToBoth(uint8_t c);
  // "Carrier Lost" on the local screen and exit code 0.
  [[noreturn]] void EndCarrierLost();

 private:
  DoorSettings& settings_;
  LocalConsole& console_;
  LocalAnsiDevice device_;
  Port* port_;
  Clock& clock_;
  int64_t sessionStartMs_ = 0;
};

}  // namespace leaf
