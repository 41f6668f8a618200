// The magazine's menu over any levels.dat and any answers: the walk must
// neither crash nor index outside a list, whatever tree the file holds.
// Input: byte 0 = number of answers n, bytes 1..n the answers, the rest is
// levels.dat.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "browser/browser.h"
#include "caller/caller_terminal.h"
#include "platform/base/exit.h"
#include "platform/serial/memory_port.h"

namespace {

struct Done {};

const std::string& TempDir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/leafmenufuzzXXXXXX";
    const char* d = ::mkdtemp(tmpl);
    return std::string(d ? d : "/tmp") + "/";
  }();
  return dir;
}

std::string AnswerFor(uint8_t b) {
  switch (b % 16) {
    case 0: return "q\r";
    case 1: return "d\r";
    case 2: return "\r";
    case 3: return "i\r";
    default: return std::to_string(b % 16 - 3) + "\r";  // 1 to 12
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t answers = data[0] < size - 1 ? data[0] : size - 1;
  const uint8_t* answer = data + 1;
  const uint8_t* levels = data + 1 + answers;
  size_t levelsSize = size - 1 - answers;

  const std::string& temp = TempDir();
  if (std::FILE* f = std::fopen((temp + "levels.dat").c_str(), "wb")) {
    std::fwrite(levels, 1, levelsSize, f);
    std::fclose(f);
  }

  leaf::FakeClock clock;
  leaf::LocalConsole console(leaf::LocalConsole::Mode::kMemory);
  leaf::Foundation foundation(console);
  foundation.TemporaryDirectory = temp;
  foundation.DownloadsAllowed = answers > 0 && (answer[0] & 0x80);
  leaf::DoorSettings settings;
  settings.LocalMode = false;
  settings.ColourEnabled = answers > 0 && (answer[0] & 0x40);
  leaf::MemoryPort port;
  leaf::CallerTerminal terminal(settings, console, &port, clock);
  leaf::Browser browser(foundation, terminal, nullptr);

  size_t next = 0, mark = 0;
  int idle = 0;
  port.SetInputWaitHook([&](leaf::MemoryPort& p) {
    if (p.Sent().size() > mark) {
      if (next >= answers) throw Done{};
      mark = p.Sent().size();
      idle = 0;
      p.PushInput(AnswerFor(answer[next++]));
    } else if (++idle > 1000) {
      throw Done{};
    }
  });

  const leaf::Magazine magazine = browser.LoadLevels();
  try {
    browser.BrowseArticles(magazine);
  } catch (const Done&) {
  } catch (const leaf::ProgramExit&) {
  }
  ::unlink((temp + "levels.dat").c_str());
  return 0;
}
