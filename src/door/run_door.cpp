// The door's start-up, in the order the door has always followed.
#include <initializer_list>
#include <memory>

#include "browser/browser.h"
#include "caller/caller_terminal.h"
#include "caller/communications.h"
#include "door/run_door.h"
#include "platform/fs/dosfs.h"
#include "platform/base/exit.h"
#include "platform/serial/fd_port.h"
#include "platform/serial/port.h"
#include "platform/serial/rlogin.h"
#include "caller/fatal_error.h"
#include "shared/node_lock.h"
#include "shared/session_log.h"
#include "transfer/download.h"

namespace leaf {

namespace {

// The browser hands every download to the transfers through this, with
// the line the door opened.
Browser::DownloadFunction MakeDownload(CallerTerminal& terminal, const DownloadLine& line) {
  return [&terminal, line](const std::string& path) { DownloadFile(terminal, line, path); };
}

// The kind of line and its speed, for the log's first line of a session.
// Telnet is what the open line speaks (a TCP socket handed over with -h
// speaks it too), and a device named in place of a port is named as such.
std::string DescribeLine(const DoorSettings& s, const Port* port) {
  if (s.LocalMode) return "local";
  std::string line;
  if (!s.ConnectAddress.empty())
    line = std::string(port && port->IsTelnet() ? "telnet" : "connection") + " to " + s.ConnectAddress;
  else if (s.HandleFd >= 0)
    line = (port && port->IsTelnet() ? "telnet on handle " : "handle ") + std::to_string(s.HandleFd);
  else if (!s.PortDevice.empty())
    line = s.PortDevice;
  else
    line = "COM" + std::to_string(s.PortIndex + 1);
  if (s.RLogin) line = "rlogin on " + line;
  line += " " + std::to_string(s.BaudRate) + " bit/s";
  if (s.LockedBaudRate != 0) line += " (port locked at " + std::to_string(s.LockedBaudRate) + ")";
  return line;
}

void RunSession(Foundation& foundation, CallerTerminal& terminal, const DownloadLine& line,
                DoorSettings& settings, const NodeDirectories& nodeDirectories);

// A board hands its caller over by RLogin: the caller's name is the user
// it names on this side, and under AUTO a terminal type that says what the
// caller's terminal is settles the character set without a probe.
void TakeRLoginOpening(Port& port, Clock& clock, DoorSettings& settings, Console& console, SessionLog& log) {
  constexpr int64_t kOpeningMs = 30000;
  std::string why;
  std::optional<RLoginRequest> opening = RLoginHandshake(port, clock, kOpeningMs, &why);
  if (!opening) {
    // The log tells the node's sysop why a connection came to nothing.
    log.SetCaller(settings.NodeNumber, "");
    log.Event("start: " + DescribeLine(settings, &port));
    log.End("error: RLogin handshake failed (" + why + ")");
    FatalError(console, "RLogin handshake failed (" + why + ")");
  }
  settings.CallerName = opening->ServerUser.empty() ? opening->ClientUser : opening->ServerUser;
  if (settings.CallerCharacterSet == CharacterSet::kAuto)
    if (std::optional<CharacterSet> set = CharacterSetOfTerminal(opening->Terminal))
      settings.CallerCharacterSet = *set;
  if (opening->Speed > 0) settings.BaudRate = opening->Speed;
}

}  // namespace

std::optional<CharacterSet> CharacterSetOfTerminal(std::string_view terminal) {
  const std::string name = fs::LowerAscii(terminal);
  if (name.find("utf8") != std::string::npos || name.find("utf-8") != std::string::npos)
    return CharacterSet::kUtf8;
  // The terminals of BBS callers: code page 437 with ANSI.
  for (const char* bbs : {"ansi-bbs", "ansibbs", "pcansi", "pc-ansi", "syncterm", "netrunner", "icyterm", "cp437"})
    if (name.find(bbs) != std::string::npos) return CharacterSet::kCp437;
  return std::nullopt;
}

void RunDoor(const std::vector<std::string>& args, Clock& clock, LocalConsole& console,
             Foundation& foundation, DoorSettings& settings) {
  // The local renderer lives in the caller terminal, so that everything
  // below can be shown.
  settings.LocalMode = true;  // until the options have been read
  CallerTerminal terminal(settings, console, nullptr, clock);

  // 1. Break checking: on the sysop's terminal (raw mode) Ctrl-C arrives
  //    as a key, the abort key, and no signal stops the door; there is
  //    nothing to switch on.
  // 2. The banner.
  console.ClearScreen();
  console.WriteLine(kDoorBanner);
  console.Refresh();
  // 3. The configuration, in the -w directory when one is given; a bad one
  //    ends the door here.
  EnterWorkingDirectory(args, console);
  foundation.InitFoundation();
  foundation.ReadConfiguration();
  // 4. Defaults, set after the configuration has been read.
  settings = DoorSettings{};
  // 5. Options and door file.
  bool localRequested = ParseCommandLine(args, settings, console);
  // Every visit clears the temporary directory before it extracts: a -f
  // file there would be erased before it is read, and the log (-g) at the
  // first clearing, the session's lines going to a file nobody can read.
  for (const std::string* path : {&settings.AutoViewFile, &settings.LogPath}) {
    if (path->empty()) continue;
    const std::string where = fs::DirectoryOf(fs::NormalizeSeparators(*path));
    foundation.RefuseTemporaryAbove(where.empty() ? "." : where, "the directory of " + *path);
  }
  // Several doors may share one temporary directory (one per node): this
  // one works in it when it is free, else in a node directory of its own
  // inside it, so that no door clears a magazine another caller is reading.
  // The lock lasts as long as the door.
  DirectoryLock nodeLock;
  NodeDirectories nodeDirectories;
  if (!ClaimNodeDirectories(foundation.TemporaryDirectory, settings.NodeNumber, nodeLock,
                            nodeDirectories))
    foundation.StopWithError(0, "Temporary directory is in use");
  foundation.TemporaryDirectory = nodeDirectories.Work;
  // A caller who hangs up during a long extraction is let go at once; the
  // check goes with the terminal it asks.
  foundation.SetAbortCheck([&terminal] { terminal.EndIfCarrierLost(); });
  struct ForgetAbortCheck {
    Foundation& f;
    ~ForgetAbortCheck() { f.SetAbortCheck(nullptr); }
  } forget{foundation};
  // The sysop's log, when asked for; a log that cannot be opened has been
  // reported and the door goes on without it.
  SessionLog log(console);
  if (!settings.LogPath.empty() && log.Open(settings.LogPath)) terminal.SetSessionLog(&log);
  // 6. The caller's time starts now.
  terminal.StartSessionClock();
  // 7. The line to the caller.
  std::unique_ptr<Port> port;
  if (localRequested) {
    settings.LocalMode = true;
    // No line: a hang-up signal ends the door as it always has.
    if (HangupSignalled()) throw ProgramExit{0};
    ForgetHangupSignals();
  } else {
    settings.LocalMode = false;
    // A host that keeps the line open after its caller has gone (a pty, a
    // socket of its own) says so by SIGHUP or SIGTERM: a lost carrier,
    // with the log's last line and the terminals put back.
    WatchHangupSignals();
    port = SetUpCommunications(settings, terminal);
    terminal.SetPort(port.get());
    if (settings.RLogin) TakeRLoginOpening(*port, clock, settings, console, log);
    terminal.CallerDisplay().TakeWindowSize();
    // The caller's character set, probed first when AUTO.
    terminal.StartCallerCharset();
  }
  log.SetCaller(settings.NodeNumber, settings.LocalMode ? std::string("Sysop") : settings.CallerName);
  log.Event("start: " + DescribeLine(settings, port.get()));
  try {
    RunSession(foundation, terminal, DownloadLine{port.get(), clock, console}, settings, nodeDirectories);
  } catch (const ProgramExit& end) {
    // Ends that did not say why (fatal errors of the browser among them).
    log.End(end.Code == 0 ? "ended" : "error");
    throw;
  }
  // 9. The caller quit: main() ends with exit code 0. The port is released
  //    as this function unwinds, with DTR left raised.
  terminal.CallerDisplay().Finish();
  log.End("quit");
}

namespace {

void RunSession(Foundation& foundation, CallerTerminal& terminal, const DownloadLine& line,
                DoorSettings& settings, const NodeDirectories& nodeDirectories) {
  // 8. Hand-over.
  Browser browser(foundation, terminal, MakeDownload(terminal, line));
  // A node's copies of publications' magazines and its gathered downloads
  // stay in a directory of its own: in the current directory they could
  // overwrite the sysop's files, in the temporary directory a member.
  browser.SetPublicationCopyDirectory(nodeDirectories.Copies);
  switch (AutoViewKindOf(settings.AutoViewFile)) {
    case AutoViewKind::kMagazine:
      browser.VisitMagazine(settings.AutoViewFile);
      break;
    case AutoViewKind::kPublication:
      browser.BrowsePublication(settings.AutoViewFile);
      break;
    default:
      browser.BrowseCatalog();
      break;
  }
}

}  // namespace

}  // namespace leaf
