#include "shared/error_report.h"

#include "platform/base/exit.h"

namespace leaf {

void ErrorReport::StopWithError(int32_t code, const std::string& text) { StopWithError(code, text, ""); }

void ErrorReport::StopWithError(int32_t code, const std::string& text, const std::string& cause) {
  console_.ReportLine("Error (" + std::to_string(code) + ") : " + text);
  if (!cause.empty()) console_.ReportLine("Cause : " + cause);
  console_.WriteLine("");
  console_.Refresh();
  throw ProgramExit{ErrorExitCode};
}

}  // namespace leaf
