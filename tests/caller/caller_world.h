#pragma once
// The one caller test world: the door's settings, an in-memory local
// console, a remote caller on an in-memory line, a fake clock, a scratch
// directory and the CallerTerminal under test. The caller, transfer and
// browser tests all build on it (the browser's world adds the rest of the
// door).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "caller/caller_terminal.h"
#include "caller/settings.h"
#include "platform/base/clock.h"
#include "platform/base/exit.h"
#include "platform/console/console.h"
#include "platform/serial/memory_port.h"

namespace leaf::test {

inline const std::string kEsc = "\x1b";

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/leafcallerXXXXXX";
    const char* made = ::mkdtemp(tmpl);
    path_ = made ? made : "/tmp";
    path_ += "/";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Ends in a separator.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The exit code a function ends the program with (-1: it returned).
inline int ExitCodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ProgramExit& e) {
    return e.Code;
  }
  return -1;
}

// What the caller's screen shows, line by line, since the last clear
// (form feed): ANSI sequences dropped, CR, LF and backspace obeyed.
// Lines count from 1 (index 0 is unused).
inline std::vector<std::string> CallerLines(const std::string& bytes) {
  std::vector<std::string> lines(2);
  size_t row = 1, col = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 27 && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= '@' && bytes[i] <= '~')) ++i;
      continue;
    }
    if (c == '\f') {
      lines.assign(2, std::string());
      row = 1;
      col = 0;
    } else if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      ++row;
      if (lines.size() <= row) lines.resize(row + 1);
    } else if (c == '\b') {
      if (col > 0) --col;
    } else {
      std::string& line = lines[row];
      if (line.size() <= col) line.resize(col + 1, ' ');
      line[col++] = static_cast<char>(c);
    }
  }
  // Trailing blanks carry nothing on a terminal.
  for (auto& l : lines) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
  }
  return lines;
}

// How the world's caller is connected.
struct Line {
  bool Remote = true;    // false: local mode (the port is there, unused)
  bool Colour = true;    // an ANSI caller
  int32_t Speed = 38400; // the line's pace on the fake clock; 0: no pace
};

struct CallerWorld {
  explicit CallerWorld(Line line = {})
      : port(line.Speed > 0 ? &clock : nullptr, line.Speed > 0 ? line.Speed : 38400),
        terminal(settings, console, line.Remote ? &port : nullptr, clock) {
    settings.LocalMode = !line.Remote;
    settings.ColourEnabled = line.Colour;
    // The door installs the same abort test when it opens the line.
    port.SetAbortTest([this] { return terminal.LocalAbortRequested(); });
  }
  CallerWorld(const CallerWorld&) = delete;
  CallerWorld& operator=(const CallerWorld&) = delete;

  // Row r of the local screen without its trailing blanks.
  std::string Row(int r) {
    std::string s = console.screen().RowText(r);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  const std::string& Sent() const { return port.Sent(); }
  std::vector<std::string> Screen() const { return CallerLines(port.Sent()); }
  Pager& Pages() { return terminal.Pages(); }
  // Shows a text file of these bytes through the pager (name: in the
  // world's scratch directory).
  void ShowText(const std::string& bytes, const std::string& name = "shown.txt") {
    WriteFile(temp.path() + name, bytes);
    terminal.Pages().ShowTextFile(temp.path() + name);
  }

  FakeClock clock;
  DoorSettings settings;
  LocalConsole console{LocalConsole::Mode::kMemory};
  MemoryPort port;
  CallerTerminal terminal;
  TempDir temp;
};

}  // namespace leaf::test
