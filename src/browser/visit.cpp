// One visit of a magazine archive, and the whole-magazine download file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "platform/base/status.h"
#include "platform/fs/dosfs.h"
#include "shared/node_lock.h"

namespace leaf {

namespace {

constexpr uint8_t kCtrlZ = 26;

// Appends a text file up to its end or a Ctrl-Z, then CR LF. A piece whose
// file is not there adds only the line end. Returns the errno of a write
// that failed or fell short, 0 when all went out.
int AppendTextPiece(std::FILE* out, const std::string& path) {
  auto written = [out](const char* p, size_t n) {
    errno = 0;
    return std::fwrite(p, 1, n, out) == n ? 0 : (errno != 0 ? errno : EIO);
  };
  if (!path.empty()) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    std::FILE* in = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!in && fd >= 0) ::close(fd);
    if (in) {
      char buffer[4096];
      bool end = false;
      while (!end) {
        size_t n = std::fread(buffer, 1, sizeof buffer, in);
        if (n == 0) {
          // A piece that cannot be read to its end is no whole magazine
          // either.
          const bool failed = std::ferror(in) != 0;
          std::fclose(in);
          return failed ? EIO : written("\r\n", 2);
        }
        for (size_t i = 0; i < n; ++i) {
          if (static_cast<uint8_t>(buffer[i]) == kCtrlZ) {
            n = i;
            end = true;
            break;
          }
        }
        if (int err = written(buffer, n)) {
          std::fclose(in);
          return err;
        }
      }
      std::fclose(in);
    }
  }
  return written("\r\n", 2);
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

uint16_t Browser::GatherMagazine(const Magazine& magazine, const std::string& path) {
  const MagazineInfo& info = magazine.MagazineInfo;
  // Made anew: never written through a link, never one of the pieces.
  std::FILE* out = fs::CreateFreshFile(path);
  if (!out) return static_cast<uint16_t>(fs::DosErrorForPath(errno, path));
  std::vector<std::string> pieces;
  if (!info.IntroPlainFile.empty()) pieces.push_back(TempPath(info.IntroPlainFile));
  for (const CatalogEntry& e : magazine.LevelList)
    if (!e.FileName.empty()) pieces.push_back(TempPath(e.FileName));
  if (!info.LeavingPlainFile.empty()) pieces.push_back(TempPath(info.LeavingPlainFile));
  // Every write counts, the buffer's last one at the close included: a
  // file cut short by a full disk is no magazine to send.
  int err = 0;
  for (const std::string& piece : pieces)
    if ((err = AppendTextPiece(out, piece)) != 0) break;
  errno = 0;
  if (std::fclose(out) != 0 && err == 0) err = errno != 0 ? errno : EIO;
  return err == 0 ? 0 : static_cast<uint16_t>(fs::DosErrorFromErrno(err));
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
  if (uint16_t status = GatherMagazine(magazine, gathered)) {
    // Told as a failed download is: the caller gets no part of a magazine.
    ::unlink(gathered.c_str());
    const std::string result = "Upload failed: " + StatusText(status);
    t.LogEvent("download " + SessionLog::Quoted(fs::BaseNameOf(gathered)) + " not gathered: " + result);
    t.CallerWriteLine("");
    t.SetCallerColour(7);
    t.CallerWriteLine(result);
    return;
  }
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
