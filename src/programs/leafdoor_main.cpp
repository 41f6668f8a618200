// leafdoor: the BBS door. main() builds the world and runs the door; every
// end of the program arrives here as ProgramExit, so the destructors run
// (the sysop's terminal is restored, the port released with DTR raised).
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "caller/settings.h"
#include "door/run_door.h"
#include "platform/base/clock.h"
#include "platform/base/exit.h"
#include "platform/console/console.h"
#include "platform/serial/fd_port.h"
#include "shared/foundation.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  leaf::MonotonicClock clock;
  // The console exists before the options are read, so where the caller
  // sits (standard I/O or not) is found by a quiet look at them first.
  leaf::LocalConsole::Mode mode = leaf::DoorConsoleMode(args, isatty(STDOUT_FILENO) == 1);
  // A caller on standard I/O often has that line as the door's controlling
  // terminal, whose hang-up would kill the door with SIGHUP; a host that
  // keeps the caller's line open after the caller has gone sends SIGHUP or
  // SIGTERM as its only word. Either way the door ends as a lost carrier
  // does: "Carrier Lost" and the log's last line, the terminal's settings
  // restored, exit code 0, for the BBS to take the node back. (On the
  // sysop's terminal the terminal view answers these signals itself.)
  if (mode != leaf::LocalConsole::Mode::kTerminal) leaf::WatchHangupSignals();
  leaf::LocalConsole console(mode);
  leaf::Foundation foundation(console);
  leaf::DoorSettings settings;
  try {
    leaf::RunDoor(args, clock, console, foundation, settings);
  } catch (const leaf::ProgramExit& end) {
    return end.Code;
  }
  return 0;
}
