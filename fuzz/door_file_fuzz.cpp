// Drop files come from the BBS: any bytes must give settings or a
// FatalError, never a crash. The first byte chooses the kind.
#include <cstdint>
#include <sstream>
#include <string>

#include "caller/settings.h"
#include "door/run_door.h"
#include "platform/base/exit.h"
#include "platform/console/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto kind = static_cast<leaf::DropFileKind>(data[0] % 5);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  leaf::SilentConsole console;
  leaf::DoorSettings settings;
  try {
    leaf::ReadDoorFileContent(in, kind, settings, console);
    if (kind != leaf::DropFileKind::kDoor32Sys && settings.LinesPerPage < 3) __builtin_trap();
    if (settings.TimeLimitMinutes > 1440) __builtin_trap();
  } catch (const leaf::ProgramExit& e) {
    if (e.Code != 1) __builtin_trap();
  }
  // The numbers of the options take any text too.
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  (void)leaf::DoorNumber(text, 16);
  (void)leaf::DoorNumber(text, 32);
  (void)leaf::AutoViewKindOf(text);
  return 0;
}
