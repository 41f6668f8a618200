#pragma once
// A whole door for browser tests: settings, an in-memory console, a remote
// caller on an in-memory line who answers prompts from a script, a fake
// clock, a scratch temporary directory, and the Browser under test.
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "caller/caller_terminal.h"
#include "platform/serial/memory_port.h"

namespace leaf::test {

// The caller's script: when the line's output ends with `expect`, the
// caller types `reply`. A step normally waits for new output since the
// previous reply; `afterQuiet` steps answer the same output again (a key
// typed while the door is paused).
struct Step {
  std::string expect;
  std::string reply;
  bool afterQuiet = false;
  bool hangUp = false;  // the caller hangs up instead of typing
};

struct Stuck : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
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

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/leafbrowserXXXXXX";
    path_ = ::mkdtemp(tmpl);
    path_ += "/";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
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

inline CatalogEntry Entry(int16_t level, std::string title, std::string file = "",
                          std::string author = "", std::string menu = "") {
  CatalogEntry e;
  e.Level = level;
  e.Title = std::move(title);
  e.FileName = std::move(file);
  e.Author = std::move(author);
  e.MenuFile = std::move(menu);
  return e;
}

struct World {
  FakeClock clock;
  LocalConsole console{LocalConsole::Mode::kMemory};
  Foundation foundation{console};
  DoorSettings settings;
  MemoryPort port;
  CallerTerminal terminal{settings, console, &port, clock};
  TempDir temp;
  std::vector<std::string> downloads;
  // Called with the path handed to the download, while the file exists.
  std::function<void(const std::string&)> onDownload;
  Browser browser{foundation, terminal, [this](const std::string& p) {
                    downloads.push_back(p);
                    if (onDownload) onDownload(p);
                  }};

  std::deque<Step> script;
  size_t mark = 0;      // output size when the last reply was typed
  long idleCalls = 0;   // waits with no step to take
  std::vector<size_t> replySizes;  // output size at each reply

  explicit World(bool colour = false) {
    settings.LocalMode = false;
    settings.ColourEnabled = colour;
    foundation.TemporaryDirectory = temp.path();
    port.SetInputWaitHook([this](MemoryPort& p) { Answer(p); });
  }

  void Say(std::string expect, std::string reply) { script.push_back({std::move(expect), std::move(reply)}); }
  void SayAgain(std::string expect, std::string reply) {
    script.push_back({std::move(expect), std::move(reply), true});
  }
  void HangUp(std::string expect, bool afterQuiet = false) {
    script.push_back({std::move(expect), "", afterQuiet, true});
  }

  void Answer(MemoryPort& p) {
    const std::string& sent = p.Sent();
    if (!script.empty()) {
      const Step& s = script.front();
      if ((s.afterQuiet || sent.size() > mark) && EndsWith(sent, s.expect)) {
        mark = sent.size();
        std::string reply = s.reply;
        bool hang = s.hangUp;
        script.pop_front();
        idleCalls = 0;
        replySizes.push_back(sent.size());
        if (hang)
          p.DropCarrier();
        else
          p.PushInput(reply);
        return;
      }
    }
    if (++idleCalls > 200000) {
      std::string tail = sent.size() > 200 ? sent.substr(sent.size() - 200) : sent;
      throw Stuck("the door waits for an answer the script does not give; output ends: " + tail);
    }
  }

  // Everything sent to the caller, and the screen since the last clear.
  const std::string& Sent() const { return port.Sent(); }
  std::vector<std::string> Screen() const { return CallerLines(port.Sent()); }
};

}  // namespace leaf::test
