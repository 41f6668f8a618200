#pragma once
// The caller's page: which line of it the next output line takes, whether a
// full page pauses, and the showing of a whole text file page by page (an
// article, a magazine's introduction and leaving screens, a level's own
// menu screen).
//
// Every CallerTerminal has one; the browser asks it to show a file and the
// list screens read where their page stands.
#include <cstdint>
#include <string>
#include <string_view>

namespace leaf {

class CallerTerminal;
class Clock;
class TextFileReader;
struct DoorSettings;

// The prompt at every full page of a text file; a walk of the screens (the
// web edition) knows a page's end by it.
inline constexpr std::string_view kContinuePrompt = "Continue ([N]o,[Enter]=Yes) ? ";

class Pager {
 public:
  Pager(CallerTerminal& terminal, const DoorSettings& settings, Clock& clock);
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;

  // The line of the caller's page that the next output line takes, from 1:
  // a line end counts one, wrapping back to 1 at LinesPerPage while pages
  // pause; a clear screen and the page prompt start again at 1.
  int16_t LineCounter() const { return lineCounter_; }
  // Lines of a page, from the door file (24 unless it says otherwise).
  int16_t LinesPerPage() const;
  // Whether full pages pause. On when the door starts and at the start of
  // every text file; off once a file has been shown, so that later list
  // screens run on without stopping.
  bool Paging() const { return paging_; }
  // Sets whether full pages pause, for a walk that draws a list screen as it
  // stands at another point of the session (the web edition).
  void SetPaging(bool on) { paging_ = on; }

  // Sends the text file at path to both sides with a "Continue" prompt at
  // every full page, up to its end, a Ctrl-Z or its SAUCE record; any key
  // pauses it, the next key resumes. A path that names no file shows
  // nothing (paging is still switched on). Bytes go to the caller as the
  // file has them, but for a LF alone (sent as CR LF) and narrow art
  // (wrapped at its width); iCE art gets bright backgrounds.
  //
  // The text goes out in runs: on a line that carries text at its own
  // pace (a serial line) a run is a line (or 256 characters of a longer
  // one) and both sides are looked at for a key after each; where the line
  // takes text at once (a socket, a pty, local mode) lines gather into one
  // run until the next look is due, every few milliseconds, or the page
  // ends.
  void ShowTextFile(const std::string& path);

 private:
  friend class CallerTerminal;
  // The terminal tells its pager of every line end and clear screen.
  void LineWritten();
  void ScreenCleared() { lineCounter_ = 1; }

  // Sends the open file's text; returns when it ends or the caller has
  // answered N at a page prompt.
  void SendText(TextFileReader& reader);
  // One piece of the text (up to a line end, or kRunMax characters since
  // the last look); false once the display is over.
  bool TakePiece(std::string_view piece, bool lineEnd);
  // Hands the gathered run to both sides and notes whether the line held
  // it back.
  void HandOver();
  // The page is full: its prompt; false when the caller answered N.
  bool PagePrompt();
  // A key from either side pauses the text until the next key.
  void PauseOnKey();

  CallerTerminal& terminal_;
  const DoorSettings& settings_;
  Clock& clock_;
  int16_t lineCounter_ = 1;
  bool paging_ = true;
  // The display under way: the text gathered and not yet handed over, the
  // characters since both sides were last looked at, when that was, and
  // whether the line carries text at its own pace (until a run shows it
  // does not, it is taken to).
  std::string run_;
  size_t sinceLook_ = 0;
  int64_t lastLookMs_ = 0;
  bool paced_ = true;
};

}  // namespace leaf
