// The caller's page and the text file pager.
#include "caller/pager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "caller/caller_terminal.h"
#include "caller/settings.h"
#include "platform/base/clock.h"
#include "platform/fs/dosfs.h"

namespace leaf {

namespace {

constexpr uint8_t kCtrlZ = 26;
constexpr uint8_t kLineFeed = 10;
constexpr size_t kReadBuffer = 4096;
constexpr const char* kContinuePrompt = "Continue ([N]o,[Enter]=Yes) ? ";
constexpr size_t kContinuePromptLength = 30;
// Both sides are looked at for a pause key at line ends, and within a long
// line after this many characters.
constexpr size_t kRunMax = 256;
// Where the line takes text at once, lines gather into one run until the
// next look is due after this long (or the run has grown this large).
constexpr int64_t kLookEveryMs = 10;
constexpr size_t kGatherMax = 4096;  // the port's send queue
// A run that took the line this long to carry shows a line with a pace of
// its own: the next runs are single lines, looked at after each.
constexpr int64_t kPacedMs = 2;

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

Pager::Pager(CallerTerminal& terminal, const DoorSettings& settings, Clock& clock)
    : terminal_(terminal), settings_(settings), clock_(clock) {}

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
  run_.clear();
  sinceLook_ = 0;
  lastLookMs_ = clock_.NowMs();
  paced_ = true;
  unsigned char buffer[kReadBuffer];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view rest(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    while (!rest.empty()) {
      // The piece: up to and with the next line end, at most kRunMax
      // characters since the last look, never past a Ctrl-Z.
      const size_t most = std::min(rest.size(), kRunMax - sinceLook_);
      size_t length = 0;
      bool lineEnd = false;
      for (; length < most; ++length) {
        const uint8_t c = static_cast<uint8_t>(rest[length]);
        if (c == kCtrlZ) {
          run_.append(rest.substr(0, length));
          HandOver();
          return;
        }
        if (c == kLineFeed) {
          lineEnd = true;
          ++length;
          break;
        }
      }
      if (!TakePiece(rest.substr(0, length), lineEnd)) return;
      rest.remove_prefix(length);
    }
  }
  HandOver();
}

bool Pager::TakePiece(std::string_view piece, bool lineEnd) {
  run_.append(piece);
  sinceLook_ += piece.size();
  if (lineEnd && lineCounter_ + 1 == LinesPerPage()) {
    // The page is full: its prompt, then a look at both sides (the rubbing
    // out of the prompt goes with the next run).
    if (!PagePrompt()) return false;
    sinceLook_ = 0;
    PauseOnKey();
    lastLookMs_ = clock_.NowMs();
    return true;
  }
  if (lineEnd) ++lineCounter_;
  if (!lineEnd && sinceLook_ < kRunMax) return true;  // the end of a read
  sinceLook_ = 0;
  if (!paced_ && run_.size() < kGatherMax && clock_.NowMs() - lastLookMs_ < kLookEveryMs) return true;
  HandOver();
  PauseOnKey();
  lastLookMs_ = clock_.NowMs();
  return true;
}

void Pager::HandOver() {
  if (run_.empty()) return;
  const int64_t start = clock_.NowMs();
  terminal_.CallerWriteRun(run_);
  paced_ = clock_.NowMs() - start >= kPacedMs;
  run_.clear();
}

bool Pager::PagePrompt() {
  // The page and its prompt go out as one run.
  run_ += kContinuePrompt;
  HandOver();
  const std::string answer = terminal_.CallerReadLine(1);
  lineCounter_ = 1;
  // The prompt and the echoed answer are rubbed out, with the next run;
  // the text goes on where the prompt stood.
  for (size_t k = 0; k < kContinuePromptLength + answer.size(); ++k) run_ += "\b \b";
  if (fs::UpperAscii(answer) != "N") return true;
  HandOver();
  return false;
}

void Pager::PauseOnKey() {
  // The key that pauses and the one that resumes mean nothing else: they
  // are neither echoed nor kept.
  uint8_t key = 0;
  if (!terminal_.PollAnyKey(key)) return;
  HandOver();  // what the caller was sent before the key stays in view
  terminal_.WaitForKey();
}

}  // namespace leaf
