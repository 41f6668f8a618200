#pragma once
// The browser: the catalog of the current directory, a publication's
// magazine list, the numbered list screens, a magazine's menu, the article
// viewer and the whole-magazine download file.
//
// The door start-up builds one Browser after the options are read and calls
// BrowseCatalog, BrowsePublication or VisitMagazine. Downloads go through the
// function given here, so the browser does not depend on the transfer code.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "caller/caller_terminal.h"
#include "shared/foundation.h"
#include "shared/magazine.h"
#include "shared/records.h"

namespace leaf {

// List types of ShowListing.
constexpr int kCatalogList = 1;      // "Publications/Magazines currently available"
constexpr int kArticleList = 2;      // a magazine's menu
constexpr int kPublicationList = 3;  // "Magazines currently available"

// Answers of ShowListing and PromptForChoice besides an entry number.
constexpr int16_t kChoiceQuit = -1;
constexpr int16_t kChoiceMore = -2;
constexpr int16_t kChoiceDownload = -3;

// A heading text centred in a line of 79 characters (longer texts unchanged).
std::string CentredLine(std::string_view text);

// Text of a publication's list entry for a ".min" member base name such as
// V001I002: "volume 1 issue 2 (" + date + ")", cut to 40 characters.
std::string PublicationEntryTitle(std::string_view baseName, std::string_view date);

class Browser {
 public:
  using DownloadFunction = std::function<void(const std::string& path)>;

  Browser(Foundation& foundation, CallerTerminal& terminal, DownloadFunction downloadFile);

  // The node's own directory (ending in a separator), where
  // BrowsePublication puts its ".tmp" copy of the chosen magazine and the
  // whole-magazine download is gathered: apart from the sysop's files and
  // from every member, and one per node, so that two callers of one
  // publication never open the same copy. Unset, it is the single door's
  // own directory inside the temporary directory. Made when first needed.
  void SetPublicationCopyDirectory(std::string dir) { copyDirectory_ = std::move(dir); }
  const std::string& PublicationCopyDirectory() const { return copyDirectory_; }
  std::string OwnDirectory() const;

  // Catalog of the current directory; returns when the caller quits it.
  void BrowseCatalog();
  // A publication archive's magazine list; returns when the caller quits it.
  void BrowsePublication(const std::string& path);
  // One visit of a magazine archive; returns when the caller leaves it.
  void VisitMagazine(const std::string& path);

  // List screens. ShowListing returns kChoiceQuit, kChoiceDownload (type 2
  // only) or an entry number from 1 to the list's length; an article list
  // is headed by the title and theme of `info`, its magazine.
  int16_t ShowListing(const LevelList& list, int listType, const MagazineInfo& info = {});
  int16_t PromptForChoice(int count, std::string_view kindWord, bool lastPage, int listType);
  // Refills levelList with the entries of one menu level, walking the whole
  // list from index start.
  static void CollectLevel(const LevelList& whole, size_t start, LevelList& levelList,
                           int16_t level);
  // The same walk, giving the positions in the whole list of the entries
  // it copies.
  static std::vector<size_t> LevelPositions(const LevelList& whole, size_t start, int16_t level);

  // Where the magazine's menu goes from a level collected from start at
  // level: on Q (kTop, or kLeave at the top menu), or on the entry chosen
  // there (kArticle with the entry's position, or kLevel with the start
  // and level of a heading's children). One rule for the door's menu and
  // for everything else that walks it.
  struct MenuMove {
    enum Way { kLeave, kTop, kArticle, kLevel };
    Way Kind = kLeave;
    size_t Start = 0;  // kTop, kLevel: where the next level is collected from
    int16_t Level = 1;
    size_t Entry = 0;  // kArticle: the chosen entry's position in the whole list
  };
  static MenuMove MoveOnQuit(const LevelList& whole, const LevelList& shown);
  static MenuMove MoveOnChoice(const LevelList& whole, const LevelList& shown, size_t start,
                               int16_t level, int choice);
  // The menu of a magazine whose LevelList is its whole entry list.
  void BrowseArticles(const Magazine& magazine);

  // The article's menu and information; the text itself goes through the
  // terminal's pager.
  void ArticleMenu(const CatalogEntry& entry);
  void ShowArticleInformation(const CatalogEntry& entry);

  // An archive the catalog leaves out because it cannot be read: its path
  // as searched, and why.
  struct LeftOutArchive {
    std::string Path;
    uint16_t Status;
  };
  // The catalog of directory ("" for the current one): its publications,
  // then its magazines, each in name order; FileName is the bare name. The
  // archives left out are told to the sysop, and listed in leftOut if given.
  LevelList ScanCatalog(const std::string& directory, std::vector<LeftOutArchive>* leftOut = nullptr);
  // A publication extracted into the temporary directory: its list of
  // issues, and the names of its magazines, the n-th going with the n-th.
  LevelList PublicationIssues();
  std::vector<std::string> PublicationMagazines();

  // A screen file of the magazine (introduction, leaving screen) on a
  // cleared screen, then the ENTER prompt.
  void ShowScreenFile(const std::string& name);
  // The screen of a magazine with no entries, up to its ENTER prompt.
  void ShowEmptyMagazine();
  // The temporary directory's file of a member named in a record (found in
  // any case); a name's directory part is dropped, and "", "." and ".."
  // give "".
  std::string TempPath(std::string_view name) const;

  // The magazine visit's parts. LoadLevels reads the extracted magazine
  // from the temporary directory: "maginfo.dat" and the entries of
  // "levels.dat" (none when it is missing).
  Magazine LoadLevels();
  void DownloadEntireMagazine(const Magazine& magazine);
  // Writes the gathered text of the magazine to path (intro, every article
  // in list order, leaving screen, each followed by CR LF). Returns 0, or
  // the DOS error of a write or close that failed (the file is then not
  // whole).
  uint16_t GatherMagazine(const Magazine& magazine, const std::string& path);

 private:
  void ShowRefusal();
  void Download(const std::string& path);

  Foundation& foundation_;
  CallerTerminal& terminal_;
  DownloadFunction downloadFile_;
  std::string visitPath_;     // archive path of the current visit
  std::string copyDirectory_; // where a publication's magazine is copied
};

}  // namespace leaf
