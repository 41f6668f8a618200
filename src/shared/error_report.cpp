#include "shared/error_report.h"

#include "platform/base/exit.h"

namespace leaf {

void ErrorReport::StopWithError(int32_t code, const std::string& text) {
  console_.ReportLine("Error (" + std::to_string(code) + ") : " + text);
  console_.WriteLine("");
  console_.Refresh();
  throw ProgramExit{ErrorExitCode};
}

}  // namespace leaf
