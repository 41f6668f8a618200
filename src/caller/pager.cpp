// The caller's page and the text file pager.
#include "caller/pager.h"

#include <algorithm>
#include <string_view>

#include "caller/caller_terminal.h"
#include "caller/settings.h"
#include "caller/text_filters.h"
#include "platform/base/clock.h"
#include "platform/fs/dosfs.h"

namespace leaf {

namespace {

constexpr uint8_t kLineFeed = 10;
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
  if (path.empty()) return;
  auto found = fs::Resolve(path);
  if (!found || !fs::IsRegularFile(*found)) return;
  // The text part of the file (never its SAUCE record); closed however the
  // display ends (a lost caller ends it from a wait).
  TextFileReader reader;
  if (!reader.Open(*found)) return;
  CallerTerminal& t = terminal_;
  t.CallerClearScreen();
  t.SetCallerColour(7);
  t.DiscardCallerInput();
  // iCE art: bright backgrounds until the screen is cleared.
  if (reader.Sauce().IceColours) t.SetBrightBackgrounds(true);
  // A page's Continue prompt is no place for the time's warnings.
  t.HoldTimeWarnings(true);
  SendText(reader);
  t.HoldTimeWarnings(false);
  t.CallerWriteLine("");
  paging_ = false;
  if (t.ColourEnabled()) t.CallerWrite(std::string(BrightSequence) + BackgroundSequence(0));
}

void Pager::SendText(TextFileReader& reader) {
  run_.clear();
  sinceLook_ = 0;
  lastLookMs_ = clock_.NowMs();
  paced_ = true;
  // The text as the screens take it: Linux line ends as CR LF, narrow art
  // wrapped at its width.
  TextShaper shaper(reader.Sauce().Width);
  std::string shaped;
  std::string_view piece;
  while (reader.NextText(piece)) {
    shaped.clear();
    shaper.Feed(piece, shaped);
    std::string_view rest(shaped);
    while (!rest.empty()) {
      // The piece: up to and with the next line end, at most kRunMax
      // characters since the last look.
      const size_t most = std::min(rest.size(), kRunMax - sinceLook_);
      const size_t lf = rest.substr(0, most).find(static_cast<char>(kLineFeed));
      const bool lineEnd = lf != std::string_view::npos;
      const size_t length = lineEnd ? lf + 1 : most;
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
  for (size_t k = 0; k < kContinuePrompt.size() + answer.size(); ++k) run_ += "\b \b";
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
