// The article's menu, its information screen and the text file viewer.
#include <ctime>
#include <string>

#include "browser/browser.h"
#include "caller/text_filters.h"
#include "platform/fs/dosfs.h"

namespace leaf {

namespace {

constexpr const char* kContinuePrompt = "Continue ([N]o,[Enter]=Yes) ? ";
constexpr size_t kContinuePromptLength = 30;

// The local screen is brought up to date at most this often while a file
// runs; painting after every character would cost more than the text.
constexpr int64_t kRefreshEveryMs = 15;
// The two sides are looked at for a pause key at every line end, and
// within a line at least this often (in characters or milliseconds).
constexpr int kPollEveryChars = 256;
constexpr int64_t kPollEveryMs = 10;

}  // namespace

std::string Browser::TempPath(std::string_view name) const {
  // Names in the records are bare member names, and extraction reduced
  // every member to its last component. A name that carries a directory is
  // reduced the same way, so that it can never reach outside the temporary
  // directory (a crafted magazine would otherwise show or send any file).
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::string();
  std::string path = foundation_.TemporaryDirectory + std::string(name);
  if (auto found = fs::Resolve(path)) return *found;
  return path;
}

void Browser::ShowRefusal() {
  CallerTerminal& t = terminal_;
  t.CallerWriteLine("");
  t.SetCallerColour(3);
  t.CallerWriteLine("Downloading inactive.");
  t.CallerWriteLine("");
  t.CallerWrite("Press [ENTER] to continue ... ");
  t.CallerReadLine(1);
}

void Browser::Download(const std::string& path) {
  if (downloadFile_ && !path.empty()) downloadFile_(path);
}

void Browser::ArticleMenu(const CatalogEntry& entry) {
  CallerTerminal& t = terminal_;
  const std::string file = TempPath(entry.FileName);
  for (;;) {
    t.SetCallerColour(4);
    t.CallerClearScreen();
    t.CallerWriteLine("Press [ENTER] to view article, [D] to download article as text file,");
    t.CallerWriteLine("      [I] to view information on article");
    t.CallerWriteLine("");
    t.SetCallerColour(7);
    t.CallerWrite("Choose > ");
    std::string answer = fs::UpperAscii(t.CallerReadLine(1));
    t.CallerWriteLine("");
    if (answer == "I") {
      ShowArticleInformation(entry);
      continue;
    }
    if (answer == "D") {
      if (!foundation_.DownloadsAllowed)
        ShowRefusal();
      else
        Download(file);
      continue;
    }
    t.LogEvent("read " + SessionLog::Quoted(entry.Title));
    ShowTextFile(file);
    t.CallerWriteLine("");
    t.SetCallerColour(7);
    t.CallerWrite("[ENTER]=Returns to menu,[D]=Download Article > ");
    answer = fs::UpperAscii(t.CallerReadLine(1));
    if (answer == "D") {
      if (!foundation_.DownloadsAllowed)
        ShowRefusal();
      else
        Download(file);
    }
    return;
  }
}

void Browser::ShowArticleInformation(const CatalogEntry& entry) {
  CallerTerminal& t = terminal_;
  const bool colour = t.settings().ColourEnabled;
  t.LogEvent("information " + SessionLog::Quoted(entry.Title));
  t.SetCallerColour(2);
  t.CallerWriteLine("");
  t.CallerWriteLine("Article Information : ");
  t.CallerWriteLine("=====================");
  t.CallerWriteLine("");

  auto field = [&](const char* label, const std::string& value) {
    if (colour) t.CallerWrite(ForegroundSequence(3));
    t.CallerWrite(label);
    if (colour) t.CallerWrite(ForegroundSequence(7));
    t.CallerWriteLine(value);
  };
  field("Title          : ", entry.Title);
  field("Author         : ", entry.Author.empty() ? std::string("unknown") : entry.Author);

  // The member's own date stamp, which extraction gave the file. Without
  // the file there is no date to show.
  std::string date = "unknown";
  const std::string file = TempPath(entry.FileName);
  std::time_t when = 0;
  if (!file.empty() && fs::IsRegularFile(file, &when)) {
    std::tm local{};
    if (localtime_r(&when, &local) != nullptr)
      date = std::to_string(local.tm_mon + 1) + "/" + std::to_string(local.tm_mday) + "/" +
             std::to_string(local.tm_year + 1900);
  }
  field("Date           : ", date);

  t.CallerWriteLine("");
  if (colour) t.CallerWrite(ForegroundSequence(2));
  t.CallerWrite("Press [ENTER] to continue ... ");
  t.CallerReadLine(1);
  t.CallerWriteLine("");
}

void Browser::ShowTextFile(const std::string& path) {
  CallerTerminal& t = terminal_;
  DoorSettings& s = t.settings();
  s.PagingEnabled = true;

  std::string file;
  if (!path.empty()) {
    if (auto found = fs::Resolve(path)) file = *found;
  }
  if (file.empty() || !fs::IsRegularFile(file)) return;
  // The text part of the file (never its SAUCE record), shaped for the
  // screen (Linux line ends, narrow art).
  TextFileReader reader;
  if (!reader.Open(file)) return;
  TextShaper shaper(reader.Sauce().Width);
  std::string shaped;

  t.CallerClearScreen();
  t.SetCallerColour(7);
  Port* port = s.LocalMode ? nullptr : t.port();
  if (port) port->DiscardInput();
  // iCE art: bright backgrounds until the screen is cleared.
  if (reader.Sauce().IceColours) t.SetBrightBackgrounds(true);
  // A page's Continue prompt is no place for the time's warnings.
  t.HoldTimeWarnings(true);

  LocalConsole& console = t.console();
  LocalAnsiDevice& device = t.device();
  Clock& clock = t.clock();
  int64_t lastRefresh = clock.NowMs();
  int64_t lastPoll = lastRefresh;
  int sincePoll = 0;
  unsigned sinceClock = 0;
  int64_t now = lastRefresh;

  bool done = false;
  uint8_t c = 0;
  while (!done && reader.Next(c)) {
    shaped.clear();
    shaper.Feed(c, shaped);
    for (char o : shaped) {
      device.WriteChar(static_cast<uint8_t>(o));
      if (port) t.SendToCaller(static_cast<uint8_t>(o));
    }
    t.WaitForOutputDrain();
    // Lines are counted as the screens get them, shaped.
    const bool lineEnd = !shaped.empty() && shaped.back() == '\n';

    // Reading the clock costs more than showing a character: locally it
    // is read at line ends and every 64 characters; for a remote caller,
    // whose every character waits for the line anyway, each time.
    if (port || lineEnd || (++sinceClock & 63) == 0) now = clock.NowMs();
    if (now - lastRefresh >= kRefreshEveryMs) {
      console.Refresh();
      lastRefresh = now;
    }

    if (s.PagingEnabled && lineEnd) {
      t.SetLineCounter(static_cast<int16_t>(t.LineCounter() + 1));
      if (t.LineCounter() == s.LinesPerPage) {
        console.Refresh();
        t.CallerWrite(kContinuePrompt);
        std::string answer = t.CallerReadLine(1);
        t.SetLineCounter(1);
        if (fs::UpperAscii(answer) == "N") done = true;
        std::string erase;
        for (size_t k = 0; k < kContinuePromptLength + answer.size(); ++k) erase += "\b \b";
        t.CallerWrite(erase);
        lastRefresh = clock.NowMs();
        if (done) continue;
      }
    }

    // Pause: any key stops the scrolling, the next key resumes it. The
    // caller's line is asked at line ends and every so often within a
    // line; the local keyboard is a cheap look at its queue for every
    // character, and the terminal behind it is asked every few
    // milliseconds (asking paints the screen, which must not happen for
    // every line of a long text).
    bool paused = false;
    ++sincePoll;
    if (port && (lineEnd || sincePoll >= kPollEveryChars)) {
      sincePoll = 0;
      uint8_t ch = 0;
      if (t.PollRemoteChar(ch)) paused = true;
    }
    if (!paused && (console.keyboard().Pressed() || now - lastPoll >= kPollEveryMs)) {
      lastPoll = lastRefresh = now;
      if (console.PollKeys(0)) {
        console.keyboard().Take();
        paused = true;
      }
    }
    if (paused) {
      console.Refresh();
      t.WaitForKey();
      lastRefresh = lastPoll = clock.NowMs();
    }
  }
  t.HoldTimeWarnings(false);
  console.Refresh();

  t.CallerWriteLine("");
  s.PagingEnabled = false;
  if (s.ColourEnabled) t.CallerWrite(std::string(BrightSequence) + BackgroundSequence(0));
}

}  // namespace leaf
