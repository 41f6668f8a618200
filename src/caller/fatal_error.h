#pragma once
#include <string>

#include "platform/console/console.h"

namespace leaf {

// An empty line, "Leafdoor Error : " and the message, a line end and an
// empty line, on the local console only; exit code 1 (throws ProgramExit).
[[noreturn]] void FatalError(Console& console, const std::string& message);

}  // namespace leaf
