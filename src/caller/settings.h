#pragma once
// The door's settings: defaults, then the command line and the door file.
#include <cstdint>
#include <string>
#include <utility>

#include "caller/caller_charset.h"
#include "platform/serial/port.h"

namespace leaf {

// The door's name and version: the first line of its start-up and of the
// catalog screen.
inline constexpr const char* kDoorBanner = "Leafdoor v1.0";

struct DoorSettings {
  uint8_t PortIndex = 0;        // COM1 (0) to COM8 (7)
  int32_t BaudRate = 2400;
  int32_t LockedBaudRate = 0;
  leaf::Parity Parity = leaf::Parity::kNone;
  uint8_t DataBits = 8;
  uint8_t StopBits = 1;
  bool LocalMode = true;        // final once the options are read
  int32_t TimeLimitMinutes = 1440;
  std::string AutoViewFile;
  int16_t LinesPerPage = 24;
  // True when a drop file gave the page length (DOOR.SYS line 21): the
  // caller's window size then changes nothing.
  bool PageLengthGiven = false;
  // The caller's screen height in lines where the host (BBSDEV.DRP) or the
  // sysop's option gives it; 0 = not given. A page is one line shorter, so
  // that the prompt below it keeps the page's top line on the screen.
  int16_t ScreenLines = 0;
  // The caller's line, chosen anew: a descriptor (-1: none, so a COM port
  // or, when given, a device path), and whether it speaks telnet.
  void ChooseCallerLine(int fd, bool telnet = false, std::string device = {}) {
    HandleFd = fd;
    HandleIsTelnet = telnet;
    PortDevice = std::move(device);
  }
  // -s or -a has named the caller's line for the whole call: the line a
  // door file names is not used.
  bool LineChosenByOptions() const { return StandardIoCaller || !ConnectAddress.empty(); }
  // A page for a screen of that many lines leaves its last line to the
  // prompt below; fewer than four lines would leave no page, and change
  // nothing.
  void FitPageToScreen(int lines) {
    if (lines >= 4) LinesPerPage = static_cast<int16_t>(lines - 1);
  }
  bool ColourEnabled = true;
  int32_t NodeNumber = 0;       // from a drop file when it gives one; 0 = none
  // A caller handed over on an open descriptor (-h, DOOR32.SYS) instead of
  // a COM port: -1 = none, 0 = standard input with standard output.
  int HandleFd = -1;
  bool HandleIsTelnet = false;
  // A serial device by its path (-p/dev/ttyUSB0, a DOOR.SYS line 1 that
  // names one) in place of COM1..COM8; empty = PortIndex.
  std::string PortDevice;
  // -r: a handed-over socket is not telnet (an 8-bit-clean passthru).
  bool RawSocket = false;
  // -u: the line opens with the RLogin handshake (then a raw line); the
  // caller's name comes from it.
  bool RLogin = false;
  // -s: the caller is on standard input and output, whatever line the door
  // file names (its name, time, ANSI and page length still count).
  bool StandardIoCaller = false;
  // -a: host:port of a host that listens for its doors; the door connects
  // there and serves the caller on that connection. Empty = none.
  std::string ConnectAddress;
  // The caller's character set (-c); AUTO is settled by a probe when the
  // line to the caller opens.
  CharacterSet CallerCharacterSet = CharacterSet::kCp437;
  // -i: minutes a caller may leave a prompt unanswered (0: no limit).
  int32_t IdleLimitMinutes = 0;
  // -q clears it: no warnings of the last minutes (for hosts that warn
  // their callers themselves).
  bool TimeWarnings = true;
  // -g: the sysop's log file ("" = none); the caller's name for it, from
  // the door file.
  std::string LogPath;
  std::string CallerName;
};

}  // namespace leaf
