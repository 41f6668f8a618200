#include <fcntl.h>

#include <algorithm>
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

namespace {

// False only when another run holds the destination: a directory that
// cannot be opened is left to the job, which reports it.
bool LockDestination(DirectoryLock& lock, const std::string& destination) {
  const int fd = ::open(destination.empty() ? "." : destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 || lock.TryLockDescriptor(fd);
}

}  // namespace

int RunLeafbind(Console& console, const std::vector<std::string>& args, bool plainProgress,
                const std::vector<LeafbindJob>& moreJobs) {
  auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::string(); };
  Foundation f(console);
  f.PlainProgress = plainProgress;
  // A script or a make file must see a failed job: every report ends the
  // run with a status other than 0.
  f.ErrorExitCode = kExitFailed;
  int status = 0;
  try {
    console.ClearScreen();
    console.WriteLine(kLeafbindBanner);
    f.InitFoundation();
    f.ReadConfiguration();
    const std::string job = fs::UpperAscii(arg(0));
    // The new magazine or publication is written into its destination and
    // the temporary directory is cleared afterwards: a destination there,
    // or below it, would lose what was just built (or the old issues).
    const bool building = job == "CM" || job == "CP";
    const std::string destination = building ? DestinationDirectory(arg(job == "CM" ? 2 : 1)) : std::string();
    if (building) f.RefuseTemporaryAbove(destination.empty() ? "." : destination, "the destination directory");
    // A door that is showing a magazine works in the temporary directory
    // and holds its lock: clearing it now would pull the files from under
    // the caller.
    DirectoryLock lock;
    if (building && !lock.TryLock(f.TemporaryDirectory)) f.StopWithError(0, "Temporary directory is in use");
    // Two runs replacing files in one destination would each rename the
    // other's half-written stand-in into place.
    DirectoryLock destinationLock;
    if (building && !LockDestination(destinationLock, destination))
      f.StopWithError(0, "Destination directory is in use");
    if (job == "CM") {
      CompileMagazine(f, arg(1), arg(2));
    } else if (job == "CP") {
      BuildPublication(f, arg(1));
    } else if (job == "CK") {
      // A check writes nothing and clears nothing, so it needs no lock.
      status = CheckScript(f, arg(1)) == 0 ? 0 : kExitFailed;
    } else if (auto more = std::find_if(moreJobs.begin(), moreJobs.end(),
                                        [&](const LeafbindJob& j) { return j.Word == job; });
               more != moreJobs.end()) {
      more->Run(f, arg(1), arg(2));
    } else {
      ShowUsage(console);
    }
  } catch (const ProgramExit& end) {
    // Every report has been written.
    status = end.Code;
  } catch (const std::bad_alloc&) {
    try {
      f.StopWithError(0, "Insufficient memory");
    } catch (const ProgramExit& end) {
      status = end.Code;
    }
  }
  console.Refresh();
  return status;
}

}  // namespace leaf
