// console_demo [ANSI-FILE [KEY-LOG]]: the door's local console on the real
// terminal. Shows the banner and the ANSI screen, then logs every key
// (one decimal code a line; an extended key as 0 and its scan code) until
// one of: q (normal return), x (an exception unwinds to main), e (exit()).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "platform/console/local_ansi_device.h"

namespace {

void Run(leaf::LocalConsole& console, const std::string& screenFile, std::FILE* log) {
  leaf::LocalAnsiDevice device(console.screen(), console.keyboard());
  device.Write("Leafdoor v1.0\r\n");
  if (!screenFile.empty()) {
    std::ifstream in(screenFile, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char c : data) {
      device.WriteChar(static_cast<uint8_t>(c));
      console.Refresh();  // as the door does after every character
    }
  }
  console.Refresh();
  if (log) {
    std::fprintf(log, "ready %ld\n", static_cast<long>(getpid()));
    std::fflush(log);
  }
  for (;;) {
    int k = console.ReadKeyNoEcho();
    if (log) {
      std::fprintf(log, "%d\n", k);
      std::fflush(log);
    }
    if (k < 0 || k == 'q') return;
    if (k == 'x') throw std::runtime_error("unwinding");
    if (k == 'e') std::exit(3);
    if (k == 'w') {  // show something after start-up
      device.Write("\x1b[1;32mkey seen\x1b[0m\r\n");
      console.Refresh();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string screenFile = argc > 1 ? argv[1] : "";
  std::FILE* log = argc > 2 ? std::fopen(argv[2], "w") : nullptr;
  try {
    leaf::LocalConsole console(leaf::LocalConsole::Mode::kTerminal);
    Run(console, screenFile, log);
  } catch (const std::exception&) {
    if (log) std::fprintf(log, "caught\n");
    return 2;
  }
  if (log) std::fprintf(log, "done\n");
  return 0;
}
