#pragma once
// Sending a file to the caller: the protocol menu, the time estimate and
// its check against the time left, the transfer with the local status
// window, and the result line.
#include <memory>
#include <string>

#include "caller/caller_terminal.h"
#include "platform/base/clock.h"
#include "platform/console/console.h"
#include "platform/protocol/sender.h"
#include "platform/serial/port.h"

namespace leaf {

// What a download needs besides the caller's screens: the line the sender
// talks through (null in local mode), the clock of its waits, and the
// local console its status window is drawn on. The door's start-up hands
// it over once the line is open.
struct DownloadLine {
  Port* Line = nullptr;
  leaf::Clock& Clock;
  LocalConsole& Console;
};

// Shows the protocol menu and reads one key; returns the chosen sender,
// configured and with the status window installed, or null for ENTER, an
// unknown key or a sender that cannot be made (nothing is written then).
std::unique_ptr<Sender> SelectProtocol(CallerTerminal& terminal, const DownloadLine& line);

// While it lives, the line is 8 data bits, no parity, 1 stop bit; the
// parity, data bits and stop bits it found are put back when it ends. The
// speed is never touched.
class LineSettingsGuard {
 public:
  explicit LineSettingsGuard(Port& port);
  ~LineSettingsGuard();
  LineSettingsGuard(const LineSettingsGuard&) = delete;
  LineSettingsGuard& operator=(const LineSettingsGuard&) = delete;

 private:
  Port& port_;
  LineSettings saved_;
};

// The size the estimate uses: the file's length, or -1 when it cannot be
// opened (which estimates as 0 minutes).
int64_t DownloadFileSize(const std::string& path);

// The whole download of one file. Returns nothing: callers do not learn
// the outcome. In local mode it returns at once.
void DownloadFile(CallerTerminal& terminal, const DownloadLine& line, const std::string& path);

}  // namespace leaf
