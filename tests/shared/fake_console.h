#pragma once
// A console for unit tests: keeps everything written, answers keys from a
// queue (-1 once it is empty, like the end of standard input).
#include <deque>
#include <string>
#include <vector>

#include "platform/console/console.h"

namespace leaf::test {

class FakeConsole : public Console {
 public:
  void Write(std::string_view text) override { out.append(text); }
  void ReportLine(std::string_view text) override {
    reports.emplace_back(text);
    WriteLine(text);
  }
  void CursorLeft(int n) override { out += "<" + std::to_string(n) + ">"; }
  void ClearScreen() override { out += "<CLS>"; }
  void SetTextColour(int colour) override { out += "<C" + std::to_string(colour) + ">"; }
  int ReadKeyNoEcho() override {
    ++keysRead;
    if (keys.empty()) return -1;
    int k = keys.front();
    keys.pop_front();
    return k;
  }

  std::string out;
  std::vector<std::string> reports;
  std::deque<int> keys;
  int keysRead = 0;
};

// A test parameter as a readable, single-line name.
inline std::string Printable(std::string_view s) {
  std::string out = "[";
  for (unsigned char c : s) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c < 32 || c > 126) out += "?";
    else out.push_back(static_cast<char>(c));
  }
  return out + "]";
}

}  // namespace leaf::test
