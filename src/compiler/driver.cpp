#include <new>

#include "compiler/compiler.h"
#include "platform/base/exit.h"
#include "platform/fs/dosfs.h"
#include "shared/node_lock.h"

namespace leaf {

void ShowUsage(Console& console) {
  console.ClearScreen();
  console.SetTextColour(15);
  console.ReportLine(kLeafbindBanner);
  console.ReportLine("");
  console.ReportLine("Usage : LEAFBIND [cm|cp] [{script name}|{publication dir}]");
  // Starts under "[{script name}" of the line above.
  console.ReportLine(std::string(25, ' ') + "[{desination magazine}]");
  console.ReportLine("");
  console.ReportLine("cm {filename.scr} {destination magazine directory}");
  console.ReportLine("   Compile script file into .MAG file");
  console.ReportLine("");
  console.ReportLine("cp {destination publication archive}");
  console.ReportLine("   Compile .MAG files in a .PUB file");
  console.ReportLine("");
}

int RunLeafbind(Console& console, const std::vector<std::string>& args, bool plainProgress) {
  auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::string(); };
  Foundation f(console);
  f.PlainProgress = plainProgress;
  try {
    console.ClearScreen();
    console.WriteLine(kLeafbindBanner);
    f.InitFoundation();
    f.ReadConfiguration();
    const std::string job = fs::UpperAscii(arg(0));
    // A door that is showing a magazine works in the temporary directory
    // and holds its lock: clearing it now would pull the files from under
    // the caller.
    DirectoryLock lock;
    if ((job == "CM" || job == "CP") && !lock.TryLock(f.TemporaryDirectory))
      f.StopWithError(0, "Temporary directory is in use");
    if (job == "CM") {
      CompileMagazine(f, arg(1), arg(2));
    } else if (job == "CP") {
      BuildPublication(f, arg(1));
    } else {
      ShowUsage(console);
    }
  } catch (const ProgramExit&) {
    // Every report has been written; the compiler always ends with 0.
  } catch (const std::bad_alloc&) {
    try {
      f.StopWithError(0, "Insufficient memory");
    } catch (const ProgramExit&) {
    }
  }
  console.Refresh();
  return 0;
}

}  // namespace leaf
