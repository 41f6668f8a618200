// The door's command line and usage screen.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "caller/fatal_error.h"
#include "door/run_door.h"
#include "platform/base/exit.h"
#include "platform/fs/dosfs.h"
#include "platform/serial/open_port.h"
#include "shared/decimal.h"

namespace leaf {

int32_t DoorNumber(std::string_view text, int bits) { return ParseDecimal(text, bits, true); }

std::optional<int32_t> StrictDoorNumber(std::string_view text, int bits) {
  if (text.empty()) return std::nullopt;
  int32_t n = DoorNumber(text, bits);
  if (n == 0) {
    // DoorNumber gives 0 for junk too: accept only a real zero.
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size()) return std::nullopt;
    for (; i < text.size(); ++i)
      if (text[i] != '0') return std::nullopt;
  }
  return n;
}

AutoViewKind AutoViewKindOf(std::string_view name) {
  if (name.empty()) return AutoViewKind::kNone;
  std::string base = fs::BaseNameOf(name);
  size_t dot = base.rfind('.');
  if (dot == std::string::npos) return AutoViewKind::kOther;
  std::string ext = fs::LowerAscii(base.substr(dot + 1, 3));
  if (ext == "mag") return AutoViewKind::kMagazine;
  if (ext == "pub") return AutoViewKind::kPublication;
  return AutoViewKind::kOther;
}

void ShowDoorUsage(Console& console) {
  console.ClearScreen();
  console.SetTextColour(15);
  static const char* const kLines[] = {
      kDoorBanner,
      "",
      "Usage : LEAFDOOR [-p##, -l, -t##, -o##, -b##, -f{file}, -d{file}]",
      "",
      " -p##       Use communications port ##",
      " -l         Execute Leafdoor in local mode",
      " -t##       Set time limit to ## minutes",
      " -o##       Lock communications port at ##",
      " -b##       Set baud rate to ##",
      " -f{file}   Automatically view {file}",
      "            {file}=magazine or publication WITH EXTENTION!",
      " -d{file}   Use parameters in door file {file}",
      "            {file}=location & file name of DOOR.SYS formatted file",
      "",
  };
  for (const char* line : kLines) console.ReportLine(line);
  console.Refresh();
}

namespace {

// -s and -a name the caller's line for the whole call: whatever line the
// door file names (a COM port, COM0: or comm type 0, a handle), the
// caller is served there, and a local session is asked for by -l alone.
void KeepLineOfOptions(const DoorSettings& before, bool localBefore, OptionsReading& r) {
  if (!before.LineChosenByOptions()) return;
  r.Settings.ChooseCallerLine(before.StandardIoCaller ? 0 : -1);
  r.LocalRequested = localBefore;
}

// A later choice of the caller's line replaces an earlier one.
void ForgetLineOptions(DoorSettings& settings) {
  settings.StandardIoCaller = false;
  settings.ConnectAddress.clear();
}

// The door file comes last: what follows it is ignored.
OptionsReading ReadDoorFileAfterOptions(const std::string& value, OptionsReading r) {
  const bool localBefore = r.LocalRequested;
  const DoorSettings before = r.Settings;
  r = ReadDoorFileSettings(value, before);
  r.LocalRequested = r.LocalRequested || localBefore;
  if (!r.Error) KeepLineOfOptions(before, localBefore, r);
  return r;
}

// The line chosen last replaces a descriptor, device or host chosen
// earlier, and the line options that came with it.
void ChooseLine(DoorSettings& settings) {
  settings.ChooseCallerLine(-1);
  ForgetLineOptions(settings);
}

// The options that choose the caller's line: a COM port or device path, a
// handle, standard I/O, a host to connect out to, a raw or RLogin socket.
// False when the letter is none of them; a refused value sets `error`.
bool ReadLineOption(char option, const std::string& raw, const std::string& value, DoorSettings& settings,
                    std::optional<std::string>& error) {
  switch (option) {
    case 'p': {
      // A device path where a port number goes: taken as it was typed.
      if (raw.size() > 2 && raw[2] == '/') {
        ChooseLine(settings);
        settings.PortDevice = raw.substr(2);
        break;
      }
      int32_t n = DoorNumber(value, 16);
      if (n < 1 || n > 8) {
        error = "Invalid communications port setting (Port " + value + ")";
        break;
      }
      settings.PortIndex = static_cast<uint8_t>(n - 1);
      ChooseLine(settings);
      break;
    }
    case 'h': {
      // The caller on a descriptor the BBS left open (0: standard input
      // with standard output). 0 is a real choice here, so a value that
      // is not a number is refused rather than read as 0.
      std::optional<int32_t> fd = StrictDoorNumber(value, 32);
      if (!fd || *fd < 0) {
        error = "Invalid communications port setting (Handle " + value + ")";
        break;
      }
      ChooseLine(settings);
      settings.HandleFd = *fd;
      break;
    }
    case 's':
      // The caller on standard input and output, also when a door file
      // follows that names another line.
      ChooseLine(settings);
      settings.StandardIoCaller = true;
      settings.HandleFd = 0;
      break;
    case 'a': {
      // Connect out to a host that waits for its door on host:port.
      std::string host;
      uint16_t port = 0;
      if (!ParseHostPort(value, host, port)) {
        error = "Invalid host address setting (" + value + ")";
        break;
      }
      ChooseLine(settings);
      settings.ConnectAddress = value;
      break;
    }
    case 'r':
      settings.RawSocket = true;  // stays for a door file that follows
      break;
    case 'u':
      // RLogin: a raw line after the handshake, on standard I/O unless a
      // handle or a door file names another line.
      settings.RLogin = settings.RawSocket = true;
      if (settings.HandleFd < 0 && settings.PortDevice.empty()) settings.HandleFd = 0;
      break;
    default:
      return false;
  }
  return true;
}

// The options of the session: rates, local mode, limits, the file to show
// at once, the screen, the log and the character set. Unknown letters are
// ignored without a message; a refused value sets r.Error.
void ReadSessionOption(char option, const std::string& raw, const std::string& value, OptionsReading& r) {
  DoorSettings& settings = r.Settings;
  switch (option) {
    case 'b': {
      int32_t n = DoorNumber(value, 32);
      if (n == 0) r.Error = "Invalid baud rate setting (" + value + ")";
      else settings.BaudRate = n;
      break;
    }
    case 'o': {
      int32_t n = DoorNumber(value, 32);
      if (n == 0) r.Error = "Invalid lock baud rate setting (" + value + ")";
      else settings.LockedBaudRate = n;
      break;
    }
    case 'l':
      r.LocalRequested = true;  // cannot be withdrawn by a later option
      break;
    case 't': {
      int32_t n = DoorNumber(value, 16);
      settings.TimeLimitMinutes = (n < 1 || n > 1440) ? 1440 : n;
      break;
    }
    case 'f': {
      AutoViewKind kind = AutoViewKindOf(value);
      if (kind != AutoViewKind::kMagazine && kind != AutoViewKind::kPublication) {
        r.Error = "Specified file does not end in .MAG or .PUB";
        break;
      }
      // The argument was lower-cased; the file may be spelled otherwise.
      std::optional<std::string> found = fs::Resolve(value);
      if (!found) r.Error = value + " not found";
      else settings.AutoViewFile = *found;
      break;
    }
    case 'z': {
      // The caller's screen height by hand: pages one line shorter.
      std::optional<int32_t> lines = StrictDoorNumber(value, 16);
      if (!lines || *lines < 4 || *lines > 255) r.Error = "Invalid screen length setting (" + value + ")";
      else settings.ScreenLines = static_cast<int16_t>(*lines);
      break;
    }
    case 'w':
      break;  // the working directory was entered before the configuration
    case 'i': {
      // Minutes a caller may leave a prompt unanswered; 0 is "no limit",
      // so junk must not quietly become it.
      std::optional<int32_t> minutes = StrictDoorNumber(value, 32);
      if (!minutes || *minutes < 0) r.Error = "Invalid idle time limit setting (" + value + ")";
      else settings.IdleLimitMinutes = *minutes;
      break;
    }
    case 'q':
      settings.TimeWarnings = false;  // the host warns its callers itself
      break;
    case 'g':
      // The log's path as written: a lower-cased name would be another file.
      settings.LogPath = raw.substr(2);
      break;
    case 'c': {
      std::optional<CharacterSet> set = CharacterSetNamed(value);
      if (!set) r.Error = "Invalid character set (" + value + "), use " + kCharacterSetNames;
      else settings.CallerCharacterSet = *set;
      break;
    }
    default:
      break;  // unknown letters are ignored without a message
  }
}

}  // namespace

OptionsReading ReadOptions(const std::vector<std::string>& args, const DoorSettings& defaults) {
  OptionsReading r;
  r.Settings = defaults;
  if (args.empty()) {
    r.Usage = true;
    return r;
  }
  for (const std::string& raw : args) {
    // Options, numbers and file names are all seen in lower case.
    std::string arg = fs::LowerAscii(raw);
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) {
      r.Error = "Invalid command line option (" + arg + ")";
      return r;
    }
    if (arg.size() < 2) continue;  // a lone "-" is ignored
    const char option = arg[1];
    const std::string value = arg.substr(2);
    if (option == '?') {
      r.Usage = true;
      return r;
    }
    if (option == 'd') return ReadDoorFileAfterOptions(value, std::move(r));
    if (!ReadLineOption(option, raw, value, r.Settings, r.Error)) ReadSessionOption(option, raw, value, r);
    if (r.Error) return r;
  }
  return r;
}

bool ReportOptions(const OptionsReading& reading, DoorSettings& settings, Console& console) {
  settings = reading.Settings;
  // A screen height from the host or the sysop, where the door file gave
  // no page length: a page leaves the screen's last line to the prompt.
  if (!settings.PageLengthGiven) settings.FitPageToScreen(settings.ScreenLines);
  if (reading.Usage) {
    ShowDoorUsage(console);
    throw ProgramExit{0};
  }
  if (reading.Error) FatalError(console, *reading.Error);
  return reading.LocalRequested;
}

bool ParseCommandLine(const std::vector<std::string>& args, DoorSettings& settings,
                      Console& console) {
  return ReportOptions(ReadOptions(args, settings), settings, console);
}

std::optional<std::string> WorkingDirectoryOption(const std::vector<std::string>& args) {
  std::optional<std::string> dir;
  for (const std::string& raw : args) {
    if (raw.size() < 2 || (raw[0] != '-' && raw[0] != '/')) continue;
    char option = fs::LowerAscii(raw.substr(1, 1))[0];
    if (option == 'd') break;  // the door file ends the command line
    // Taken as typed: a directory's name keeps its case.
    if (option == 'w' && raw.size() > 2) dir = raw.substr(2);
  }
  return dir;
}

namespace {

// Changes to the -w directory, found without regard to case. False when
// there is no such directory or it cannot be entered.
bool ChangeToDirectory(const std::string& dir) {
  std::optional<std::string> found = fs::Resolve(dir);
  std::error_code ec;
  return found && std::filesystem::is_directory(*found, ec) && chdir(found->c_str()) == 0;
}

}  // namespace

void EnterWorkingDirectory(const std::vector<std::string>& args, Console& console) {
  std::optional<std::string> dir = WorkingDirectoryOption(args);
  if (dir && !ChangeToDirectory(*dir))
    FatalError(console, "Working directory not found (" + *dir + ")");
}

bool CallerOnStandardIo(const std::vector<std::string>& args) {
  // A door file named relative to -w is found from there, as the real
  // reading will find it; the start directory is entered again after.
  std::optional<std::string> dir = WorkingDirectoryOption(args);
  int start = dir ? open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  bool entered = start >= 0 && ChangeToDirectory(*dir);
  struct Back {
    int Fd;
    bool Entered;
    ~Back() {
      if (Entered) (void)!fchdir(Fd);
      if (Fd >= 0) close(Fd);
    }
  } back{start, entered};

  // The console has to exist before the options are read and reported, so
  // they are read once ahead on default settings; only the real reading
  // reports what it finds.
  const OptionsReading r = ReadOptions(args, DoorSettings{});
  if (r.Usage || r.Error || r.LocalRequested) return false;
  return r.Settings.HandleFd == 0 || r.Settings.HandleFd == 1;
}

LocalConsole::Mode DoorConsoleMode(const std::vector<std::string>& args, bool stdoutIsTty) {
  if (CallerOnStandardIo(args)) return LocalConsole::Mode::kMemoryStderr;
  return stdoutIsTty ? LocalConsole::Mode::kTerminal : LocalConsole::Mode::kMemory;
}

}  // namespace leaf
