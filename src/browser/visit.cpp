// One visit of a magazine archive, and the whole-magazine download file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "platform/fs/dosfs.h"
#include "shared/node_lock.h"

namespace leaf {

namespace {

constexpr uint8_t kCtrlZ = 26;

// Appends a text file up to its end or a Ctrl-Z, then CR LF. A piece whose
// file is not there adds only the line end.
void AppendTextPiece(std::FILE* out, const std::string& path) {
  if (!path.empty()) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    std::FILE* in = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!in && fd >= 0) ::close(fd);
    if (in) {
      char buffer[4096];
      bool end = false;
      while (!end) {
        size_t n = std::fread(buffer, 1, sizeof buffer, in);
        if (n == 0) break;
        for (size_t i = 0; i < n; ++i) {
          if (static_cast<uint8_t>(buffer[i]) == kCtrlZ) {
            n = i;
            end = true;
            break;
          }
        }
        std::fwrite(buffer, 1, n, out);
      }
      std::fclose(in);
    }
  }
  std::fputs("\r\n", out);
}

}  // namespace

void Browser::ShowScreenFile(const std::string& name) {
  terminal_.CallerClearScreen();
  terminal_.Pages().ShowTextFile(TempPath(name));
  terminal_.PressEnterToContinue();
}

void Browser::ShowEmptyMagazine() {
  CallerTerminal& t = terminal_;
  t.CallerClearScreen();
  t.SetCallerColour(7);
  t.CallerWriteLine("An empty magazine was found.  Please contact your sysop because");
  t.CallerWriteLine("chances are, there is something wrong.");
  t.CallerWriteLine("");
  t.PressEnterToContinue();
}

void Browser::VisitMagazine(const std::string& path) {
  Foundation& f = foundation_;
  CallerTerminal& t = terminal_;
  const bool colour = t.ColourEnabled();
  std::string archive = path;
  if (auto found = fs::Resolve(path)) archive = *found;

  f.ClearTemporaryDirectory();
  t.SetCallerColour(7);
  t.CallerWriteLine("");
  t.CallerWrite("Extracting magazine ... ");
  f.ExtractFromArchive(archive, "*.*");
  const Magazine magazine = LoadLevels();
  const MagazineInfo& info = magazine.MagazineInfo;
  visitPath_ = path;
  {
    // A publication's magazine is opened from its copy: the log names the
    // magazine, not the copy.
    std::string name = fs::BaseNameOf(path);
    if (fs::EqualsNoCase(fs::ExtensionOf(name), "tmp")) name = fs::StemOf(name) + ".mag";
    t.LogEvent("magazine " + SessionLog::Quoted(name) + " " + SessionLog::Quoted(info.Title));
  }

  if (colour && !info.IntroColourFile.empty()) ShowScreenFile(info.IntroColourFile);
  if (!colour && !info.IntroPlainFile.empty()) ShowScreenFile(info.IntroPlainFile);

  if (magazine.LevelList.empty()) {
    ShowEmptyMagazine();
    visitPath_.clear();
    return;
  }

  BrowseArticles(magazine);

  if (colour && !info.LeavingColourFile.empty()) ShowScreenFile(info.LeavingColourFile);
  if (!colour && !info.LeavingPlainFile.empty()) ShowScreenFile(info.LeavingPlainFile);
  visitPath_.clear();
  f.ClearTemporaryDirectory();
}

Magazine Browser::LoadLevels() { return ReadMagazine(foundation_.TemporaryDirectory); }

void Browser::GatherMagazine(const Magazine& magazine, const std::string& path) {
  const MagazineInfo& info = magazine.MagazineInfo;
  // Made anew: never written through a link, never one of the pieces.
  std::FILE* out = fs::CreateFreshFile(path);
  if (!out) return;
  if (!info.IntroPlainFile.empty()) AppendTextPiece(out, TempPath(info.IntroPlainFile));
  for (const CatalogEntry& e : magazine.LevelList)
    if (!e.FileName.empty()) AppendTextPiece(out, TempPath(e.FileName));
  if (!info.LeavingPlainFile.empty()) AppendTextPiece(out, TempPath(info.LeavingPlainFile));
  std::fclose(out);
}

void Browser::DownloadEntireMagazine(const Magazine& magazine) {
  CallerTerminal& t = terminal_;
  const bool colour = t.ColourEnabled();
  t.CallerClearScreen();
  t.SetCallerColour(3);
  t.CallerWriteLine("Download entire magazine");
  if (colour) t.CallerWrite(ForegroundSequence(2));
  t.CallerWrite(colour ? std::string(24, '\xC4') : std::string(24, '='));
  if (colour) t.CallerWrite(ForegroundSequence(7));
  t.CallerWriteLine("");
  t.CallerWrite("Are you sure you wish to continue ([Y]es,[N]o,[ENTER]=Yes) ? ");
  if (colour) t.CallerWrite(ForegroundSequence(6));
  std::string answer = fs::UpperAscii(t.CallerReadLine(1));
  if (!answer.empty() && answer != "Y") return;
  t.CallerWriteLine("");
  t.CallerWriteLine("");
  if (colour) t.CallerWrite(ForegroundSequence(4));
  t.CallerWrite("Please hold, gathering magazine ...");

  // Gathered in the node's own directory: in the temporary directory an
  // article of the same name (a script may well have one) would be the
  // file being written, read back without end. The caller still gets
  // vNNNiNNN.txt.
  const std::string own = OwnDirectory();
  const std::string gathered = own + fs::StemOf(fs::BaseNameOf(visitPath_)) + ".txt";
  MakeOwnDirectory(own);
  GatherMagazine(magazine, gathered);
  if (::access(gathered.c_str(), F_OK) != 0) return;
  // Erased whatever the download's outcome, a lost caller included.
  try {
    Download(gathered);
  } catch (...) {
    ::unlink(gathered.c_str());
    throw;
  }
  ::unlink(gathered.c_str());
}

}  // namespace leaf
