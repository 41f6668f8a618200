/*
 * Reports a fatal error on the console, then ends the program by exception.
 */
#include "caller/fatal_error.h"

#include "platform/base/exit.h"

namespace leaf {

void FatalError(Console& console, const std::string& message) {
  console.WriteLine("");
  console.ReportLine("Leafdoor Error : " + message);
  console.WriteLine("");
  // Must come before the throw, which skips anything later.
  console.Refresh();
  throw ProgramExit{1};
}

}  // namespace leaf
