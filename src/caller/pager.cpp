// The caller's page and the text file pager.
#include "caller/pager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "caller/caller_terminal.h"
#include "caller/settings.h"
#include "platform/fs/dosfs.h"

namespace leaf {

namespace {

constexpr uint8_t kCtrlZ = 26;
constexpr uint8_t kLineFeed = 10;
constexpr size_t kReadBuffer = 4096;
constexpr const char* kContinuePrompt = "Continue ([N]o,[Enter]=Yes) ? ";
constexpr size_t kContinuePromptLength = 30;
// The text goes out in runs that end at a line end, or after this many
// characters of a longer line: between two runs both sides are looked at
// for a pause key, and the line has carried the run before the next one.
constexpr size_t kRunMax = 256;

// The file of a display, closed however the display ends (a lost caller
// ends it from a wait).
class TextFile {
 public:
  explicit TextFile(const std::string& path) {
    if (path.empty()) return;
    auto found = fs::Resolve(path);
    if (!found || !fs::IsRegularFile(*found)) return;
    fd_ = ::open(found->c_str(), O_RDONLY | O_CLOEXEC);
  }
  ~TextFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace

Pager::Pager(CallerTerminal& terminal, const DoorSettings& settings)
    : terminal_(terminal), settings_(settings) {}

int16_t Pager::LinesPerPage() const { return settings_.LinesPerPage; }

void Pager::LineWritten() {
  ++lineCounter_;
  if (paging_ && lineCounter_ == LinesPerPage()) lineCounter_ = 1;
}

void Pager::ShowTextFile(const std::string& path) {
  paging_ = true;
  TextFile file(path);
  if (file.Fd() < 0) return;
  CallerTerminal& t = terminal_;
  t.CallerClearScreen();
  t.SetCallerColour(7);
  t.DiscardCallerInput();
  SendText(file.Fd());
  t.CallerWriteLine("");
  paging_ = false;
  if (t.ColourEnabled()) t.CallerWrite(std::string(BrightSequence) + BackgroundSequence(0));
}

void Pager::SendText(int fd) {
  unsigned char buffer[kReadBuffer];
  size_t sinceLook = 0;  // characters since both sides were last looked at
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    std::string_view rest(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    while (!rest.empty()) {
      // The run: up to and with the next line end, at most kRunMax
      // characters since the last look, never past a Ctrl-Z.
      const size_t most = std::min(rest.size(), kRunMax - sinceLook);
      size_t length = 0;
      bool lineEnd = false, end = false;
      for (; length < most; ++length) {
        const uint8_t c = static_cast<uint8_t>(rest[length]);
        if (c == kCtrlZ) {
          end = true;
          break;
        }
        if (c == kLineFeed) {
          lineEnd = true;
          ++length;
          break;
        }
      }
      terminal_.CallerWriteRun(rest.substr(0, length));
      rest.remove_prefix(length);
      if (end) return;
      sinceLook += length;
      if (lineEnd && !TextLineEnded()) return;
      if (lineEnd || sinceLook >= kRunMax) {
        sinceLook = 0;
        PauseOnKey();
      }
    }
  }
}

bool Pager::TextLineEnded() {
  ++lineCounter_;
  if (lineCounter_ != LinesPerPage()) return true;
  CallerTerminal& t = terminal_;
  t.CallerWrite(kContinuePrompt);
  const std::string answer = t.CallerReadLine(1);
  lineCounter_ = 1;
  // The prompt and the echoed answer are rubbed out; the text goes on
  // where the prompt stood.
  std::string erase;
  for (size_t k = 0; k < kContinuePromptLength + answer.size(); ++k) erase += "\b \b";
  t.CallerWrite(erase);
  return fs::UpperAscii(answer) != "N";
}

void Pager::PauseOnKey() {
  // The key that pauses and the one that resumes mean nothing else: they
  // are neither echoed nor kept.
  uint8_t key = 0;
  if (terminal_.PollAnyKey(key)) terminal_.WaitForKey();
}

}  // namespace leaf
