// The article's menu and its information screen; the article itself is
// shown by the caller's pager.
#include <ctime>
#include <string>

#include "browser/browser.h"
#include "platform/fs/dosfs.h"

namespace leaf {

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
    terminal_.Pages().ShowTextFile(file);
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
  const bool colour = t.ColourEnabled();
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

}  // namespace leaf
