#pragma once
// A whole door for browser tests: the caller test world (settings, an
// in-memory console, a remote caller on an in-memory line (unpaced unless
// asked), a
// fake clock, a scratch directory, the terminal) with a caller who answers
// prompts from a script, the configuration whose temporary directory is the
// scratch one, and the Browser under test.
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../caller/caller_world.h"
#include "browser/browser.h"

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

struct World : CallerWorld {
  Foundation foundation{console};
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

  // speed 0: a line that takes text at once (a socket); otherwise one that
  // carries it at that pace on the fake clock (a serial line).
  explicit World(bool colour = false, int32_t speed = 0) : CallerWorld(Line{true, colour, speed}) {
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

};

}  // namespace leaf::test
