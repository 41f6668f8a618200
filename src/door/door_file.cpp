// Drop files: every kind a BBS may write, told apart by the file's name.
// One row of kDropFileKinds per kind: its name, how a file name is known
// as one, and its reader. A name that is none of them is read as DOOR.SYS,
// the door's own kind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <sstream>

#include "caller/fatal_error.h"
#include "door/run_door.h"
#include "platform/fs/dosfs.h"

namespace leaf {

namespace {

// The longest layout (DOOR.SYS as most hosts write it) has 52 lines; none
// of the readers looks further.
constexpr size_t kLinesWanted = 52;
constexpr size_t kMaxLineLength = 255;
constexpr size_t kMaxDoorFileBytes = 1 << 20;
// Minutes left above a day count as a day: the rule of -t, and what a
// host's "unlimited" (99999, 32768) comes to.
constexpr int64_t kMostMinutes = 1440;

// The drop file as DOS text: CR LF (or CR, or LF alone) ends a line, a
// Ctrl-Z ends the file, a line counts at most 255 characters. Lines past
// the end read as empty text.
class DropFileLines {
 public:
  explicit DropFileLines(std::istream& in) {
    std::string line;
    bool pendingLine = false;
    char c;
    while (lines_.size() < kLinesWanted && in.get(c)) {
      if (c == '\x1a') break;
      if (c == '\r' || c == '\n') {
        lines_.push_back(line);
        line.clear();
        pendingLine = false;
        if (c == '\r' && in.peek() == '\n') in.get(c);
        continue;
      }
      if (line.size() < kMaxLineLength) line.push_back(c);
      pendingLine = true;
    }
    if (pendingLine && lines_.size() < kLinesWanted) lines_.push_back(line);
  }
  // Line n, counted from 1.
  const std::string& Line(size_t n) const {
    static const std::string empty;
    return n >= 1 && n <= lines_.size() ? lines_[n - 1] : empty;
  }
  size_t Count() const { return lines_.size(); }

 private:
  std::vector<std::string> lines_;
};

// What a reader knows besides the lines: the file's name as found (for
// messages, and the node in a DORINFOx.DEF name) and the wall clock (a
// BBSDEV.DRP gives its end as a moment, not as minutes).
struct DropFileSource {
  std::string Name;
  std::time_t Now = 0;
};

// A descriptor number: digits only (0 is a real answer, so junk must not
// become it).
std::optional<int> DescriptorNumber(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Standard input and output can carry a caller: sockets, pipes, or a tty
// (the pty a host runs its stdio doors on); not a file, not closed.
bool StandardIoIsALine() {
  for (int fd : {0, 1}) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !(S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode) || isatty(fd))) return false;
  }
  return true;
}

std::string Trimmed(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return std::string(text.substr(b, e - b));
}

// A signed decimal number of any length, saturated far beyond every range
// the readers use (so a huge "unlimited" stays huge and never wraps).
std::optional<int64_t> WholeNumber(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value < 1000000000000LL ? value * 10 + (text[i] - '0') : value;
  }
  return negative ? -value : value;
}

// Minutes as the door keeps them: more than a day is a day; 0 and less
// stay (the call ends at the first menu prompt).
int32_t FittedMinutes(int64_t minutes) {
  if (minutes > kMostMinutes) return static_cast<int32_t>(kMostMinutes);
  return static_cast<int32_t>(minutes < -kMostMinutes ? -kMostMinutes : minutes);
}

// A screen length for paging: a page shorter than three lines would leave
// no room for the prompt and make paging loop; such a page is taken as a
// normal screen.
int16_t PageLength(int64_t lines) {
  if (lines < 3) return 24;
  return static_cast<int16_t>(lines > 32767 ? 32767 : lines);
}

// The readers of the kinds that DOOR.SYS's own rules do not cover share
// one way to complain: the file by name, the line, what it should hold.
class LineReader {
 public:
  LineReader(const DropFileLines& file, const DropFileSource& source, OptionsReading& r)
      : file_(file), source_(source), r_(r) {}
  const std::string& Line(size_t n) const { return file_.Line(n); }
  // Line n as a number, blanks around it allowed; nullopt after the
  // error.
  std::optional<int64_t> Number(size_t n, const char* what) {
    std::optional<int64_t> v = WholeNumber(Trimmed(Line(n)));
    if (!v) Fail(n, what);
    return v;
  }
  bool Fail(size_t n, const std::string& what) {
    if (!r_.Error)
      r_.Error = "Invalid door file " + source_.Name + " (line " + std::to_string(n) + ", " + what +
                 ": \"" + Line(n) + "\")";
    return false;
  }
  // The file is too short to be of the kind at all.
  bool TooShort(size_t wanted) {
    if (!r_.Error)
      r_.Error = "Invalid door file " + source_.Name + " (" + std::to_string(file_.Count()) +
                 " lines, at least " + std::to_string(wanted) + " expected)";
    return false;
  }
  const DropFileSource& Source() const { return source_; }

 private:
  const DropFileLines& file_;
  const DropFileSource& source_;
  OptionsReading& r_;
};

// A COM port (1 to 8) for the line; 0 asks for a local session.
void UseComPort(int n, OptionsReading& r) {
  if (n == 0) {
    r.LocalRequested = true;
    return;
  }
  r.Settings.PortIndex = static_cast<uint8_t>(n - 1);
  r.Settings.ChooseCallerLine(-1);
}

// Each reader fills r.Settings from the file and sets r.LocalRequested, or
// sets r.Error at the first bad line; false then.

// DOOR.SYS, as the door has always read it; minutes that do not fit count
// as a day.
bool ReadDoorSys(const DropFileLines& file, const DropFileSource&, OptionsReading& r) {
  DoorSettings& settings = r.Settings;
  // Line 1, the port (such as COM2:): its fourth character alone counts.
  const std::string& port = file.Line(1);
  const std::string badPort = "Invalid communications port setting (Port " + port + ")";
  // A device path where the port goes (/dev/ttyUSB0): set up like a COM
  // port.
  if (!port.empty() && port[0] == '/') {
    settings.ChooseCallerLine(-1, false, port);
  } else if (port.size() < 4) {
    r.Error = badPort;
    return false;
  }
  int n = port[0] == '/' ? -1 : (port[3] >= '0' && port[3] <= '9') ? port[3] - '0' : 0;
  if (n > 8) {
    r.Error = badPort;
    return false;
  }
  if (n >= 0) UseComPort(n, r);
  // Line 2, the connection speed, checked for a local port as well.
  int32_t baud = DoorNumber(file.Line(2), 32);
  if (baud == 0) {
    r.Error = "Invalid baud rate setting (" + file.Line(2) + ")";
    return false;
  }
  settings.BaudRate = baud;
  settings.NodeNumber = DoorNumber(file.Line(4), 32);
  settings.CallerName = file.Line(10);  // the user's full name
  settings.LockedBaudRate = DoorNumber(file.Line(5), 32);
  // Minutes left, taken as they are (not a number gives 0): 0 or less
  // ends the call at the first menu prompt.
  const std::string& minutes = file.Line(19);
  size_t blanks = minutes.find_first_not_of(' ');
  settings.TimeLimitMinutes =
      FittedMinutes(WholeNumber(blanks == std::string::npos ? "" : minutes.substr(blanks)).value_or(0));
  settings.ColourEnabled = fs::UpperAscii(file.Line(20)) == "GR";
  int32_t pageLength = DoorNumber(file.Line(21), 16);
  settings.LinesPerPage = PageLength(pageLength);
  settings.PageLengthGiven = pageLength >= 3;
  return true;
}

bool ReadDoor32Sys(const DropFileLines& file, const DropFileSource&, OptionsReading& r) {
  DoorSettings& settings = r.Settings;
  // Numbers may have blanks around them; messages quote the lines as read.
  auto number = [&file](size_t n) { return Trimmed(file.Line(n)); };
  // Line 1, the kind of line: 0 local, 1 serial, 2 telnet. An empty or
  // garbled file must not pass for a local session.
  const int32_t commType = StrictDoorNumber(number(1), 16).value_or(-1);
  if (commType < 0 || commType > 2) {
    r.Error = "Invalid communications port setting (Port " + file.Line(1) + ")";
    return false;
  }
  bool local = commType == 0;
  // Where -s or -a has named the caller's line, the handle is not used.
  if (!local && !settings.LineChosenByOptions()) {
    const std::string handle = number(2);
    std::optional<int> fd = DescriptorNumber(handle);
    // Hosts that run their doors on standard input and output write -1, or
    // nothing, here: the caller is then on the door's own standard input
    // and output, when those are a socket or a pipe.
    if ((handle.empty() || (handle[0] == '-' && DoorNumber(handle, 32) < 0)) && StandardIoIsALine())
      fd = 0;
    if (!fd) {
      r.Error = "Invalid communications port setting (Handle " + file.Line(2) + ")";
      return false;
    }
    settings.ChooseCallerLine(*fd, commType == 2);
  }
  // Line 3, the speed. A local session often gives 0 here, so only a
  // remote caller needs one.
  int32_t baud = DoorNumber(number(3), 32);
  if (baud != 0) {
    settings.BaudRate = baud;
  } else if (!local) {
    r.Error = "Invalid baud rate setting (" + file.Line(3) + ")";
    return false;
  }
  settings.TimeLimitMinutes = FittedMinutes(WholeNumber(number(9)).value_or(0));
  // Emulation: 0 plain text, 1 and up ANSI.
  settings.ColourEnabled = DoorNumber(number(10), 16) >= 1;
  settings.NodeNumber = DoorNumber(number(11), 32);
  // Line 6, the user's real name; line 7, the alias, where a BBS gives
  // only that.
  settings.CallerName = file.Line(6).empty() ? file.Line(7) : file.Line(6);
  r.LocalRequested = local;
  return true;
}

// DORINFOx.DEF, 13 lines:
//   1 BBS name          5 "38400 BAUD,N,8,1"   9 caller's city
//   2 sysop first name  6 0 (network flag)    10 graphics: 0 none, 1 and up ANSI
//   3 sysop last name   7 caller first name   11 security level
//   4 COMn, COM0 local  8 caller last name    12 minutes left
//                                             13 -1 (FOSSIL flag)
// The x of the name is the node: 1 to 9, 0 for 10, A to Z for 11 to 36.
bool ReadDorinfoDef(const DropFileLines& file, const DropFileSource& source, OptionsReading& r) {
  LineReader in(file, source, r);
  if (file.Count() < 12) return in.TooShort(12);
  DoorSettings& settings = r.Settings;
  const std::string port = fs::UpperAscii(Trimmed(in.Line(4)));
  std::optional<int64_t> com = port.size() >= 4 && port.compare(0, 3, "COM") == 0
                                   ? WholeNumber(port.substr(3, port.back() == ':' ? port.size() - 4 : std::string::npos))
                                   : std::nullopt;
  if (!com || *com < 0 || *com > 8) return in.Fail(4, "the port, COM0 to COM8");
  UseComPort(static_cast<int>(*com), r);
  // "38400 BAUD,N,8,1": the number before the first blank or comma.
  const std::string speedLine = Trimmed(in.Line(5));
  std::optional<int64_t> baud = WholeNumber(speedLine.substr(0, speedLine.find_first_of(" ,")));
  if (!baud || *baud < 0 || *baud > INT32_MAX || (*baud == 0 && *com != 0))
    return in.Fail(5, "the speed");
  if (*baud != 0) settings.BaudRate = static_cast<int32_t>(*baud);
  std::optional<int64_t> graphics = in.Number(10, "the graphics mode");
  if (!graphics) return false;
  settings.ColourEnabled = *graphics >= 1;
  std::optional<int64_t> minutes = in.Number(12, "the minutes left");
  if (!minutes) return false;
  settings.TimeLimitMinutes = FittedMinutes(*minutes);
  const std::string first = Trimmed(in.Line(7)), last = Trimmed(in.Line(8));
  settings.CallerName = last.empty() ? first : first.empty() ? last : first + " " + last;
  const std::string base = fs::UpperAscii(fs::BaseNameOf(source.Name));
  const char x = base.size() > 7 ? base[7] : '?';
  if (x >= '0' && x <= '9')
    settings.NodeNumber = x == '0' ? 10 : x - '0';
  else if (x >= 'A' && x <= 'Z')
    settings.NodeNumber = x - 'A' + 11;
  return true;
}

// CHAIN.TXT, about 31 lines; the ones read:
//   2 the user's handle     10 screen rows             21 "KB" (or 0) local, else the speed
//   3 the user's real name  14 1 ANSI, 0 none          22 the COM port (0: none)
//                           16 time left, in SECONDS
bool ReadChainTxt(const DropFileLines& file, const DropFileSource& source, OptionsReading& r) {
  LineReader in(file, source, r);
  if (file.Count() < 22) return in.TooShort(22);
  DoorSettings& settings = r.Settings;
  std::optional<int64_t> ansi = in.Number(14, "ANSI, 1 or 0");
  if (!ansi) return false;
  settings.ColourEnabled = *ansi != 0;
  std::optional<int64_t> seconds = in.Number(16, "the seconds left");
  if (!seconds) return false;
  // Whole minutes: a part-used minute is not given.
  settings.TimeLimitMinutes = FittedMinutes(*seconds >= 0 ? *seconds / 60 : -((-*seconds + 59) / 60));
  const std::string rows = Trimmed(in.Line(10));
  if (!rows.empty()) {
    std::optional<int64_t> n = in.Number(10, "the screen rows");
    if (!n) return false;
    if (*n > 0) settings.ScreenLines = static_cast<int16_t>(*n > 32767 ? 32767 : *n);
  }
  const std::string speed = fs::UpperAscii(Trimmed(in.Line(21)));
  if (speed == "KB" || speed == "0") {
    r.LocalRequested = true;
  } else {
    std::optional<int64_t> baud = in.Number(21, "the speed, or KB for a local caller");
    if (!baud) return false;
    if (*baud < 0 || *baud > INT32_MAX) return in.Fail(21, "the speed, or KB for a local caller");
    settings.BaudRate = static_cast<int32_t>(*baud);
    std::optional<int64_t> com = in.Number(22, "the COM port");
    if (!com) return false;
    if (*com < 0 || *com > 8) return in.Fail(22, "the COM port, 0 to 8");
    UseComPort(static_cast<int>(*com), r);
  }
  const std::string real = Trimmed(in.Line(3)), handle = Trimmed(in.Line(2));
  settings.CallerName = real.empty() ? handle : real;
  return true;
}

// BBSDEV.DRP, UTF-8 text of 19 lines (a newer minor version may add lines
// after them; a new major version changes them):
//   1 version, 1.x           8 ANSI, Y or N           14 BBS software
//   2 line: local, stdio,    9 RIP, Y or N            15 board name
//     socket, serial        10 CTerm version          16 sysop name
//   3 its handle or port    11 logoff time, UTC,      17 access level
//   4 the user's alias         YYYY-MM-DDTHH:MM:SSZ;  18 node number
//   5 the user's key           empty: none            19 (not read)
//   6 screen columns        12 character encoding
//   7 screen rows           13 language
bool ReadBbsdevDrp(const DropFileLines& file, const DropFileSource& source, OptionsReading& r) {
  LineReader in(file, source, r);
  if (file.Count() < 18) return in.TooShort(19);
  DoorSettings& settings = r.Settings;
  const std::string version = Trimmed(in.Line(1));
  if (version.size() < 3 || version.compare(0, 2, "1.") != 0 || !WholeNumber(version.substr(2)) ||
      version[2] == '-' || version[2] == '+')
    return in.Fail(1, "the version, 1.x");
  // The line to the caller.
  const std::string kind = fs::LowerAscii(Trimmed(in.Line(2)));
  const std::string param = Trimmed(in.Line(3));
  if (kind == "local") {
    r.LocalRequested = true;
  } else if (kind == "stdio") {
    settings.ChooseCallerLine(0);
  } else if (kind == "socket") {
    // A socket the host has answered: telnet, as DOOR32.SYS's type 2
    // (-r makes it a raw line). Where -s or -a has named the caller's
    // line, the handle is not used.
    if (!settings.LineChosenByOptions()) {
      std::optional<int> fd = DescriptorNumber(param);
      if (!fd) return in.Fail(3, "the socket's handle");
      settings.ChooseCallerLine(*fd, true);
    }
  } else if (kind == "serial") {
    // A device by its path, or a COM port's number.
    if (!param.empty() && param[0] == '/') {
      settings.ChooseCallerLine(-1, false, param);
    } else {
      std::optional<int64_t> com = WholeNumber(param);
      if (!com || *com < 1 || *com > 8) return in.Fail(3, "the serial port, 1 to 8 or a device");
      UseComPort(static_cast<int>(*com), r);
    }
  } else {
    return in.Fail(2, "the line, local, stdio, socket or serial");
  }
  const std::string ansi = Trimmed(in.Line(8));
  if (ansi != "Y" && ansi != "N") return in.Fail(8, "ANSI, Y or N");
  settings.ColourEnabled = ansi == "Y";
  std::optional<int64_t> rows = in.Number(7, "the screen rows");
  if (!rows) return false;
  if (*rows > 0) settings.ScreenLines = static_cast<int16_t>(*rows > 32767 ? 32767 : *rows);
  // The logoff time, a moment in UTC; none: the day of -t.
  const std::string logoff = Trimmed(in.Line(11));
  if (logoff.empty()) {
    settings.TimeLimitMinutes = static_cast<int32_t>(kMostMinutes);
  } else {
    std::tm t{};
    char z = 0;
    int used = 0;
    if (logoff.size() != 20 ||
        std::sscanf(logoff.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &t.tm_year, &t.tm_mon, &t.tm_mday,
                    &t.tm_hour, &t.tm_min, &t.tm_sec, &z, &used) != 7 ||
        z != 'Z' || used != 20 || t.tm_mon < 1 || t.tm_mon > 12 || t.tm_mday < 1 || t.tm_mday > 31 ||
        t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 60)
      return in.Fail(11, "the logoff time, YYYY-MM-DDTHH:MM:SSZ");
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    const int64_t left = static_cast<int64_t>(timegm(&t)) - static_cast<int64_t>(source.Now);
    // Whole minutes; a logoff time already past leaves none.
    settings.TimeLimitMinutes = FittedMinutes(left > 0 ? left / 60 : 0);
  }
  const std::string encoding = fs::UpperAscii(Trimmed(in.Line(12)));
  if (encoding.empty()) return in.Fail(12, "the character encoding");
  if (encoding == "UTF-8" || encoding == "UTF8")
    settings.CallerCharacterSet = CharacterSet::kUtf8;
  else if (encoding == "IBM437" || encoding == "CP437" || encoding == "IBM-437" || encoding == "437")
    settings.CallerCharacterSet = CharacterSet::kCp437;
  else
    // Any other encoding (US-ASCII, a Latin one): plain ASCII is what every
    // one of them shows as written.
    settings.CallerCharacterSet = CharacterSet::kAscii;
  settings.CallerName = Trimmed(in.Line(4));
  if (!Trimmed(in.Line(18)).empty()) {
    std::optional<int64_t> node = in.Number(18, "the node number");
    if (!node) return false;
    if (*node < 0 || *node > INT32_MAX) return in.Fail(18, "the node number");
    settings.NodeNumber = static_cast<int32_t>(*node);
  }
  return true;
}

// A name the row's mask "dorinfo?.def" has admitted: its x must be a node.
bool IsDorinfoName(std::string_view base) {
  if (base.size() != 12) return false;
  const char x = base[7];
  return (x >= '0' && x <= '9') || (x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z');
}

using DropFileReader = bool (*)(const DropFileLines&, const DropFileSource&, OptionsReading&);

// One row per kind: the DOS mask its name matches (without case), a closer
// look at the name where the mask admits too much, and the reader.
struct DropFileKindRow {
  DropFileKind Kind;
  const char* Mask;
  bool (*NameFits)(std::string_view base);
  DropFileReader Read;
};

constexpr DropFileKindRow kDropFileKinds[] = {
    {DropFileKind::kDoorSys, "door.sys", nullptr, ReadDoorSys},
    {DropFileKind::kDoor32Sys, "door32.sys", nullptr, ReadDoor32Sys},
    {DropFileKind::kDorinfoDef, "dorinfo?.def", IsDorinfoName, ReadDorinfoDef},
    {DropFileKind::kChainTxt, "chain.txt", nullptr, ReadChainTxt},
    {DropFileKind::kBbsdevDrp, "bbsdev.drp", nullptr, ReadBbsdevDrp},
};

const DropFileKindRow& RowOf(DropFileKind kind) {
  for (const DropFileKindRow& row : kDropFileKinds)
    if (row.Kind == kind) return row;
  return kDropFileKinds[0];
}

}  // namespace

DropFileKind DropFileKindOf(std::string_view path) {
  const std::string base = fs::BaseNameOf(fs::NormalizeSeparators(path));
  for (const DropFileKindRow& row : kDropFileKinds)
    if (fs::MatchMask(row.Mask, base) && (!row.NameFits || row.NameFits(base))) return row.Kind;
  return DropFileKind::kDoorSys;
}

OptionsReading ReadDoorFileSettings(const std::string& path, const DoorSettings& defaults) {
  std::optional<std::string> found = fs::Resolve(path);
  // Only a regular file is a door file: a FIFO would hold the door before
  // its first line, a device such as /dev/zero would never end. Opened
  // without waiting (a FIFO's open would wait for a writer), then looked at.
  int fd = found ? ::open(found->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    OptionsReading r;
    r.Settings = defaults;
    r.Error = "Door file not found";
    return r;
  }
  // The lines the door reads fit in far less than this; a huge file is not
  // read to its end.
  std::string content;
  char buffer[4096];
  while (content.size() < kMaxDoorFileBytes) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  std::istringstream in(content);
  return ReadDoorFileContentSettings(in, DropFileKindOf(*found), defaults, *found);
}

OptionsReading ReadDoorFileContentSettings(std::istream& in, DropFileKind kind,
                                           const DoorSettings& defaults, const std::string& name) {
  OptionsReading r;
  r.Settings = defaults;
  DropFileLines file(in);
  DropFileSource source;
  source.Name = name.empty() ? RowOf(kind).Mask : name;
  source.Now = std::time(nullptr);
  RowOf(kind).Read(file, source, r);
  return r;
}

bool ReadDoorFile(const std::string& path, DoorSettings& settings, Console& console) {
  return ReportOptions(ReadDoorFileSettings(path, settings), settings, console);
}

bool ReadDoorFileContent(std::istream& in, DropFileKind kind, DoorSettings& settings,
                         Console& console) {
  return ReportOptions(ReadDoorFileContentSettings(in, kind, settings), settings, console);
}

}  // namespace leaf
