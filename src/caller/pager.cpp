// The caller's page and the text file pager.
#include "caller/pager.h"

#include <algorithm>
#include <string_view>

#include "caller/caller_terminal.h"
#include "caller/settings.h"
#include "caller/text_filters.h"
#include "platform/fs/dosfs.h"

namespace leaf {

namespace {

constexpr uint8_t kLineFeed = 10;
constexpr const char* kContinuePrompt = "Continue ([N]o,[Enter]=Yes) ? ";
constexpr size_t kContinuePromptLength = 30;
// The text goes out in runs that end at a line end, or after this many
// characters of a longer line: between two runs both sides are looked at
// for a pause key, and the line has carried the run before the next one.
constexpr size_t kRunMax = 256;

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
  // The text as the screens take it: Linux line ends as CR LF, narrow art
  // wrapped at its width.
  TextShaper shaper(reader.Sauce().Width);
  std::string shaped;
  std::string_view piece;
  size_t sinceLook = 0;  // characters since both sides were last looked at
  while (reader.NextText(piece)) {
    shaped.clear();
    shaper.Feed(piece, shaped);
    std::string_view rest(shaped);
    while (!rest.empty()) {
      // The run: up to and with the next line end, at most kRunMax
      // characters since the last look.
      const size_t most = std::min(rest.size(), kRunMax - sinceLook);
      const size_t lf = rest.substr(0, most).find(static_cast<char>(kLineFeed));
      const bool lineEnd = lf != std::string_view::npos;
      const size_t length = lineEnd ? lf + 1 : most;
      terminal_.CallerWriteRun(rest.substr(0, length));
      rest.remove_prefix(length);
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
