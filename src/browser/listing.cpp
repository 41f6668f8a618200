// The numbered list screens and the magazine's menu.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "browser/browser.h"
#include "platform/fs/dosfs.h"
#include "shared/decimal.h"

namespace leaf {

namespace {

constexpr int kLineWidth = 79;
constexpr int kDotsUpTo = 70;
constexpr int kScreenColumns = 80;

// What follows an entry's title: its kind, where the list names it.
const char* KindSuffix(const CatalogEntry& e, int listType) {
  if (e.Level == -1) return " (Publication)";
  if (e.Level == 0 && listType == kCatalogList) return " (Magazine)";
  return "";
}

// A magazine that names its author takes a second line for it.
bool TwoLineEntry(const CatalogEntry& e) { return e.Level == 0 && !e.Author.empty(); }

// The width of an entry's first line: the title (and its kind), the dots
// up to column 70, the number.
int EntryLineWidth(const CatalogEntry& e, int listType) {
  const int width = static_cast<int>(e.Title.size() + std::strlen(KindSuffix(e, listType)));
  return std::max(width, kDotsUpTo) + 5;
}

// The rows a listing page takes on the caller's screen, from the row it
// starts on: the first row after a clear, or the previous prompt's row,
// which the page's first entry continues (and may wrap). The page and its
// prompt fit when the prompt stands within LinesPerPage rows of that start.
// Only lists with two-line entries are held to it: lists of one-line
// entries page by the line counter alone, as they always have.
class PageRows {
 public:
  PageRows(bool active, int rows) : active_(active), rows_(rows) {}
  // A page always takes its first entry, whatever the page length.
  bool Fits(int column, int lineWidth, int lines, int linesPerPage) const {
    return !active_ || entries_ == 0 || rows_ + Wrap(column, lineWidth) + lines <= linesPerPage - 1;
  }
  void Add(int column, int lineWidth, int lines) {
    rows_ += Wrap(column, lineWidth) + lines;
    ++entries_;
  }
  // The padding before the prompt, held to the screen.
  int PaddingThatFits(int pad, int linesPerPage) const {
    return active_ ? std::max(0, std::min(pad, linesPerPage - 1 - rows_)) : pad;
  }

 private:
  static int Wrap(int column, int lineWidth) { return column - 1 + lineWidth > kScreenColumns ? 1 : 0; }
  bool active_;
  int rows_;
  int entries_ = 0;
};

}  // namespace

std::string CentredLine(std::string_view text) {
  if (text.size() >= static_cast<size_t>(kLineWidth)) return std::string(text);
  std::string line(static_cast<size_t>((kLineWidth - static_cast<int>(text.size())) / 2), ' ');
  line += text;
  line.resize(kLineWidth, ' ');
  return line;
}

int16_t Browser::PromptForChoice(int count, std::string_view kindWord, bool lastPage,
                                 int listType) {
  CallerTerminal& t = terminal_;
  t.CheckTimeLimit();
  t.SetCallerColour(2);
  t.CallerWrite("Enter " + std::string(kindWord) + " to view (1-" + std::to_string(count));
  if (!lastPage) t.CallerWrite(",[ENTER]=More");
  if (listType == kArticleList && foundation_.DownloadsAllowed && t.Remote())
    t.CallerWrite(",D=Download magazine");
  t.CallerWrite(",Q=Quit) : ");
  std::string answer = fs::UpperAscii(t.CallerReadLine(3));
  if (answer == "D" && listType == kArticleList && foundation_.DownloadsAllowed)
    return kChoiceDownload;
  if (answer == "Q") return kChoiceQuit;
  if (answer.empty() && !lastPage) return kChoiceMore;
  int n = ParseDecimal(answer, 32);
  // A typed -1, -2 or -3 must not pass for Q, More or D: every number
  // below 1 is simply not a choice.
  return static_cast<int16_t>(n < 1 ? 0 : n);
}

namespace {

// The list's heading: its title lines, the door's banner and the rule.
void WriteListingHeading(CallerTerminal& t, int listType, const MagazineInfo& info, bool colour) {
  const std::string rule = colour ? std::string(70, '\xCD') : std::string(69, '=');
  t.SetCallerColour(4);
  if (listType == kArticleList) {
    t.CallerWriteLine(CentredLine("Articles contained in " + info.Title));
    t.CallerWriteLine(CentredLine(info.Theme));
  } else {
    t.CallerWriteLine(CentredLine(listType == kCatalogList
                                      ? "Publications/Magazines currently available"
                                      : "Magazines currently available"));
  }
  if (colour) t.CallerWrite(ForegroundSequence(4));
  t.CallerWriteLine(CentredLine(kDoorBanner));
  if (colour) t.CallerWrite(ForegroundSequence(1));
  t.CallerWriteLine(CentredLine(rule));
  t.CallerWriteLine("");
}

// One entry: title, kind, dots and number, and the author's line below a
// magazine that names one. True when the page is full after it.
bool WriteListingEntry(CallerTerminal& t, const CatalogEntry& e, int number, int listType,
                       bool colour) {
  const Pager& page = t.Pages();
  const bool twoLines = TwoLineEntry(e);
  t.SetCallerColour(6);
  t.CallerWrite(e.Title);
  const char* kind = KindSuffix(e, listType);
  if (*kind) t.CallerWrite(kind);
  const int width = static_cast<int>(e.Title.size() + std::strlen(kind));
  if (colour) t.CallerWrite(std::string(ResetSequence) + ForegroundSequence(7));
  // The dots run to column 70; sent as one text, the same bytes as
  // one dot at a time, without a line wait for each.
  if (width < kDotsUpTo) t.CallerWrite(std::string(static_cast<size_t>(kDotsUpTo - width), '.'));
  t.SetCallerColour(3);
  char text[16];
  std::snprintf(text, sizeof text, "[%3d]", number);
  // The page ends when the counter reaches its last entry line, also
  // when a two-line entry steps onto it or over it: the counter
  // would otherwise run on for another screenful.
  const int16_t lastEntryLine = static_cast<int16_t>(page.LinesPerPage() - 2);
  t.CallerWriteLine(text);
  bool pageFull = page.LineCounter() == lastEntryLine;
  if (twoLines) {
    t.SetCallerColour(7);
    t.CallerWriteLine("  " + e.Author);
    pageFull = pageFull || page.LineCounter() == lastEntryLine;
  }
  return pageFull;
}

// Lists entries from `next` on while the page holds them; returns the index
// of the first entry left for the next page.
int WriteListingPage(CallerTerminal& t, const LevelList& list, int next, int listType, bool colour,
                     PageRows& rows) {
  const Pager& page = t.Pages();
  const int count = static_cast<int>(list.size());
  while (next < count) {
    const CatalogEntry& e = list[static_cast<size_t>(next)];
    const int lineWidth = EntryLineWidth(e, listType);
    // An entry that would take the page past the screen waits for the
    // next page.
    const int lines = TwoLineEntry(e) ? 2 : 1;
    if (page.Paging() && !rows.Fits(t.CallerDisplay().Column(), lineWidth, lines, page.LinesPerPage())) break;
    rows.Add(t.CallerDisplay().Column(), lineWidth, lines);
    ++next;
    if (WriteListingEntry(t, e, next, listType, colour) && page.Paging()) break;
  }
  return next;
}

// The prompt: a short page is padded so that it stands near the bottom
// (not below the screen in a list with two-line entries).
void PadBeforePrompt(CallerTerminal& t, const PageRows& rows) {
  const Pager& page = t.Pages();
  if (page.LineCounter() < page.LinesPerPage() - 2) {
    int pad = page.LinesPerPage() - 2 - page.LineCounter() + 1;
    if (page.Paging()) pad = rows.PaddingThatFits(pad, page.LinesPerPage());
    for (int i = 0; i < pad; ++i) t.CallerWriteLine("");
  }
}

}  // namespace

int16_t Browser::ShowListing(const LevelList& list, int listType, const MagazineInfo& info) {
  CallerTerminal& t = terminal_;
  const Pager& page = t.Pages();
  const int count = static_cast<int>(list.size());
  const char* kind = listType == kCatalogList   ? "magazine or publication"
                     : listType == kArticleList ? "article"
                                                : "magazine";
  auto valid = [count](int16_t a) {
    return a == kChoiceQuit || a == kChoiceDownload || (a >= 1 && a <= count);
  };

  // An answer on the last page that names no entry shows the list again.
  for (;;) {
    t.CallerClearScreen();
    const bool colour = t.ColourEnabled();

    if (listType == kArticleList && !list.empty() && !list.front().MenuFile.empty()) {
      // The level brings its own menu screen in place of the generated list.
      t.Pages().ShowTextFile(TempPath(list.front().MenuFile));
      int16_t answer = PromptForChoice(count, kind, true, listType);
      if (valid(answer)) return answer;
      continue;
    }

    WriteListingHeading(t, listType, info, colour);
    t.SetCallerColour(7);
    int next = 0;  // index of the next entry to list
    // Where the page stands on the caller's screen.
    bool twoLineList = false;
    for (const CatalogEntry& e : list) twoLineList = twoLineList || TwoLineEntry(e);
    PageRows rows(twoLineList, page.LineCounter() - 1);
    for (;;) {
      next = WriteListingPage(t, list, next, listType, colour, rows);
      PadBeforePrompt(t, rows);
      rows = PageRows(twoLineList, 0);
      const bool lastPage = next >= count;
      int16_t answer = PromptForChoice(count, kind, lastPage, listType);
      if (valid(answer)) return answer;
      if (lastPage) break;  // not a choice: the list again
      // More (or anything else while entries follow): the next page starts
      // right after the prompt.
    }
  }
}

std::vector<size_t> Browser::LevelPositions(const LevelList& whole, size_t start, int16_t level) {
  std::vector<size_t> positions;
  for (size_t i = start; i < whole.size(); ++i) {
    const CatalogEntry& e = whole[i];
    if (e.Level == level) {
      positions.push_back(i);
    } else if (e.Level < level) {
      break;
    }
  }
  return positions;
}

void Browser::CollectLevel(const LevelList& whole, size_t start, LevelList& levelList,
                           int16_t level) {
  levelList.clear();
  for (size_t i : LevelPositions(whole, start, level)) levelList.push_back(whole[i]);
}

Browser::MenuMove Browser::MoveOnQuit(const LevelList& whole, const LevelList& shown) {
  MenuMove move;
  if (whole.empty() || shown.empty() || shown.front().Title == whole.front().Title) return move;
  move.Kind = MenuMove::kTop;
  move.Start = 0;
  move.Level = whole.front().Level;
  return move;
}

Browser::MenuMove Browser::MoveOnChoice(const LevelList& whole, const LevelList& shown,
                                        size_t start, int16_t level, int choice) {
  MenuMove move;
  const std::vector<size_t> positions = LevelPositions(whole, start, level);
  const CatalogEntry& chosen = shown[static_cast<size_t>(choice - 1)];
  if (!chosen.FileName.empty()) {
    move.Kind = MenuMove::kArticle;
    move.Entry = static_cast<size_t>(choice - 1) < positions.size()
                     ? positions[static_cast<size_t>(choice - 1)]
                     : 0;
    return move;
  }
  // A heading: its children follow the first entry of the same title.
  size_t found = 0;
  while (found < whole.size() && whole[found].Title != chosen.Title) ++found;
  size_t child = found + 1;
  if (found >= whole.size() || child >= whole.size() || whole[child].Level <= whole[found].Level) {
    // A heading with nothing under it: back to the top menu rather than
    // into a level that does not belong to it.
    move.Kind = MenuMove::kTop;
    move.Start = 0;
    move.Level = whole.front().Level;
    return move;
  }
  move.Kind = MenuMove::kLevel;
  move.Start = child;
  move.Level = whole[child].Level;
  return move;
}

void Browser::BrowseArticles(const Magazine& magazine) {
  const LevelList& whole = magazine.LevelList;
  if (whole.empty()) return;
  size_t start = 0;
  int16_t level = 1;
  LevelList shown;
  for (;;) {
    CollectLevel(whole, start, shown, level);
    int16_t answer = ShowListing(shown, kArticleList, magazine.MagazineInfo);
    if (answer == kChoiceDownload) {
      DownloadEntireMagazine(magazine);
      continue;
    }
    const MenuMove move = answer == kChoiceQuit ? MoveOnQuit(whole, shown)
                                                : MoveOnChoice(whole, shown, start, level, answer);
    switch (move.Kind) {
      case MenuMove::kLeave:
        return;
      case MenuMove::kArticle:
        ArticleMenu(shown[static_cast<size_t>(answer - 1)]);
        break;
      case MenuMove::kTop:
      case MenuMove::kLevel:
        start = move.Start;
        level = move.Level;
        break;
    }
  }
}

}  // namespace leaf
