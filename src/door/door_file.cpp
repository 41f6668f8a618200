// Drop files: DOOR.SYS (a COM port) and DOOR32.SYS (an open descriptor).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <sstream>

#include "caller/fatal_error.h"
#include "door/run_door.h"
#include "platform/fs/dosfs.h"

namespace leaf {

namespace {

// Only the first lines of a drop file mean anything to the door.
constexpr size_t kLinesWanted = 21;
constexpr size_t kMaxLineLength = 255;
constexpr size_t kMaxDoorFileBytes = 1 << 20;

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

 private:
  std::vector<std::string> lines_;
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

// Each reader fills r.Settings from the file and sets r.LocalRequested, or
// sets r.Error at the first bad line; false then.
bool ReadDoorSys(const DropFileLines& file, OptionsReading& r) {
  DoorSettings& settings = r.Settings;
  // Line 1, the port (such as COM2:): its fourth character alone counts.
  const std::string& port = file.Line(1);
  const std::string badPort = "Invalid communications port setting (Port " + port + ")";
  // A device path where the port goes (/dev/ttyUSB0): set up like a COM
  // port.
  if (!port.empty() && port[0] == '/') {
    settings.PortDevice = port;
    settings.HandleFd = -1;
    settings.HandleIsTelnet = false;
  } else if (port.size() < 4) {
    r.Error = badPort;
    return false;
  }
  int n = port[0] == '/' ? -1 : (port[3] >= '0' && port[3] <= '9') ? port[3] - '0' : 0;
  if (n == 0) {
    r.LocalRequested = true;
  } else if (n > 0 && n <= 8) {
    settings.PortIndex = static_cast<uint8_t>(n - 1);
    settings.PortDevice.clear();
    settings.HandleFd = -1;
    settings.HandleIsTelnet = false;
  } else if (n > 8) {
    r.Error = badPort;
    return false;
  }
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
  // Minutes left, taken as they are: 0 or less ends the call at the first
  // menu prompt.
  settings.TimeLimitMinutes = DoorNumber(file.Line(19), 16);
  settings.ColourEnabled = fs::UpperAscii(file.Line(20)) == "GR";
  // A page shorter than three lines would leave no room for the prompt and
  // make paging loop; such a page is taken as a normal screen.
  int32_t pageLength = DoorNumber(file.Line(21), 16);
  settings.LinesPerPage = static_cast<int16_t>(pageLength < 3 ? 24 : pageLength);
  settings.PageLengthGiven = pageLength >= 3;
  return true;
}

bool ReadDoor32Sys(const DropFileLines& file, OptionsReading& r) {
  DoorSettings& settings = r.Settings;
  // Line 1, the kind of line: 0 local, 1 serial, 2 telnet. An empty or
  // garbled file must not pass for a local session.
  const int32_t commType = StrictDoorNumber(file.Line(1), 16).value_or(-1);
  if (commType < 0 || commType > 2) {
    r.Error = "Invalid communications port setting (Port " + file.Line(1) + ")";
    return false;
  }
  bool local = commType == 0;
  // -s and -a have named the caller's line already: the handle is not used.
  const bool lineFromOptions = settings.StandardIoCaller || !settings.ConnectAddress.empty();
  if (!local && !lineFromOptions) {
    const std::string& handle = file.Line(2);
    std::optional<int> fd = DescriptorNumber(handle);
    // Hosts that run their doors on standard input and output write -1, or
    // nothing, here: the caller is then on the door's own standard input
    // and output, when those are a socket or a pipe.
    if ((handle.empty() || (handle[0] == '-' && DoorNumber(handle, 32) < 0)) && StandardIoIsALine())
      fd = 0;
    if (!fd) {
      r.Error = "Invalid communications port setting (Handle " + handle + ")";
      return false;
    }
    settings.HandleFd = *fd;
    settings.PortDevice.clear();
    settings.HandleIsTelnet = commType == 2;
  }
  // Line 3, the speed. A local session often gives 0 here, so only a
  // remote caller needs one.
  int32_t baud = DoorNumber(file.Line(3), 32);
  if (baud != 0) {
    settings.BaudRate = baud;
  } else if (!local) {
    r.Error = "Invalid baud rate setting (" + file.Line(3) + ")";
    return false;
  }
  settings.TimeLimitMinutes = DoorNumber(file.Line(9), 16);
  // Emulation: 0 plain text, 1 and up ANSI.
  settings.ColourEnabled = DoorNumber(file.Line(10), 16) >= 1;
  settings.NodeNumber = DoorNumber(file.Line(11), 32);
  // Line 6, the user's real name; line 7, the alias, where a BBS gives
  // only that.
  settings.CallerName = file.Line(6).empty() ? file.Line(7) : file.Line(6);
  r.LocalRequested = local;
  return true;
}

}  // namespace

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
  return ReadDoorFileContentSettings(in, fs::EqualsNoCase(fs::BaseNameOf(*found), "door32.sys"), defaults);
}

OptionsReading ReadDoorFileContentSettings(std::istream& in, bool door32, const DoorSettings& defaults) {
  OptionsReading r;
  r.Settings = defaults;
  DropFileLines file(in);
  if (door32)
    ReadDoor32Sys(file, r);
  else
    ReadDoorSys(file, r);
  return r;
}

bool ReadDoorFile(const std::string& path, DoorSettings& settings, Console& console) {
  return ReportOptions(ReadDoorFileSettings(path, settings), settings, console);
}

bool ReadDoorFileContent(std::istream& in, bool door32, DoorSettings& settings,
                         Console& console) {
  return ReportOptions(ReadDoorFileContentSettings(in, door32, settings), settings, console);
}

}  // namespace leaf
