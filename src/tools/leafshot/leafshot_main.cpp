// leafshot: pictures of the door's local screen for the README and the
// sysop's guide. It runs the real door in local mode with its screen kept in
// memory, types what a script says whenever the door waits for a key, and
// renders the screen to PNG where the script asks for a picture.
//
//   leafshot SCRIPT OUTDIR
//
// Script lines: "cd DIR", "args ARG...", "keys TEXT" (\r, \e, \\ escapes),
// "shot NAME.png", "transfer NAME.png". The door's arguments come first,
// then the keys and pictures in order; pictures are taken when the door
// next waits for a key. "transfer" draws the transfer status window of a
// ZMODEM download caught at 40 % over the screen first (a local door sends
// nothing, so the window is drawn from a sender's read-outs).
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "caller/settings.h"
#include "door/run_door.h"
#include "platform/base/clock.h"
#include "platform/base/exit.h"
#include "platform/console/console.h"
#include "platform/protocol/sender.h"
#include "platform/serial/memory_port.h"
#include "shared/foundation.h"
#include "tools/snapshot/screen_image.h"
#include "transfer/transfer_status.h"

namespace {

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    out += c == 'r' ? '\r' : c == 'e' ? '\x1b' : c == 'n' ? '\n' : c;
  }
  return out;
}

struct Step {
  enum Kind { kKeys, kShot, kTransfer } Kind;
  std::string Text;
};

// A sender frozen in the middle of a transfer, for the window's picture.
class FrozenSender final : public leaf::Sender {
 public:
  FrozenSender(leaf::Port& port, leaf::FakeClock& clock) : Sender(port, clock, leaf::ProtocolKind::kZmodem) {
    SetFile("temp/V001I001.TXT");
    SetEstimateParams({1024, 20, 0});
    SetBlockCheck(leaf::kCheckCrc32);
    SetBlockSize(1024);
    SetFileSize(48213);
    MoveTo(19285);
    CountError();
    CountTotalError();
    SetStatus(0);
    clock.Advance(leaf::MsFromTicks(185));
  }

 private:
  uint16_t Run() override { return 0; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: leafshot SCRIPT OUTDIR\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "leafshot: cannot read %s\n", argv[1]);
    return 2;
  }
  std::string outDir = argv[2];
  std::vector<std::string> args;
  std::deque<Step> steps;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::string word = line.substr(0, line.find(' '));
    std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
    if (word == "cd") {
      if (chdir(rest.c_str()) != 0) {
        std::perror(rest.c_str());
        return 2;
      }
    } else if (word == "args") {
      std::istringstream words(rest);
      for (std::string a; words >> a;) args.push_back(a);
    } else if (word == "keys") {
      steps.push_back({Step::kKeys, Unescape(rest)});
    } else if (word == "shot") {
      steps.push_back({Step::kShot, rest});
    } else if (word == "transfer") {
      steps.push_back({Step::kTransfer, rest});
    }
  }

  leaf::MonotonicClock clock;
  leaf::LocalConsole console(leaf::LocalConsole::Mode::kMemory);
  leaf::Foundation foundation(console);
  leaf::DoorSettings settings;
  int failures = 0;
  console.SetIdleHook([&] {
    while (!steps.empty() && steps.front().Kind != Step::kKeys) {
      if (steps.front().Kind == Step::kTransfer) {
        leaf::FakeClock frozen;
        leaf::MemoryPort line(nullptr, 19200);
        line.SetHardwareFlow(3686, 409);
        FrozenSender sender(line, frozen);
        leaf::DrawTransferStatus(console.screen(), sender, true);
      }
      std::string path = outDir + "/" + steps.front().Text;
      if (!leaf::WritePng(leaf::RenderScreen(console.screen()), path)) {
        std::fprintf(stderr, "leafshot: cannot write %s\n", path.c_str());
        ++failures;
      }
      steps.pop_front();
    }
    if (steps.empty()) throw leaf::ProgramExit{0};  // the script is done
    console.keyboard().PushText(steps.front().Text);
    steps.pop_front();
  });
  try {
    leaf::RunDoor(args, clock, console, foundation, settings);
  } catch (const leaf::ProgramExit&) {
  }
  if (!steps.empty()) {
    std::fprintf(stderr, "leafshot: the door ended before the script did\n");
    return 1;
  }
  return failures ? 1 : 0;
}
