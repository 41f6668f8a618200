// The "web" job: the door's browser, run on an in-memory local screen and
// answered key by key, draws every screen a caller can reach; each screen
// becomes a page, each choice on it a link.
#include "web/web_site.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "browser/browser.h"
#include "caller/caller_terminal.h"
#include "platform/base/clock.h"
#include "platform/base/status.h"
#include "platform/fs/dosfs.h"
#include "web/site_files.h"

namespace leaf {

namespace {

// The end of a list page's prompt when more entries follow (local mode
// offers no D).
constexpr const char* kMorePrompt = ",[ENTER]=More,Q=Quit) : ";
constexpr const char* kIndex = "index.html";
// A walk that waits this often has lost its way (a screen that keeps
// asking); no magazine's screens come near it.
constexpr int kMostWaits = 20000;

struct WalkStuck : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool EndsWith(const std::string& s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One answer to one of the browser's waits for a key; the screen is kept
// first when Shot is set.
struct Answer {
  bool Shot;
  std::string Keys;
};

// The door's browser on a screen of its own, in local mode with colour,
// as the sysop's local screen shows it. Continue and More prompts are
// answered with ENTER, so a long text or list is read whole; the rows that
// scroll away are kept with the screen.
class ScreenWalk {
 public:
  explicit ScreenWalk(int errorExitCode)
      : console_(LocalConsole::Mode::kMemory),
        work_(console_),
        terminal_(settings_, console_, nullptr, clock_),
        browser_(work_, terminal_, nullptr) {
    work_.InitFoundation();
    work_.PlainProgress = true;
    work_.ErrorExitCode = errorExitCode;
    work_.DownloadsAllowed = true;
    settings_.LocalMode = true;
    settings_.ColourEnabled = true;
    console_.screen().KeepScrolledRows(true);
    console_.SetIdleHook([this] { OnWait(); });
  }

  Foundation& work() { return work_; }
  Browser& browser() { return browser_; }
  DoorSettings& settings() { return settings_; }
  Pager& pages() { return terminal_.Pages(); }

  // The browser's files go to dir (ending in "/").
  void UseDirectory(const std::string& dir) {
    work_.TemporaryDirectory = dir;
  }

  std::vector<ScreenPicture> Run(const std::function<void()>& show, std::vector<Answer> answers) {
    answers_.assign(answers.begin(), answers.end());
    shots_.clear();
    waits_ = 0;
    show();
    if (!answers_.empty()) throw WalkStuck("the screens ended before their last answer");
    return std::move(shots_);
  }

 private:
  void OnWait() {
    if (++waits_ > kMostWaits) throw WalkStuck("a screen keeps asking");
    Screen& s = console_.screen();
    const std::string before = s.RowText(s.CursorRow()).substr(0, static_cast<size_t>(s.CursorCol() - 1));
    const std::string above = s.CursorRow() > 1 ? s.RowText(s.CursorRow() - 1) : std::string();
    // A prompt may have wrapped onto the cursor's row.
    const std::string prompt = above + before;
    if (EndsWith(prompt, kContinuePrompt) || EndsWith(prompt, kMorePrompt)) {
      console_.keyboard().PushText("\r");
      return;
    }
    if (answers_.empty()) throw WalkStuck("a screen asks more than was foreseen");
    Answer a = std::move(answers_.front());
    answers_.pop_front();
    if (a.Shot) shots_.push_back(PictureOf(s));
    console_.keyboard().PushText(a.Keys);
  }

  LocalConsole console_;
  Foundation work_;
  DoorSettings settings_;
  FakeClock clock_;
  CallerTerminal terminal_;
  Browser browser_;
  std::deque<Answer> answers_;
  std::vector<ScreenPicture> shots_;
  int waits_ = 0;
};

// A scratch directory of the job's own, for the members it unpacks: the
// sysop's temporary directory may be in use by a door.
class Scratch {
 public:
  explicit Scratch(Foundation& f) {
    const char* tmp = ::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/leafbind-web.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      f.StopWithError(0, "Cannot make a scratch directory in " + std::string(tmp && *tmp ? tmp : "/tmp"));
    root_ = pattern + "/";
    for (const char* sub : {"mag", "pub", "gather"}) ::mkdir((root_ + sub).c_str(), 0700);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string Dir(const char* sub) const { return root_ + sub + "/"; }

 private:
  std::string root_;
};

// A choice offered below the screen as well, for every reader: those who
// cannot point at the screen's text, and screens whose text the door does
// not write (a level's own menu screen).
struct NavItem {
  std::string Href;
  std::string Html;  // escaped
  bool Download = false;
};

// Where a text stands on a picture (row 0: nowhere), from row `from` on.
std::pair<int, int> Find(const ScreenPicture& p, std::string_view text, int from = 1) {
  for (int r = std::max(from, 1); r <= p.Rows(); ++r) {
    const size_t at = p.RowText(r).find(text);
    if (at != std::string::npos) return {r, static_cast<int>(at) + 1};
  }
  return {0, 0};
}

void LinkText(std::vector<ScreenLink>& links, const ScreenPicture& p, std::string_view text,
              const std::string& href, bool download = false, int from = 1) {
  if (href.empty()) return;
  auto [row, col] = Find(p, text, from);
  if (row == 0) return;
  links.push_back({row, col, col + static_cast<int>(text.size()) - 1, href, download});
}

// Every occurrence (the information screen stands below the article's
// menu, whose choices stay on the screen).
void LinkEvery(std::vector<ScreenLink>& links, const ScreenPicture& p, std::string_view text,
               const std::string& href, bool download = false) {
  if (href.empty()) return;
  for (int r = 1; r <= p.Rows(); ++r) {
    const size_t at = p.RowText(r).find(text);
    if (at != std::string::npos)
      links.push_back({r, static_cast<int>(at) + 1, static_cast<int>(at + text.size()), href, download});
  }
}

// The numbered entries of a generated list: "[  7]" at a row's end marks
// entry 7; the whole row up to it is the link.
void LinkEntries(std::vector<ScreenLink>& links, const ScreenPicture& p, const std::vector<std::string>& hrefs) {
  int row = 1;
  for (size_t j = 0; j < hrefs.size(); ++j) {
    char mark[32];
    std::snprintf(mark, sizeof mark, "[%3zu]", j + 1);
    auto [r, c] = Find(p, mark, row);
    if (r == 0) return;
    if (!hrefs[j].empty()) links.push_back({r, 1, c + 4, hrefs[j], false});
    row = r + 1;
  }
}

std::string NavHtml(const std::vector<NavItem>& items) {
  if (items.empty()) return std::string();
  std::string html = "<nav aria-label=\"Choices\"><ul>\n";
  for (const NavItem& i : items) {
    html += "<li><a href=\"" + HtmlEscape(i.Href) + "\"" + (i.Download ? " download" : "") + ">" + i.Html +
            "</a></li>\n";
  }
  return html + "</ul></nav>\n";
}

// A site directory's name for an archive: its name, lower case, the dot a
// dash ("v001i001-mag"), unique in its directory.
std::string DirectoryNameOf(const std::string& archive, NameSet& names) {
  const std::string base = fs::LowerAscii(fs::BaseNameOf(archive));
  const std::string ext = fs::ExtensionOf(base);
  std::string name = SafeFileName(ext.empty() ? base : fs::StemOf(base) + "-" + ext);
  for (char& c : name)
    if (c == '.') c = '-';
  return names.Claim(name);
}

// A download's name: the member's own, made safe; a name that a web server
// would take for a page (or anything but text) gets ".txt" after it.
std::string DownloadNameOf(const std::string& member, NameSet& names) {
  std::string name = SafeFileName(member);
  if (!EndsWith(fs::LowerAscii(name), ".txt")) name += ".txt";
  return names.Claim(name);
}

std::string FirstLine(const std::string& text) {
  size_t end = text.find_first_of("\r\n\x1a");
  return CutTo(end == std::string::npos ? text : text.substr(0, end), 40);
}

// The pages of one magazine's menus and articles, named in the order the
// walk first reaches them; a level or article named but not yet written
// waits in Pending or Articles.
struct MagazinePages {
  using Level = std::pair<size_t, int16_t>;
  struct Article {
    size_t Entry;
    std::string ReturnTo;
  };
  MagazinePages(NameSet& names, std::string firstMenu) : Names(names), FirstMenu(std::move(firstMenu)) {}

  // The page of a menu level (the first one is FirstMenu), queued when new.
  std::string OfLevel(size_t start, int16_t level) {
    auto found = LevelPage.find({start, level});
    if (found != LevelPage.end()) return found->second;
    std::string page = start == 0 && level == 1 ? FirstMenu
                                                : Names.Claim("menu-" + std::to_string(start + 1) + ".html");
    LevelPage[{start, level}] = page;
    Pending.push_back({start, level});
    return page;
  }
  // The page of an article's menu, queued when new with the menu it
  // returns to.
  std::string OfArticle(size_t entry, const std::string& returnTo) {
    auto found = ArticlePage.find(entry);
    if (found != ArticlePage.end()) return found->second;
    std::string page = Names.Claim("article-" + std::to_string(entry + 1) + ".html");
    ArticlePage[entry] = page;
    Articles.push_back({entry, returnTo});
    return page;
  }

  NameSet& Names;
  const std::string FirstMenu;
  std::map<Level, std::string> LevelPage;
  std::deque<Level> Pending;
  std::map<size_t, std::string> ArticlePage;
  std::vector<Article> Articles;
};

// What every page of one magazine's menus and articles is made from.
struct MagazineView {
  const std::string& Site;
  const std::string& ToRoot;
  const std::string& Title;
  const MagazineInfo& Info;
  const LevelList& Whole;
  const std::string& WholeName;
  const std::vector<std::string>& DownloadOf;  // each entry's download, or ""
  bool Intro;
  std::string LeaveMenuTo;  // where Quit on the top menu goes
};

class SiteBuilder {
 public:
  SiteBuilder(Foundation& f, SiteFiles& files, ScreenWalk& walk, const Scratch& scratch)
      : f_(f), files_(files), walk_(walk), scratch_(scratch) {}

  int Magazines() const { return magazines_; }

  void Catalog(const std::string& dir, const std::string& site);
  void Publication(const std::string& archive, const std::string& site, const std::string& toRoot,
                   const std::string& back);
  void MagazineSite(const std::string& archive, const std::string& name, const std::string& site,
                    const std::string& toRoot, const std::string& back);

 private:
  void Page(const std::string& site, const std::string& name, const std::string& toRoot,
            const std::string& title, const ScreenPicture& picture, const std::vector<ScreenLink>& links,
            const std::vector<NavItem>& nav);
  void Say(const std::string& text) { f_.console().WriteLine(text); }
  // The steps of MagazineSite: every menu level's page, as the walk reaches
  // them, then every article's menu, information and text pages.
  void LevelPages(const MagazineView& m, MagazinePages& pages);
  void ArticlePages(const MagazineView& m, MagazinePages& pages);

  Foundation& f_;
  SiteFiles& files_;
  ScreenWalk& walk_;
  const Scratch& scratch_;
  int magazines_ = 0;
};

void SiteBuilder::Page(const std::string& site, const std::string& name, const std::string& toRoot,
                       const std::string& title, const ScreenPicture& picture,
                       const std::vector<ScreenLink>& links, const std::vector<NavItem>& nav) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=736\">\n<title>" +
      title + "</title>\n<link rel=\"icon\" href=\"data:,\">\n<link rel=\"stylesheet\" href=\"" + toRoot +
      kSiteStyleSheetName + "\">\n</head>\n<body>\n<h1 class=\"hidden\">" + title + "</h1>\n<main>\n" +
      ScreenHtml(picture, links) + NavHtml(nav) + "</main>\n</body>\n</html>\n";
  files_.Write(site, name, html);
}

void SiteBuilder::Catalog(const std::string& dir, const std::string& site) {
  walk_.UseDirectory(scratch_.Dir("mag"));
  Browser& b = walk_.browser();
  // The door tells the sysop of the archives it leaves out on its own
  // screen, which here is the walk's: the sysop reads them here.
  std::vector<Browser::LeftOutArchive> leftOut;
  const LevelList catalog = b.ScanCatalog(dir, &leftOut);
  for (const Browser::LeftOutArchive& a : leftOut)
    Say("Left out of the site: " + fs::WithoutControlCharacters(a.Path) + " (" + StatusText(a.Status) + ")");
  if (catalog.empty()) f_.StopWithError(0, "No magazines or publications found in " + (dir.empty() ? "." : dir));
  NameSet names;
  names.Claim(kIndex);
  std::vector<std::string> subdirs, hrefs;
  std::vector<NavItem> nav;
  for (const CatalogEntry& e : catalog) {
    subdirs.push_back(DirectoryNameOf(e.FileName, names));
    hrefs.push_back(subdirs.back() + "/" + kIndex);
    nav.push_back({hrefs.back(), Cp437Html(e.Title) + (e.Level == -1 ? " (publication)" : " (magazine)")});
  }
  walk_.pages().SetPaging(true);
  auto shots = walk_.Run([&] { b.ShowListing(catalog, kCatalogList); }, {{true, "Q\r"}});
  std::vector<ScreenLink> links;
  LinkEntries(links, shots[0], hrefs);
  Page(site, kIndex, "", "Publications and magazines", shots[0], links, nav);

  const std::string prefix = dir.empty() ? std::string() : fs::WithTrailingSeparator(dir);
  for (size_t i = 0; i < catalog.size(); ++i) {
    const std::string sub = files_.MakeDirectory(site, subdirs[i]);
    if (catalog[i].Level == -1)
      Publication(prefix + catalog[i].FileName, sub, "../", "../" + std::string(kIndex));
    else
      MagazineSite(prefix + catalog[i].FileName, catalog[i].FileName, sub, "../", "../" + std::string(kIndex));
  }
}

void SiteBuilder::Publication(const std::string& archive, const std::string& site, const std::string& toRoot,
                              const std::string& back) {
  Say("Publication " + archive);
  const std::string pub = scratch_.Dir("pub");
  walk_.UseDirectory(pub);
  Foundation& w = walk_.work();
  Browser& b = walk_.browser();
  w.ClearTemporaryDirectory();
  w.ExtractFromArchive(archive, "*.*");
  const LevelList issues = b.PublicationIssues();
  const std::vector<std::string> magazines = b.PublicationMagazines();
  std::string nameFile = pub + "magname.txt";
  if (auto found = fs::Resolve(nameFile)) nameFile = *found;
  const std::string title = Cp437Html(FirstLine(ReadWholeFile(nameFile)));

  NameSet names;
  names.Claim(kIndex);
  std::vector<std::string> subdirs, hrefs;
  std::vector<NavItem> nav;
  for (size_t i = 0; i < issues.size(); ++i) {
    // The n-th issue opens the n-th magazine; one without a magazine
    // opens nothing (the door shows the list again).
    if (i < magazines.size()) {
      subdirs.push_back(DirectoryNameOf(magazines[i], names));
      hrefs.push_back(subdirs.back() + "/" + kIndex);
      nav.push_back({hrefs.back(), Cp437Html(issues[i].Title)});
    } else {
      hrefs.emplace_back();
    }
  }
  if (!back.empty()) nav.push_back({back, "Quit: back to the catalog"});
  walk_.pages().SetPaging(true);
  auto shots = walk_.Run([&] { b.ShowListing(issues, kPublicationList); }, {{true, "Q\r"}});
  std::vector<ScreenLink> links;
  LinkEntries(links, shots[0], hrefs);
  LinkText(links, shots[0], "Q=Quit", back);
  Page(site, kIndex, toRoot, title.empty() ? std::string("Magazines") : title, shots[0], links, nav);

  for (size_t i = 0; i < subdirs.size(); ++i) {
    const std::string sub = files_.MakeDirectory(site, subdirs[i]);
    MagazineSite(pub + magazines[i], magazines[i], sub, "../" + toRoot, "../" + std::string(kIndex));
  }
}

void SiteBuilder::MagazineSite(const std::string& archive, const std::string& name, const std::string& site,
                               const std::string& toRoot, const std::string& back) {
  Say("Magazine " + fs::BaseNameOf(name));
  ++magazines_;
  walk_.UseDirectory(scratch_.Dir("mag"));
  Foundation& w = walk_.work();
  Browser& b = walk_.browser();
  w.ClearTemporaryDirectory();
  w.ExtractFromArchive(archive, "*.*");
  const Magazine magazine = b.LoadLevels();
  const MagazineInfo& info = magazine.MagazineInfo;
  const LevelList& whole = magazine.LevelList;
  const std::string title = Cp437Html(info.Title);
  const std::string front = toRoot + kIndex;
  const std::string leaveTo = back.empty() ? front : back;
  NameSet names;

  // The downloads: the gathered magazine, named after its archive as the
  // door names it, and each article's own file, as the door sends them.
  const std::string gathered = scratch_.Dir("gather") + "magazine.txt";
  // A gathering cut short (a full scratch disk) must not become the site's
  // download of the whole magazine.
  if (uint16_t status = b.GatherMagazine(magazine, gathered)) {
    ::unlink(gathered.c_str());
    f_.StopWithError(0, "I/O Error " + std::to_string(status) + " writing " + gathered);
  }
  const std::string wholeName = DownloadNameOf(fs::StemOf(fs::BaseNameOf(name)) + ".txt", names);
  files_.Write(site, wholeName, ReadWholeFile(gathered));
  ::unlink(gathered.c_str());
  std::map<std::string, std::string> downloadOfFile;  // lower-case member name -> download
  std::vector<std::string> downloadOf(whole.size());
  for (size_t i = 0; i < whole.size(); ++i) {
    if (whole[i].FileName.empty()) continue;
    const std::string key = fs::LowerAscii(whole[i].FileName);
    auto known = downloadOfFile.find(key);
    if (known != downloadOfFile.end()) {
      downloadOf[i] = known->second;
      continue;
    }
    const std::string path = b.TempPath(whole[i].FileName);
    if (path.empty() || !fs::IsRegularFile(path)) continue;
    const std::string download = DownloadNameOf(whole[i].FileName, names);
    files_.Write(site, download, ReadWholeFile(path));
    downloadOfFile[key] = downloadOf[i] = download;
  }

  const bool intro = !info.IntroColourFile.empty();
  const bool leaving = !info.LeavingColourFile.empty() && !whole.empty();
  const std::string leavingPage = leaving ? "leaving.html" : std::string();
  names.Claim(kIndex);
  if (leaving) names.Claim(leavingPage);
  const std::string firstAfterIntro = intro ? names.Claim(whole.empty() ? "empty.html" : "menu.html") : kIndex;

  if (intro) {
    auto shots = walk_.Run([&] { b.ShowScreenFile(info.IntroColourFile); }, {{true, "\r"}});
    std::vector<ScreenLink> links;
    LinkText(links, shots[0], "Press [ENTER] To Continue...", firstAfterIntro);
    Page(site, kIndex, toRoot, title + " \xE2\x80\x93 introduction", shots[0], links,
         {{firstAfterIntro, "Continue to the magazine"}});
  }
  if (whole.empty()) {
    auto shots = walk_.Run([&] { b.ShowEmptyMagazine(); }, {{true, "\r"}});
    std::vector<ScreenLink> links;
    LinkText(links, shots[0], "Press [ENTER] To Continue...", leaveTo);
    Page(site, firstAfterIntro, toRoot, title, shots[0], links, {{leaveTo, "Continue"}});
    return;
  }

  MagazinePages pages(names, firstAfterIntro);
  const MagazineView m{site, toRoot, title, info, whole, wholeName, downloadOf, intro,
                       leaving ? leavingPage : leaveTo};
  pages.OfLevel(0, 1);
  LevelPages(m, pages);
  ArticlePages(m, pages);

  if (leaving) {
    auto shots = walk_.Run([&] { b.ShowScreenFile(info.LeavingColourFile); }, {{true, "\r"}});
    std::vector<ScreenLink> links;
    LinkText(links, shots[0], "Press [ENTER] To Continue...", leaveTo);
    Page(site, leavingPage, toRoot, title + " \xE2\x80\x93 leaving", shots[0], links, {{leaveTo, "Continue"}});
  }
}


void SiteBuilder::LevelPages(const MagazineView& m, MagazinePages& pages) {
  Browser& b = walk_.browser();
  while (!pages.Pending.empty()) {
    const auto [start, level] = pages.Pending.front();
    pages.Pending.pop_front();
    const std::string self = pages.LevelPage[{start, level}];
    LevelList shown;
    Browser::CollectLevel(m.Whole, start, shown, level);
    std::vector<std::string> hrefs;
    std::vector<NavItem> nav;
    for (size_t j = 1; j <= shown.size(); ++j) {
      const Browser::MenuMove move = Browser::MoveOnChoice(m.Whole, shown, start, level, static_cast<int>(j));
      std::string href = move.Kind == Browser::MenuMove::kArticle ? pages.OfArticle(move.Entry, self)
                                                                   : pages.OfLevel(move.Start, move.Level);
      hrefs.push_back(href);
      nav.push_back({href, std::to_string(j) + ". " + Cp437Html(shown[j - 1].Title)});
    }
    const Browser::MenuMove quit = Browser::MoveOnQuit(m.Whole, shown);
    const std::string quitTo = quit.Kind == Browser::MenuMove::kLeave ? m.LeaveMenuTo
                                                                      : pages.OfLevel(quit.Start, quit.Level);
    nav.push_back({quitTo, quit.Kind == Browser::MenuMove::kLeave ? "Quit: leave the magazine" : "Quit: top menu"});
    nav.push_back({m.WholeName, "Download the whole magazine (" + HtmlEscape(m.WholeName) + ")", true});
    // Lists stop pausing once the door has shown its first text file.
    walk_.pages().SetPaging(!m.Intro);
    auto shots = walk_.Run([&] { b.ShowListing(shown, kArticleList, m.Info); }, {{true, "Q\r"}});
    std::vector<ScreenLink> links;
    if (!shown.empty() && shown.front().MenuFile.empty()) LinkEntries(links, shots[0], hrefs);
    const auto [promptRow, promptCol] = Find(shots[0], "Enter article to view");
    LinkText(links, shots[0], "Q=Quit", quitTo, false, promptRow == 0 ? 1 : promptRow);
    const std::string levelTitle = !shown.empty() && start > 0 && start - 1 < m.Whole.size()
                                       ? m.Title + " \xE2\x80\x93 " + Cp437Html(m.Whole[start - 1].Title)
                                       : m.Title + " \xE2\x80\x93 articles";
    Page(m.Site, self, m.ToRoot, levelTitle, shots[0], links, nav);
  }
}

void SiteBuilder::ArticlePages(const MagazineView& m, MagazinePages& pages) {
  Browser& b = walk_.browser();
  for (size_t k = 0; k < pages.Articles.size(); ++k) {
    const MagazinePages::Article a = pages.Articles[k];
    const CatalogEntry& entry = m.Whole[a.Entry];
    const std::string menu = pages.ArticlePage[a.Entry];
    const std::string stem = menu.substr(0, menu.size() - 5);
    const std::string text = pages.Names.Claim(stem + "-text.html");
    const std::string infoPage = pages.Names.Claim(stem + "-info.html");
    const std::string& download = m.DownloadOf[a.Entry];
    auto shots = walk_.Run([&] { b.ArticleMenu(entry); },
                           {{true, "i\r"}, {true, "\r"}, {false, "\r"}, {true, "\r"}});
    const std::string articleTitle = m.Title + " \xE2\x80\x93 " + Cp437Html(entry.Title);
    std::vector<NavItem> menuNav = {{text, "Read the article"}};
    if (!download.empty()) menuNav.push_back({download, "Download the article (" + HtmlEscape(download) + ")", true});
    menuNav.push_back({infoPage, "Information on the article"});
    menuNav.push_back({a.ReturnTo, "Back to the menu"});
    auto menuLinks = [&](const ScreenPicture& p) {
      std::vector<ScreenLink> links;
      LinkEvery(links, p, "[ENTER] to view article", text);
      LinkEvery(links, p, "[D] to download article as text file", download, true);
      LinkEvery(links, p, "[I] to view information on article", infoPage);
      return links;
    };
    Page(m.Site, menu, m.ToRoot, articleTitle, shots[0], menuLinks(shots[0]), menuNav);
    std::vector<ScreenLink> infoLinks = menuLinks(shots[1]);
    LinkText(infoLinks, shots[1], "Press [ENTER] to continue ...", menu);
    Page(m.Site, infoPage, m.ToRoot, articleTitle + " \xE2\x80\x93 information", shots[1], infoLinks,
         {{menu, "Continue"}});
    std::vector<ScreenLink> textLinks;
    const int last = shots[2].Rows();
    LinkText(textLinks, shots[2], "[ENTER]=Returns to menu", a.ReturnTo, false, last > 1 ? last - 1 : 1);
    LinkText(textLinks, shots[2], "[D]=Download Article", download, true, last > 1 ? last - 1 : 1);
    std::vector<NavItem> textNav = {{a.ReturnTo, "Back to the menu"}};
    if (!download.empty()) textNav.push_back({download, "Download the article (" + HtmlEscape(download) + ")", true});
    Page(m.Site, text, m.ToRoot, articleTitle, shots[2], textLinks, textNav);
  }
}

}  // namespace

void BuildWebSite(Foundation& f, const std::string& source, const std::string& destination) {
  if (source.empty()) f.StopWithError(0, "No magazine, publication or directory given");
  const std::string path = fs::Located(source);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) f.StopWithError(0, source + " not found");
  enum class Kind { kDirectory, kMagazine, kPublication } kind;
  if (S_ISDIR(st.st_mode)) {
    kind = Kind::kDirectory;
  } else if (S_ISREG(st.st_mode) && fs::EqualsNoCase(fs::ExtensionOf(path), "mag")) {
    kind = Kind::kMagazine;
  } else if (S_ISREG(st.st_mode) && fs::EqualsNoCase(fs::ExtensionOf(path), "pub")) {
    kind = Kind::kPublication;
  } else {
    f.StopWithError(0, source + " is not a magazine, publication or directory");
  }
  const std::string sourceDirectory = kind == Kind::kDirectory ? path : fs::DirectoryOf(path);

  SiteFiles files(f);
  const std::string site = files.PrepareDestination(destination, sourceDirectory);
  Scratch scratch(f);
  ScreenWalk walk(f.ErrorExitCode);
  SiteBuilder builder(f, files, walk, scratch);
  try {
    switch (kind) {
      case Kind::kDirectory: builder.Catalog(path, site); break;
      case Kind::kPublication: builder.Publication(path, site, "", ""); break;
      case Kind::kMagazine: builder.MagazineSite(path, path, site, "", ""); break;
    }
  } catch (const WalkStuck& stuck) {
    f.StopWithError(0, "The screens of " + source + " could not be walked: " + stuck.what());
  }
  files.Write(site, kSiteStyleSheetName, SiteStyleSheet());
  files.Write(site, kSiteFontName, SiteFont());
  f.console().WriteLine("Web site written to " + site + ": " + std::to_string(builder.Magazines()) +
                        " magazine(s), " + std::to_string(files.FilesWritten()) + " files");
}

}  // namespace leaf
