// The list screens: headings, dots, numbers, page ends, padding, prompts,
// the answers and the walk through a magazine's levels.
#include <gtest/gtest.h>

#include "browser_world.h"
#include "platform/base/exit.h"

namespace leaf::test {
namespace {

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

const std::string kCatalogPrompt3 = "Enter magazine or publication to view (1-3,Q=Quit) : ";

TEST(CentredLine, CentresInSeventyNineColumns) {
  struct Case {
    std::string text;
    size_t lead;
  } cases[] = {{"Leafdoor v1.0", 33}, {"", 39}, {"x", 39}, {std::string(78, 'a'), 0}};
  for (const auto& c : cases) {
    std::string line = CentredLine(c.text);
    EXPECT_EQ(line.size(), 79u) << c.text;
    EXPECT_EQ(line, std::string(c.lead, ' ') + c.text + std::string(79 - c.lead - c.text.size(), ' '));
  }
  // Longer texts are written unchanged.
  EXPECT_EQ(CentredLine(std::string(79, 'b')), std::string(79, 'b'));
  EXPECT_EQ(CentredLine(std::string(90, 'c')), std::string(90, 'c'));
}

TEST(PublicationEntryTitle, VolumeAndIssueFromTheName) {
  struct Case {
    const char* base;
    const char* date;
    const char* title;
  } cases[] = {
      {"V001I002", "March 1993", "volume 1 issue 2 (March 1993)"},
      {"v010i000", "May 1994", "volume 10 issue  (May 1994)"},
      {"V000I000", "x", "volume  issue  (x)"},
      {"V123I045", "A Very Long Date Text Indeed", "volume 123 issue 45 (A Very Long Date Te"},
      // Names of another form still give a text.
      {"abc", "d", "volume bc issue  (d)"},
      {"special", "d", "volume pec issue al (d)"},
      {"", "d", "volume  issue  (d)"},
  };
  for (const auto& c : cases) EXPECT_EQ(PublicationEntryTitle(c.base, c.date), c.title) << c.base;
}

TEST(CollectLevel, ChildrenOfOneHeading) {
  LevelList whole = {
      Entry(1, "A"),  Entry(2, "A1", "a1.txt"), Entry(2, "A2"), Entry(3, "A2x", "x.txt"),
      Entry(2, "A3", "a3.txt"), Entry(1, "B", "b.txt"), Entry(1, "C"), Entry(2, "C1", "c1.txt"),
  };
  auto titles = [](const LevelList& l) {
    std::string s;
    for (const auto& e : l) s += e.Title + ",";
    return s;
  };
  LevelList shown = {Entry(9, "stale")};
  Browser::CollectLevel(whole, 0, shown, 1);
  EXPECT_EQ(titles(shown), "A,B,C,");
  Browser::CollectLevel(whole, 1, shown, 2);
  EXPECT_EQ(titles(shown), "A1,A2,A3,");  // stops at B, passes over A2x
  Browser::CollectLevel(whole, 3, shown, 3);
  EXPECT_EQ(titles(shown), "A2x,");
  Browser::CollectLevel(whole, 7, shown, 2);
  EXPECT_EQ(titles(shown), "C1,");
  Browser::CollectLevel(whole, 8, shown, 2);
  EXPECT_EQ(titles(shown), "");
  // Copies are whole.
  Browser::CollectLevel(whole, 1, shown, 2);
  EXPECT_EQ(shown[0].FileName, "a1.txt");
}

// The menu's moves, which the door's menu and the web edition share: a
// heading opens the entries after the first entry of its title, an article
// is found at its place in the whole list, Q goes to the top and out.
TEST(MenuMoves, ChoicesAndQuitAsTheMenuTakesThem) {
  LevelList whole = {
      Entry(1, "A"),  Entry(2, "A1", "a1.txt"), Entry(2, "A2"), Entry(3, "A2x", "x.txt"),
      Entry(2, "A3", "a3.txt"), Entry(1, "B", "b.txt"), Entry(1, "Empty"), Entry(1, "A2"),
  };
  using Move = Browser::MenuMove;
  struct Case {
    size_t start;
    int16_t level;
    int choice;  // 0: Q
    Move::Way kind;
    size_t where;  // kLevel/kTop: start; kArticle: entry
    int16_t nextLevel;
  } cases[] = {
      {0, 1, 1, Move::kLevel, 1, 2},     // heading A
      {0, 1, 2, Move::kArticle, 5, 0},   // article B, the sixth entry
      {0, 1, 3, Move::kTop, 0, 1},       // a heading with nothing under it
      {0, 1, 4, Move::kLevel, 3, 3},     // a second "A2" opens the first one's children
      {1, 2, 2, Move::kLevel, 3, 3},
      {1, 2, 3, Move::kArticle, 4, 0},
      {0, 1, 0, Move::kLeave, 0, 0},     // Q at the top
      {1, 2, 0, Move::kTop, 0, 1},       // Q deeper: the top, not one up
  };
  for (const Case& c : cases) {
    LevelList shown;
    Browser::CollectLevel(whole, c.start, shown, c.level);
    const Move m = c.choice == 0 ? Browser::MoveOnQuit(whole, shown)
                                 : Browser::MoveOnChoice(whole, shown, c.start, c.level, c.choice);
    SCOPED_TRACE(std::to_string(c.start) + "/" + std::to_string(c.level) + "/" + std::to_string(c.choice));
    EXPECT_EQ(m.Kind, c.kind);
    if (c.kind == Move::kArticle) {
      EXPECT_EQ(m.Entry, c.where);
    }
    if (c.kind == Move::kLevel || c.kind == Move::kTop) {
      EXPECT_EQ(m.Start, c.where);
      EXPECT_EQ(m.Level, c.nextLevel);
    }
  }
  EXPECT_EQ(Browser::LevelPositions(whole, 1, 2), (std::vector<size_t>{1, 2, 4}));
}

// Three one-line catalog entries on a 24-line page: heading 1-4, entries
// 5-7, padding to 22, prompt on 23.
TEST(ShowListing, ShortCatalogScreen) {
  World w;
  LevelList list = {Entry(-1, "The Daily Byte", "THEDAILY.PUB"), Entry(0, "Issue One", "V001I001.MAG"),
                    Entry(0, std::string(40, 'T'), "V001I002.MAG")};
  w.Say(kCatalogPrompt3, "2\r");
  EXPECT_EQ(w.browser.ShowListing(list, kCatalogList), 2);

  auto lines = w.Screen();
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[1], Trimmed(CentredLine("Publications/Magazines currently available")));
  EXPECT_EQ(lines[1].find('P'), 18u);
  EXPECT_EQ(lines[2], "                                 Leafdoor v1.0");
  EXPECT_EQ(lines[3], "     " + std::string(69, '='));
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "The Daily Byte (Publication)" + std::string(42, '.') + "[  1]");
  EXPECT_EQ(lines[6], "Issue One (Magazine)" + std::string(50, '.') + "[  2]");
  // 40 + 11 is still short of 70.
  EXPECT_EQ(lines[7], std::string(40, 'T') + " (Magazine)" + std::string(19, '.') + "[  3]");
  for (int i = 8; i <= 22; ++i) EXPECT_EQ(lines[i], "") << i;
  EXPECT_EQ(lines[23], kCatalogPrompt3 + "2");
  EXPECT_EQ(w.Pages().LineCounter(), 23);
}

TEST(ShowListing, ColourHeadingSequences) {
  World w(/*colour=*/true);
  LevelList list = {Entry(0, "Mag", "A.MAG", "Theme")};
  w.Say("(1-1,Q=Quit) : ", "q\r");
  EXPECT_EQ(w.browser.ShowListing(list, kPublicationList), kChoiceQuit);
  const std::string& s = w.Sent();
  const std::string bright = "\x1b[1m";
  std::string expectStart = bright + "\x1b[40m" + "\f" + "\x1b[2J" + bright + "\x1b[34m" +
                            CentredLine("Magazines currently available") + "\r\n" + "\x1b[34m" +
                            CentredLine("Leafdoor v1.0") + "\r\n" + "\x1b[31m" +
                            CentredLine(std::string(70, '\xCD')) + "\r\n" + "\r\n" + bright +
                            "\x1b[37m" + bright + "\x1b[36m" + "Mag" + "\x1b[0m\x1b[37m" +
                            std::string(67, '.') + bright + "\x1b[33m" + "[  1]\r\n" + bright +
                            "\x1b[37m" + "  Theme\r\n";
  ASSERT_GE(s.size(), expectStart.size());
  EXPECT_EQ(s.substr(0, expectStart.size()), expectStart);
  EXPECT_TRUE(EndsWith(s, bright + "\x1b[32m" + "Enter magazine to view (1-1,Q=Quit) : q"));
}

TEST(ShowListing, LongTitlesGetNoDotsAndWideNumbers) {
  World w;
  LevelList list;
  for (int i = 1; i <= 12; ++i) list.push_back(Entry(-1, i == 12 ? std::string(40, 'P') : "p" + std::to_string(i)));
  list.push_back(Entry(0, std::string(60, 'M')));
  w.ShowText("", "before.txt");  // pages stop pausing after a text file
  w.port.ClearSent();
  w.Say("(1-13,Q=Quit) : ", "q\r");
  w.browser.ShowListing(list, kCatalogList);
  auto lines = w.Screen();
  EXPECT_EQ(lines[5], "p1 (Publication)" + std::string(54, '.') + "[  1]");
  // 40 + 14 is 54: still dotted to column 70.
  EXPECT_EQ(lines[16], std::string(40, 'P') + " (Publication)" + std::string(16, '.') + "[ 12]");
  // 60 + 11 is past 70: no dots at all.
  EXPECT_EQ(lines[17], std::string(60, 'M') + " (Magazine)[ 13]");
}

// 30 one-line entries with paging: the first page ends with the entry that
// brings the line counter to 22; ENTER lists the rest right after the prompt.
TEST(ShowListing, PagesLongLists) {
  World w;
  LevelList list;
  for (int i = 1; i <= 30; ++i) list.push_back(Entry(0, "Issue " + std::to_string(i)));
  const std::string more = "Enter magazine to view (1-30,[ENTER]=More,Q=Quit) : ";
  const std::string last = "Enter magazine to view (1-30,Q=Quit) : ";
  w.Say(more, "\r");
  w.Say(last, "30\r");
  EXPECT_EQ(w.browser.ShowListing(list, kPublicationList), 30);

  auto lines = w.Screen();
  EXPECT_EQ(lines[5], "Issue 1" + std::string(63, '.') + "[  1]");
  EXPECT_EQ(lines[21], "Issue 17" + std::string(62, '.') + "[ 17]");
  // Entry 18 starts where the prompt left the cursor.
  EXPECT_EQ(lines[22], more + "Issue 18" + std::string(62, '.') + "[ 18]");
  EXPECT_EQ(lines[34], "Issue 30" + std::string(62, '.') + "[ 30]");
  // The counter wrapped at 24 (entry 19) and stood at 12 after entry 30:
  // padding for 12 to 22, then the prompt.
  for (int i = 35; i <= 45; ++i) EXPECT_EQ(lines[i], "") << i;
  EXPECT_EQ(lines[46], last + "30");
}

TEST(ShowListing, WithoutPagingOnePromptAtTheEnd) {
  World w;
  w.ShowText("", "before.txt");  // pages stop pausing after a text file
  w.port.ClearSent();
  LevelList list;
  for (int i = 1; i <= 30; ++i) list.push_back(Entry(0, "Issue " + std::to_string(i)));
  w.Say("Enter magazine to view (1-30,Q=Quit) : ", "7\r");
  EXPECT_EQ(w.browser.ShowListing(list, kPublicationList), 7);
  auto lines = w.Screen();
  EXPECT_EQ(lines[34], "Issue 30" + std::string(62, '.') + "[ 30]");
  EXPECT_EQ(lines[35], "Enter magazine to view (1-30,Q=Quit) : 7");
}

// Two-line magazine entries: the theme on its own line. The counter is odd
// after each entry (7, 9, ..., 23): the page ends when a line of an entry
// reaches 22, so the prompt stands on line 23 and never scrolls the page's
// first lines away. The next page starts after the prompt (counter 23,
// wrapping to 1 at 24) and ends where the counter reaches 22 again.
TEST(ShowListing, TwoLineMagazineEntriesFitThePage) {
  World w;
  LevelList list;
  for (int i = 1; i <= 24; ++i) list.push_back(Entry(0, "Mag " + std::to_string(i), "", "Theme " + std::to_string(i)));
  list.push_back(Entry(0, "No theme"));
  const std::string more = "Enter magazine to view (1-25,[ENTER]=More,Q=Quit) : ";
  const std::string last = "Enter magazine to view (1-25,Q=Quit) : ";
  w.Say(more, "\r");
  w.Say(more, "\r");
  w.Say(last, "q\r");
  EXPECT_EQ(w.browser.ShowListing(list, kPublicationList), kChoiceQuit);
  auto lines = w.Screen();
  EXPECT_EQ(lines[5], "Mag 1" + std::string(65, '.') + "[  1]");
  EXPECT_EQ(lines[6], "  Theme 1");
  EXPECT_EQ(lines[21], "Mag 9" + std::string(65, '.') + "[  9]");
  EXPECT_EQ(lines[22], "  Theme 9");
  EXPECT_EQ(lines[23], more + "Mag 10" + std::string(64, '.') + "[ 10]");
  EXPECT_EQ(lines[43], "Mag 20" + std::string(64, '.') + "[ 20]");
  EXPECT_EQ(lines[44], "  Theme 20");
  EXPECT_EQ(lines[45], more + "Mag 21" + std::string(64, '.') + "[ 21]");
  EXPECT_EQ(lines[52], "  Theme 24");
  EXPECT_EQ(lines[53], "No theme" + std::string(62, '.') + "[ 25]");
  // The last page's padding stops where the prompt reaches the screen's
  // last row: the previous prompt's row (wrapped by entry 21) counts two.
  for (int i = 54; i <= 66; ++i) EXPECT_EQ(lines[i], "") << i;
  EXPECT_EQ(lines[67], last + "q");
}

constexpr int kMixedPages = 6;

// A catalog mixing one- and two-line entries: wherever the counter lands,
// each page, from the row of the prompt before it (which its first entry
// continues and wraps) to its own prompt, fits the 24 rows of the screen.
TEST(ShowListing, MixedEntriesNeverOverrunTheScreen) {
  World w;
  LevelList list;
  for (int i = 1; i <= 40; ++i)
    list.push_back(Entry(0, "Mag " + std::to_string(i), "", i % 3 == 0 ? "" : "Theme"));
  const std::string more = "Enter magazine or publication to view (1-40,[ENTER]=More,Q=Quit) : ";
  for (int i = 0; i < kMixedPages - 1; ++i) w.Say(more, "\r");
  w.Say("Enter magazine or publication to view (1-40,Q=Quit) : ", "q\r");
  EXPECT_EQ(w.browser.ShowListing(list, kCatalogList), kChoiceQuit);
  auto lines = w.Screen();
  size_t rows = 0;  // rows since the page's first row
  int prompts = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    const bool prompt = lines[i].rfind("Enter magazine", 0) == 0;
    rows += lines[i].size() > 80 && !prompt ? 2 : 1;
    if (!prompt) continue;
    ++prompts;
    EXPECT_LE(rows, 24u) << "prompt at line " << i;
    rows = lines[i].size() > 80 ? 2 : 1;  // the next page starts on this row
  }
  EXPECT_EQ(prompts, kMixedPages);
}

TEST(ShowListing, LevelWithAMenuFile) {
  World w;
  WriteFile(w.temp.path() + "menu1.ans", "My own menu\r\n1. First\r\n2. Second\r\n");
  LevelList list = {Entry(1, "First", "a.txt", "", "menu1.ans"), Entry(1, "Second", "b.txt")};
  w.Say("Enter article to view (1-2,Q=Quit) : ", "2\r");
  EXPECT_EQ(w.browser.ShowListing(list, kArticleList), 2);
  auto lines = w.Screen();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], "My own menu");
  EXPECT_EQ(lines[2], "1. First");
  EXPECT_EQ(lines[3], "2. Second");
  EXPECT_EQ(lines[4], "");  // the viewer's closing line end
  EXPECT_EQ(lines[5], "Enter article to view (1-2,Q=Quit) : 2");
  EXPECT_FALSE(w.Pages().Paging());  // cleared by the text file
}

TEST(ShowListing, ArticleHeadingAndDownloadOffer) {
  World w;
  w.foundation.DownloadsAllowed = true;
  MagazineInfo info;
  info.Title = "The Daily Byte";
  info.Theme = "News Of The Day";
  LevelList list = {Entry(1, "Intro", "i.txt", "Ann")};
  w.Say("Enter article to view (1-1,D=Download magazine,Q=Quit) : ", "d\r");
  EXPECT_EQ(w.browser.ShowListing(list, kArticleList, info), kChoiceDownload);
  auto lines = w.Screen();
  EXPECT_EQ(lines[1], Trimmed(CentredLine("Articles contained in The Daily Byte")));
  EXPECT_EQ(lines[1].find('A'), 21u);
  EXPECT_EQ(lines[2], "                                News Of The Day");
  EXPECT_EQ(lines[3], "                                 Leafdoor v1.0");
  // Article entries (level 1) never get a second line, whatever the author.
  EXPECT_EQ(lines[6], "Intro" + std::string(65, '.') + "[  1]");
  EXPECT_EQ(lines[7], "");
}

// Answers on the last page that name no entry show the same list again.
TEST(ShowListing, InvalidAnswersShowTheListAgain) {
  for (const char* bad : {"\r", "0\r", "-1\r", "-3\r", "4\r", "x\r", "d\r", "1a\r"}) {
    World w;
    LevelList list = {Entry(-1, "A"), Entry(0, "B"), Entry(0, "C")};
    w.Say(kCatalogPrompt3, bad);
    w.Say(kCatalogPrompt3, "3\r");
    EXPECT_EQ(w.browser.ShowListing(list, kCatalogList), 3) << bad;
    // Two full screens were drawn.
    size_t first = w.Sent().find("[  1]");
    EXPECT_NE(w.Sent().find("[  1]", first + 1), std::string::npos) << bad;
  }
}

struct PromptCase {
  int listType;
  bool lastPage;
  bool downloads;
  bool local;
  std::string typed;
  int16_t answer;
};

TEST(PromptForChoice, Answers) {
  const PromptCase cases[] = {
      {1, true, true, false, "q\r", -1},   {1, true, true, false, "Q\r", -1},
      {2, true, true, false, "d\r", -3},   {2, true, true, false, "D\r", -3},
      {2, true, false, false, "d\r", 0},   {1, true, true, false, "d\r", 0},
      {3, true, true, false, "D\r", 0},    {1, false, true, false, "\r", -2},
      {1, true, true, false, "\r", 0},     {1, true, true, false, "5\r", 5},
      {1, true, true, false, "12\r", 12},  {1, true, true, false, "1234\r", 123},
      {1, true, true, false, "-1\r", 0},   {2, true, true, false, "-3\r", 0},
      {1, false, true, false, "-2\r", 0},  {1, true, true, false, "abc\r", 0},
      {1, true, true, false, "1\b7\r", 7}, {2, true, true, true, "d\r", -3},
  };
  for (const auto& c : cases) {
    World w;
    w.foundation.DownloadsAllowed = c.downloads;
    if (c.local) {
      w.settings.LocalMode = true;
      w.console.keyboard().PushText(c.typed);
    } else {
      w.Say(") : ", c.typed);
    }
    EXPECT_EQ(w.browser.PromptForChoice(9, "article", c.lastPage, c.listType), c.answer)
        << c.typed << " type " << c.listType;
  }
}

TEST(PromptForChoice, PromptTexts) {
  struct Case {
    int listType;
    bool lastPage, downloads, local;
    const char* kind;
    std::string text;
  } cases[] = {
      {2, false, true, false, "article", "Enter article to view (1-9,[ENTER]=More,D=Download magazine,Q=Quit) : "},
      {2, true, false, false, "article", "Enter article to view (1-9,Q=Quit) : "},
      {1, true, true, false, "magazine or publication", "Enter magazine or publication to view (1-9,Q=Quit) : "},
      // Never offered to the sysop at the local keyboard.
      {2, true, true, true, "article", "Enter article to view (1-9,Q=Quit) : "},
  };
  for (const auto& c : cases) {
    World w;
    w.foundation.DownloadsAllowed = c.downloads;
    if (c.local) {
      w.settings.LocalMode = true;
      w.console.keyboard().PushText("q\r");
      w.browser.PromptForChoice(9, c.kind, c.lastPage, c.listType);
      EXPECT_EQ(w.console.screen().RowText(1).substr(0, c.text.size() + 1), c.text + "q");
    } else {
      w.Say(") : ", "q\r");
      w.browser.PromptForChoice(9, c.kind, c.lastPage, c.listType);
      EXPECT_EQ(w.Sent(), c.text + "q");
    }
  }
}

TEST(PromptForChoice, TimeLimit) {
  for (int limit : {1, 5}) {
    World w;
    w.settings.TimeLimitMinutes = limit;
    w.terminal.StartSessionClock();
    w.clock.Advance(30 * 1000);
    if (limit == 1) w.Say(" To Continue...", "\r");
    w.Say("(1-3,Q=Quit) : ", "q\r");
    if (limit == 1) {
      try {
        w.browser.PromptForChoice(3, "magazine", true, kCatalogList);
        FAIL() << "the call should have ended";
      } catch (const ProgramExit& e) {
        EXPECT_EQ(e.Code, 0);
      }
      auto lines = w.Screen();
      EXPECT_EQ(lines[1], "Your time limit for this session has expired.");
      EXPECT_EQ(lines[2], "Returning to BBS ...");
      EXPECT_EQ(w.Sent().find("Enter"), std::string::npos);
    } else {
      EXPECT_EQ(w.browser.PromptForChoice(3, "magazine", true, kCatalogList), kChoiceQuit);
    }
  }
}

// The magazine's menu: headings three levels deep, Q back to the top, and
// out; a heading without children leads to the top menu.
TEST(BrowseArticles, WalksLevelsAndQuits) {
  World w;
  WriteFile(w.temp.path() + "deep.txt", "Deep text\r\n");
  Magazine whole;
  whole.LevelList = {
      Entry(1, "News"),
      Entry(2, "Local"),
      Entry(3, "Deep Story", "deep.txt", "Ann"),
      Entry(2, "World", "world.txt"),
      Entry(1, "Empty Heading"),
      Entry(1, "Last Heading"),
  };
  auto prompt = [](int n) { return "Enter article to view (1-" + std::to_string(n) + ",Q=Quit) : "; };
  w.Say(prompt(3), "1\r");        // News
  w.Say(prompt(2), "1\r");        // Local
  w.Say(prompt(1), "1\r");        // Deep Story
  w.Say("Choose > ", "\r");       // read it
  w.Say("[ENTER]=Returns to menu,[D]=Download Article > ", "\r");
  w.Say(prompt(1), "q\r");        // level 3 again; Q goes to the top
  w.Say(prompt(3), "2\r");        // Empty Heading: no children
  w.Say(prompt(3), "3\r");        // Last Heading: last entry of all
  w.Say(prompt(3), "q\r");        // top: leave
  w.browser.BrowseArticles(whole);
  EXPECT_TRUE(w.script.empty());
  EXPECT_NE(w.Sent().find("Deep text"), std::string::npos);
}

TEST(BrowseArticles, DownloadAnswerGathersAndComesBack) {
  World w;
  w.foundation.DownloadsAllowed = true;
  Magazine whole;
  whole.LevelList = {Entry(1, "Only", "only.txt")};
  const std::string prompt = "Enter article to view (1-1,D=Download magazine,Q=Quit) : ";
  w.Say(prompt, "d\r");
  w.Say("[ENTER]=Yes) ? ", "n\r");
  w.Say(prompt, "q\r");
  w.browser.BrowseArticles(whole);
  EXPECT_TRUE(w.script.empty());
  EXPECT_TRUE(w.downloads.empty());  // N: nothing gathered
}

}  // namespace
}  // namespace leaf::test
