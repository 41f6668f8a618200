// leafdoor: the BBS door. main() builds the world and runs the door; every
// end of the program arrives here as ProgramExit, so the destructors run
// (the sysop's terminal is restored, the port released with DTR raised).
#include <unistd.h>

#include <string>
#include <vector>

#include "door/settings.h"
#include "door/startup/run_door.h"
#include "platform/base/clock.h"
#include "platform/base/exit.h"
#include "platform/console/console.h"
#include "shared/foundation.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  leaf::MonotonicClock clock;
  // The console exists before the options are read, so where the caller
  // sits (standard I/O or not) is found by a quiet look at them first.
  leaf::LocalConsole console(leaf::DoorConsoleMode(args, isatty(STDOUT_FILENO) == 1));
  leaf::Foundation foundation(console);
  leaf::DoorSettings settings;
  try {
    leaf::RunDoor(args, clock, console, foundation, settings);
  } catch (const leaf::ProgramExit& end) {
    return end.code;
  }
  return 0;
}
