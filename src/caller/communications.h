#pragma once
// Opening the caller's line once at start-up: a COM port (tty device), or a
// descriptor handed over by the BBS (-h, DOOR32.SYS).
#include <memory>

#include "caller/caller_terminal.h"
#include "caller/settings.h"
#include "platform/serial/port.h"

namespace leaf {

// Opens and configures the port; ends the process through the terminal's
// Fatal ("Error initializing communications port") when it cannot be
// opened. Installs the terminal's LocalAbortRequested as the port's abort
// test.
std::unique_ptr<Port> SetUpCommunications(const DoorSettings& settings, CallerTerminal& terminal);

}  // namespace leaf
