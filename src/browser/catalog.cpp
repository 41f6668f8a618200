// The catalog of the current directory and a publication's magazine list.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "platform/fs/dosfs.h"
#include "shared/node_lock.h"

namespace leaf {

namespace {

constexpr size_t kCopyBlock = 2048;

std::string WithoutLeadingZeros(std::string s) {
  size_t i = s.find_first_not_of('0');
  return i == std::string::npos ? std::string() : s.substr(i);
}

// The first line of a text file (up to CR, LF, Ctrl-Z or its end).
std::string ReadFirstLine(const std::string& path) {
  std::string line;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return line;
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c == '\r' || c == '\n' || c == 26) break;
    line.push_back(static_cast<char>(c));
    if (line.size() >= 255) break;
  }
  std::fclose(f);
  return line;
}

// Copies in 2048-byte blocks; the result is not examined (a failed copy
// shows as an archive error when the magazine is opened). The copy is made
// anew in the node's own directory, never written through a link.
void CopyFileInBlocks(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return;
  int out = fs::CreateFresh(to);
  if (out >= 0) {
    char block[kCopyBlock];
    for (;;) {
      ssize_t n = ::read(in, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (::write(out, block, static_cast<size_t>(n)) != n) break;
    }
    ::close(out);
  }
  ::close(in);
}

// Erases the ".tmp" copy however the visit ends, so that a time-out, a
// lost carrier or an archive error leaves no stray copy in the door's
// directory.
class ScopedErase {
 public:
  explicit ScopedErase(std::string path) : path_(std::move(path)) {}
  ~ScopedErase() { ::unlink(path_.c_str()); }
  ScopedErase(const ScopedErase&) = delete;
  ScopedErase& operator=(const ScopedErase&) = delete;

 private:
  std::string path_;
};

// Extracts `member` of a catalog entry's archive into the cleared
// temporary directory. A broken archive (a half-finished upload, say) is
// left out of the catalog, and the sysop hears of it on the local screen
// and in the log, while the rest of the board goes on.
bool ExtractForCatalog(Foundation& f, CallerTerminal& terminal, const std::string& name, const char* member,
                       std::vector<Browser::LeftOutArchive>* leftOut) {
  f.ClearTemporaryDirectory();
  const uint16_t status = f.TryExtractFromArchive(name, member);
  if (status == 0) return true;
  if (leftOut) leftOut->push_back({name, status});
  const std::string shown = fs::WithoutControlCharacters(name);
  // On the sysop's screen only, where the extraction's progress goes.
  Console& local = f.console();
  local.Write("\r\n");  // after the extraction's progress, if any
  local.WriteLine("Left out of the catalog: " + shown + " (" + StatusText(status) + ")");
  local.Refresh();
  terminal.LogEvent("left out " + SessionLog::Quoted(shown) + ": " + StatusText(status));
  return false;
}

}  // namespace

std::string PublicationEntryTitle(std::string_view baseName, std::string_view date) {
  std::string base(baseName);
  std::string volume = base.size() > 1 ? base.substr(1, 3) : std::string();
  std::string issue = base.size() > 5 ? base.substr(5) : std::string();
  std::string title = "volume " + WithoutLeadingZeros(volume) + " issue " + WithoutLeadingZeros(issue);
  title += " (" + std::string(date) + ")";
  return CutTo(title, kTitleWidth);
}

std::string Browser::OwnDirectory() const {
  return copyDirectory_.empty() ? SingleNodeCopies(foundation_.TemporaryDirectory) : copyDirectory_;
}

Browser::Browser(Foundation& foundation, CallerTerminal& terminal, DownloadFunction downloadFile)
    : foundation_(foundation), terminal_(terminal), downloadFile_(std::move(downloadFile)) {}

LevelList Browser::ScanCatalog(const std::string& directory, std::vector<LeftOutArchive>* leftOut) {
  Foundation& f = foundation_;
  LevelList catalog;
  const std::string dir = directory.empty() ? std::string() : fs::WithTrailingSeparator(directory);
  for (const fs::DirEntry& match : fs::Search(dir, "*.PUB")) {
    if (match.IsDirectory) continue;
    if (!ExtractForCatalog(f, terminal_, dir + match.Name, "magname.txt", leftOut)) continue;
    CatalogEntry e;
    std::string nameFile = f.TemporaryDirectory + "magname.txt";
    if (auto found = fs::Resolve(nameFile)) nameFile = *found;
    e.Title = CutTo(fs::WithoutControlCharacters(ReadFirstLine(nameFile)), kTitleWidth);
    e.Level = -1;
    // The catalog is never written to a record: the whole name is kept, so
    // that a name longer than 8.3 still opens.
    e.FileName = match.Name;
    catalog.push_back(std::move(e));
  }
  for (const fs::DirEntry& match : fs::Search(dir, "*.MAG")) {
    if (match.IsDirectory) continue;
    if (!ExtractForCatalog(f, terminal_, dir + match.Name, kMagazineInfoFile, leftOut)) continue;
    CatalogEntry e;
    const MagazineInfo info = ReadMagazineInfo(f.TemporaryDirectory);
    e.Title = CutTo(info.Title, kTitleWidth);
    e.Author = CutTo(info.Theme, kTitleWidth);
    e.FileName = match.Name;
    e.Level = 0;
    catalog.push_back(std::move(e));
  }
  return catalog;
}

void Browser::BrowseCatalog() {
  // Scanned once: after each visit the same catalog is shown again.
  const LevelList catalog = ScanCatalog("");
  if (catalog.empty()) terminal_.Fatal("No magazines or publications found to view");

  for (;;) {
    int16_t answer = ShowListing(catalog, kCatalogList);
    if (answer == kChoiceQuit) return;
    const CatalogEntry chosen = catalog[static_cast<size_t>(answer - 1)];
    if (chosen.Level == -1)
      BrowsePublication(chosen.FileName);
    else
      VisitMagazine(chosen.FileName);
  }
}

LevelList Browser::PublicationIssues() {
  const std::string& temp = foundation_.TemporaryDirectory;
  LevelList issues;
  for (const fs::DirEntry& match : fs::Search(temp, "*.min")) {
    if (match.IsDirectory) continue;
    CatalogEntry e;
    MagazineInfo info = ReadMagazineInfoFile(temp + match.Name);
    e.Author = CutTo(info.Theme, kTitleWidth);
    e.Title = PublicationEntryTitle(fs::StemOf(match.Name), info.Date);
    AppendLevelEntry(issues, std::move(e));
  }
  return issues;
}

std::vector<std::string> Browser::PublicationMagazines() {
  // The n-th ".min" goes with the n-th ".mag": both come back in name order.
  std::vector<std::string> magazines;
  for (fs::DirEntry& m : fs::Search(foundation_.TemporaryDirectory, "*.mag"))
    if (!m.IsDirectory) magazines.push_back(std::move(m.Name));
  return magazines;
}

void Browser::BrowsePublication(const std::string& path) {
  Foundation& f = foundation_;
  std::string archive = path;
  if (auto found = fs::Resolve(path)) archive = *found;
  terminal_.LogEvent("publication " + SessionLog::Quoted(fs::BaseNameOf(path)));
  for (;;) {
    // Made anew at each pass: the publication is extracted again each time.
    f.ClearTemporaryDirectory();
    f.ExtractFromArchive(archive, "*.*");
    const LevelList issues = PublicationIssues();

    int16_t answer = ShowListing(issues, kPublicationList);
    if (answer == kChoiceQuit) return;

    const std::vector<std::string> magazines = PublicationMagazines();
    if (static_cast<size_t>(answer) > magazines.size()) continue;  // no such member: list again
    const std::string member = magazines[static_cast<size_t>(answer - 1)];
    // The copy keeps the member's base name, so the gathered download is
    // still named after the magazine.
    const std::string own = OwnDirectory();
    const std::string copy = own + fs::StemOf(member) + ".tmp";

    ScopedErase erase(copy);
    MakeOwnDirectory(own);
    CopyFileInBlocks(f.TemporaryDirectory + member, copy);
    f.ClearTemporaryDirectory();
    VisitMagazine(copy);
  }
}

}  // namespace leaf
