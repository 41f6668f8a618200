#pragma once
// The one way either program ends on an error: the "Error (" report on the
// local screen, then the end of the program with ErrorExitCode.
#include <cstdint>
#include <string>

#include "platform/console/console.h"

namespace leaf {

class ErrorReport {
 public:
  explicit ErrorReport(Console& console) : console_(console) {}

  // "Error (" code ") : " text, an empty line, then the end of the program
  // with ErrorExitCode (throws ProgramExit).
  [[noreturn]] void StopWithError(int32_t code, const std::string& text);
  // The same with what caused it on the next line ("Cause : " cause), so
  // that whatever looks for the report line still finds it as it was.
  [[noreturn]] void StopWithError(int32_t code, const std::string& text, const std::string& cause);

  // The door ends with 0 after a report, as it always has; the compiler
  // sets 1 so that a script or a make file sees the failure.
  int ErrorExitCode = 0;

 private:
  Console& console_;
};

}  // namespace leaf
