// The door's command line and usage screen.
#include <optional>

#include "door/fatal_error.h"
#include "door/startup/run_door.h"
#include "platform/base/exit.h"
#include "platform/fs/dosfs.h"

namespace leaf {

namespace {

// A number that must be one, for values where 0 is a valid answer and a
// mistyped value must not quietly become it.
std::optional<int32_t> StrictNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int32_t n = DoorNumber(text, 32);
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

}  // namespace

int32_t DoorNumber(std::string_view text, int bits) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return 0;
  const int64_t limit = bits == 16 ? 32768 : 2147483648LL;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > limit) return 0;
  }
  if (negative) value = -value;
  if (value >= limit) return 0;  // only the negative end reaches the limit
  return static_cast<int32_t>(value);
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

bool ParseCommandLine(const std::vector<std::string>& args, DoorSettings& settings,
                      Console& console) {
  if (args.empty()) {
    ShowDoorUsage(console);
    throw ProgramExit{0};
  }
  bool localRequested = false;
  for (const std::string& raw : args) {
    // Options, numbers and file names are all seen in lower case.
    std::string arg = fs::LowerAscii(raw);
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/'))
      FatalError(console, "Invalid command line option (" + arg + ")");
    if (arg.size() < 2) continue;  // a lone "-" is ignored
    char option = arg[1];
    std::string value = arg.substr(2);
    switch (option) {
      case '?':
        ShowDoorUsage(console);
        throw ProgramExit{0};
      case 'd':
        // The door file comes last: what follows it is ignored.
        if (ReadDoorFile(value, settings, console)) localRequested = true;
        return localRequested;
      case 'p': {
        int32_t n = DoorNumber(value, 16);
        if (n < 1 || n > 8)
          FatalError(console, "Invalid communications port setting (Port " + value + ")");
        settings.PortIndex = static_cast<uint8_t>(n - 1);
        // A COM port chosen later replaces a descriptor chosen earlier.
        settings.HandleFd = -1;
        settings.HandleIsTelnet = false;
        break;
      }
      case 'b': {
        int32_t n = DoorNumber(value, 32);
        if (n == 0) FatalError(console, "Invalid baud rate setting (" + value + ")");
        settings.BaudRate = n;
        break;
      }
      case 'o': {
        int32_t n = DoorNumber(value, 32);
        if (n == 0) FatalError(console, "Invalid lock baud rate setting (" + value + ")");
        settings.LockedBaudRate = n;
        break;
      }
      case 'l':
        localRequested = true;  // cannot be withdrawn by a later option
        break;
      case 't': {
        int32_t n = DoorNumber(value, 16);
        settings.TimeLimitMinutes = (n < 1 || n > 1440) ? 1440 : n;
        break;
      }
      case 'f': {
        AutoViewKind kind = AutoViewKindOf(value);
        if (kind != AutoViewKind::kMagazine && kind != AutoViewKind::kPublication)
          FatalError(console, "Specified file does not end in .MAG or .PUB");
        // The argument was lower-cased; the file may be spelled otherwise.
        std::optional<std::string> found = fs::Resolve(value);
        if (!found) FatalError(console, value + " not found");
        settings.AutoViewFile = *found;
        break;
      }
      case 'h': {
        // The caller on a descriptor the BBS left open (0: standard input
        // with standard output). 0 is a real choice here, so a value that
        // is not a number is refused rather than read as 0.
        std::optional<int32_t> fd = StrictNumber(value);
        if (!fd || *fd < 0)
          FatalError(console, "Invalid communications port setting (Handle " + value + ")");
        settings.HandleFd = *fd;
        settings.HandleIsTelnet = false;
        break;
      }
      case 'i': {
        // Minutes a caller may leave a prompt unanswered; 0 is "no limit",
        // so junk must not quietly become it.
        std::optional<int32_t> minutes = StrictNumber(value);
        if (!minutes || *minutes < 0)
          FatalError(console, "Invalid idle time limit setting (" + value + ")");
        settings.IdleLimitMinutes = *minutes;
        break;
      }
      case 'g':
        // The log's path as written: a lower-cased name would be another file.
        settings.LogPath = raw.substr(2);
        break;
      default:
        break;  // unknown letters are ignored without a message
    }
  }
  return localRequested;
}

bool CallerOnStandardIo(const std::vector<std::string>& args) {
  // The console has to exist before the options are read, so the options
  // are read once ahead, quietly, on scratch settings. Whatever ends that
  // reading (usage, an error) is seen again, with its messages, by the
  // real reading.
  SilentConsole quiet;
  DoorSettings scratch;
  try {
    bool local = ParseCommandLine(args, scratch, quiet);
    return !local && (scratch.HandleFd == 0 || scratch.HandleFd == 1);
  } catch (const ProgramExit&) {
    return false;
  }
}

LocalConsole::Mode DoorConsoleMode(const std::vector<std::string>& args, bool stdoutIsTty) {
  if (CallerOnStandardIo(args)) return LocalConsole::Mode::kMemoryStderr;
  return stdoutIsTty ? LocalConsole::Mode::kTerminal : LocalConsole::Mode::kMemory;
}

}  // namespace leaf
