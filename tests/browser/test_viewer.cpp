// The text viewer (paging, erasing, pause, Ctrl-Z), the article's menu and
// its information screen.
#include <gtest/gtest.h>
#include <utime.h>

#include <ctime>

#include "browser_world.h"
#include "platform/base/exit.h"

namespace leaf::test {
namespace {

// These prompts serve twice, as cues in a test's script and as expected output, so their text has
// to match the screen to the character. This one is 30 characters long, which is where the erase
// counts of 30 and 31 below come from.
const std::string kContinue = "Continue ([N]o,[Enter]=Yes) ? ";
const std::string kAfterReading = "[ENTER]=Returns to menu,[D]=Download Article > ";

std::string Lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\r\n";
  return s;
}

// Rubbing out one character takes three: a backspace, a blank written over it, and a backspace
// again. An echoed answer needs a step of its own besides those of the prompt.
std::string Erase(int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += "\b \b";
  return s;
}

// The search goes on one character after each hit, so overlapping hits count as well: "aa" is
// found twice in "aaa".
size_t Count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

TEST(ShowTextFile, PagesAfterLines23And46) {
  World w;
  WriteFile(w.temp.path() + "long.txt", Lines(1, 60));
  w.Say(kContinue, "\r");
  w.Say(kContinue, "n\r");
  w.Pages().ShowTextFile(w.temp.path() + "long.txt");
  // Clear (a form feed without colour), the text, the prompts, each rubbed
  // out (30 times, 31 with the echoed answer), and the closing line end.
  EXPECT_EQ(w.Sent(), "\f" + Lines(1, 23) + kContinue + Erase(30) + Lines(24, 46) + kContinue + "n" +
                          Erase(31) + "\r\n");
  EXPECT_FALSE(w.Pages().Paging());
  EXPECT_EQ(w.Pages().LineCounter(), 2);
}

TEST(ShowTextFile, AnyOtherAnswerContinues) {
  for (const char* answer : {"\r", "y\r", "Y\r", "x\r", "1\r"}) {
    World w;
    WriteFile(w.temp.path() + "long.txt", Lines(1, 30));
    w.Say(kContinue, answer);
    w.Pages().ShowTextFile(w.temp.path() + "long.txt");
    const std::string typed = std::string(answer) == "\r" ? "" : std::string(1, answer[0]);
    EXPECT_EQ(w.Sent(), "\f" + Lines(1, 23) + kContinue + typed + Erase(30 + static_cast<int>(typed.size())) +
                            Lines(24, 30) + "\r\n")
        << answer;
  }
}

TEST(ShowTextFile, ShorterPagesFollowTheDoorFile) {
  World w;
  w.settings.LinesPerPage = 10;
  WriteFile(w.temp.path() + "t.txt", Lines(1, 12));
  w.Say(kContinue, "\r");
  w.Pages().ShowTextFile(w.temp.path() + "t.txt");
  EXPECT_EQ(w.Sent(), "\f" + Lines(1, 9) + kContinue + Erase(30) + Lines(10, 12) + "\r\n");
}

TEST(ShowTextFile, CtrlZEndsTheText) {
  World w(/*colour=*/true);
  WriteFile(w.temp.path() + "z.txt", "before\r\nstill\x1a" "after\r\n");
  w.Pages().ShowTextFile(w.temp.path() + "z.txt");
  const std::string bright = "\x1b[1m";
  EXPECT_EQ(w.Sent(), bright + "\x1b[40m\f\x1b[2J" + bright + "\x1b[37m" + "before\r\nstill" + "\r\n" +
                          bright + "\x1b[40m");
}

TEST(ShowTextFile, MissingFileShowsNothing) {
  World w;
  w.ShowText("", "before.txt");  // pages stop pausing after a text file
  w.port.ClearSent();
  w.Pages().ShowTextFile(w.temp.path() + "none.txt");
  w.Pages().ShowTextFile("");
  EXPECT_EQ(w.Sent(), "");
  EXPECT_TRUE(w.Pages().Paging());
}

TEST(ShowTextFile, FileNameFoundWithoutRegardToCase) {
  World w;
  WriteFile(w.temp.path() + "STORY.TXT", "upper\r\n");
  w.Pages().ShowTextFile(w.temp.path() + "story.txt");
  EXPECT_EQ(w.Sent(), "\fupper\r\n\r\n");
}

TEST(ShowTextFile, DiscardsWhatTheCallerTypedBefore) {
  World w;
  WriteFile(w.temp.path() + "t.txt", "one\r\n");
  w.port.PushInput("zz");
  w.Pages().ShowTextFile(w.temp.path() + "t.txt");
  EXPECT_EQ(w.port.InputCount(), 0u);
  EXPECT_EQ(w.Sent(), "\fone\r\n\r\n");
}

// A key freezes the display until a second key; neither is echoed nor
// kept for a later answer. On a line with a pace of its own both sides are
// looked at after every line.
TEST(ShowTextFile, AnyKeyPausesTheNextResumes) {
  World w(false, 9600);
  WriteFile(w.temp.path() + "t.txt", Lines(1, 10));
  w.Say("line 5\r\n", "x");
  w.SayAgain("line 5\r\n", "y");
  w.Pages().ShowTextFile(w.temp.path() + "t.txt");
  EXPECT_EQ(w.Sent(), "\f" + Lines(1, 10) + "\r\n");
  ASSERT_EQ(w.replySizes.size(), 2u);
  EXPECT_EQ(w.replySizes[0], w.replySizes[1]);  // nothing went out in between
  EXPECT_EQ(w.port.InputCount(), 0u);
}

// Where the line takes text at once, a page goes out as one run, then its
// prompt; a serial line gets a run a line, each carried before the next.
TEST(ShowTextFile, RunsFollowTheLinesPace) {
  struct Case {
    int32_t speed;
    int runs;  // a page's prompt goes with its last run, the rubbing out with the next
  } cases[] = {
      // The first line alone (until the line shows it takes text at once),
      // the rest of page one, page two, the last lines.
      {0, 4},
      {9600, 60},
  };
  for (const Case& c : cases) {
    World w(false, c.speed);
    WriteFile(w.temp.path() + "long.txt", Lines(1, 60));
    w.Say(kContinue, "\r");
    w.Say(kContinue, "\r");
    w.Pages().ShowTextFile(w.temp.path() + "long.txt");
    EXPECT_EQ(w.Sent(), "\f" + Lines(1, 23) + kContinue + Erase(30) + Lines(24, 46) + kContinue + Erase(30) +
                            Lines(47, 60) + "\r\n")
        << c.speed;
    // The clear screen's form feed is waited for too.
    EXPECT_EQ(w.port.DrainCalls(), c.runs + 1) << c.speed;
  }
}

TEST(ShowTextFile, LocalKeysPauseToo) {
  World w(/*colour=*/true);
  w.settings.LocalMode = true;
  WriteFile(w.temp.path() + "t.txt", Lines(1, 3));
  // An extended key does not resume: the pause waits for the second
  // ordinary key.
  w.console.keyboard().PushText("p");
  w.console.keyboard().Push({0, 59});
  w.console.keyboard().PushText("r");
  w.Pages().ShowTextFile(w.temp.path() + "t.txt");
  EXPECT_FALSE(w.console.keyboard().Pressed());
  EXPECT_EQ(w.console.screen().RowText(1).substr(0, 6), "line 1");
  EXPECT_EQ(w.console.screen().RowText(3).substr(0, 6), "line 3");
  EXPECT_EQ(w.Sent(), "");  // local mode: nothing on the line
}

TEST(ShowTextFile, HangUpDuringThePauseEndsTheCall) {
  World w(false, 9600);
  WriteFile(w.temp.path() + "t.txt", Lines(1, 10));
  w.Say("line 2\r\n", "x");
  w.HangUp("line 2\r\n", /*afterQuiet=*/true);
  try {
    w.Pages().ShowTextFile(w.temp.path() + "t.txt");
    FAIL() << "the call should have ended";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.Code, 0);
  }
  EXPECT_EQ(w.Sent().find("line 3"), std::string::npos);
}

// A World with one article ready to open. The entry carries the bare name "story.txt", and the
// file lies in the temporary directory, where the browser looks for it.
struct MenuWorld : World {
  explicit MenuWorld(bool downloads = false, bool colour = false) : World(colour) {
    foundation.DownloadsAllowed = downloads;
    WriteFile(temp.path() + "story.txt", "The story.\r\n");
  }
  CatalogEntry story = Entry(1, "The Story", "story.txt", "Jane Doe");
};

TEST(ArticleMenu, ReadsOnEnterOrAnyOtherAnswer) {
  for (const char* answer : {"\r", "x\r", "1\r"}) {
    MenuWorld w;
    w.Say("Choose > ", answer);
    w.Say(kAfterReading, "\r");
    w.browser.ArticleMenu(w.story);
    EXPECT_EQ(Count(w.Sent(), "The story."), 1u) << answer;
    // An empty script shows that both prompts appeared and were answered; the text alone would not
    // prove the second.
    EXPECT_TRUE(w.script.empty());
  }
}

TEST(ArticleMenu, ScreenText) {
  MenuWorld w;
  w.Say("Choose > ", "\r");
  w.Say(kAfterReading, "\r");
  w.browser.ArticleMenu(w.story);
  const std::string menu =
      "\fPress [ENTER] to view article, [D] to download article as text file,\r\n"
      "      [I] to view information on article\r\n\r\nChoose > \r\n";
  // The whole output is compared, so this also shows that Enter after reading returns from
  // ArticleMenu without drawing the menu again.
  EXPECT_EQ(w.Sent(), menu + "\fThe story.\r\n\r\n" + "\r\n" + kAfterReading);
}

TEST(ArticleMenu, InformationScreen) {
  for (const char* answer : {"i\r", "I\r"}) {
    MenuWorld w;
    // The member's date: 7 March 1993, local time.
    std::tm t{};
    // Years count from 1900 and months from 0, so 93 and 2 mean March 1993. Noon keeps the date
    // well away from midnight, and -1 below leaves daylight saving to mktime.
    t.tm_year = 93;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    utimbuf times{std::mktime(&t), std::mktime(&t)};
    ASSERT_EQ(::utime((w.temp.path() + "story.txt").c_str(), &times), 0);
    w.Say("Choose > ", answer);
    w.Say("Press [ENTER] to continue ... ", "\r");
    // The information screen leads back to the menu, so the article still has to be read before
    // ArticleMenu returns.
    w.Say("Choose > ", "\r");
    w.Say(kAfterReading, "\r");
    w.browser.ArticleMenu(w.story);
    const std::string info =
        "\r\nArticle Information : \r\n=====================\r\n\r\n"
        "Title          : The Story\r\nAuthor         : Jane Doe\r\nDate           : 3/7/1993\r\n"
        "\r\nPress [ENTER] to continue ... \r\n";
    EXPECT_NE(w.Sent().find(info), std::string::npos) << w.Sent();
  }
}

TEST(ArticleMenu, InformationWithoutAuthorOrFile) {
  MenuWorld w(false, /*colour=*/true);
  // The entry has no author and its file is not written, so both fields must fall back to
  // "unknown" instead of a blank or a made-up date.
  CatalogEntry lost = Entry(1, "Lost", "lost.txt");
  w.Say("Choose > ", "i\r");
  w.Say("Press [ENTER] to continue ... ", "\r");
  w.Say("Choose > ", "\r");
  w.Say(kAfterReading, "\r");
  w.browser.ArticleMenu(lost);
  const std::string y = "\x1b[33m", white = "\x1b[37m";
  EXPECT_NE(w.Sent().find(y + "Author         : " + white + "unknown\r\n"), std::string::npos);
  EXPECT_NE(w.Sent().find(y + "Date           : " + white + "unknown\r\n"), std::string::npos);
  EXPECT_NE(w.Sent().find("\x1b[32mPress [ENTER] to continue ... "), std::string::npos);
}

// A refusal at the menu leads back to the menu, while one after reading ends ArticleMenu. Each
// waits for its own Enter, hence two messages and two extra answers.
TEST(ArticleMenu, RefusedDownloads) {
  MenuWorld w;
  w.Say("Choose > ", "d\r");
  w.Say("Press [ENTER] to continue ... ", "\r");
  w.Say("Choose > ", "\r");
  w.Say(kAfterReading, "D\r");
  w.Say("Press [ENTER] to continue ... ", "\r");
  w.browser.ArticleMenu(w.story);
  EXPECT_EQ(Count(w.Sent(), "\r\nDownloading inactive.\r\n\r\nPress [ENTER] to continue ... "), 2u);
  EXPECT_TRUE(w.downloads.empty());
  EXPECT_TRUE(w.script.empty());
}

TEST(ArticleMenu, DownloadsTheArticleFile) {
  MenuWorld w(/*downloads=*/true);
  w.Say("Choose > ", "d\r");
  // After a download the menu comes back at once, without the Enter that a refusal waits for.
  w.Say("Choose > ", "\r");
  w.Say(kAfterReading, "d\r");
  w.browser.ArticleMenu(w.story);
  ASSERT_EQ(w.downloads.size(), 2u);
  EXPECT_EQ(w.downloads[0], w.temp.path() + "story.txt");
  EXPECT_EQ(w.downloads[1], w.temp.path() + "story.txt");
}

TEST(ArticleMenu, DownloadGetsTheFileAsItIsOnDisk) {
  // The record names the member in another case: the file is found once,
  // here, and the transfer is handed the name on disk.
  MenuWorld w(/*downloads=*/true);
  CatalogEntry upper = Entry(1, "The Story", "STORY.TXT", "Jane Doe");
  w.Say("Choose > ", "d\r");
  w.Say("Choose > ", "\r");
  w.Say(kAfterReading, "\r");
  w.browser.ArticleMenu(upper);
  ASSERT_EQ(w.downloads.size(), 1u);
  EXPECT_EQ(w.downloads[0], w.temp.path() + "story.txt");
}

// Names in the records are bare member names; one with a directory must
// not reach a file outside the temporary directory.
TEST(ArticleMenu, NamesWithDirectoriesNameNothing) {
  MenuWorld w(/*downloads=*/true);
  TempDir outside;
  // The file has to exist, or the missing text would prove nothing.
  WriteFile(outside.path() + "secret.txt", "secret\r\n");
  // substr(5) cuts off "/tmp/", which relies on both temporary directories lying directly under
  // /tmp. Otherwise the name would not lead to the file at all.
  std::string rel = "../" + outside.path().substr(5) + "secret.txt";  // from /tmp/x/ to /tmp/y/
  CatalogEntry evil = Entry(1, "Evil", rel);
  w.Say("Choose > ", "d\r");
  w.Say("Choose > ", "\r");
  w.Say(kAfterReading, "\r");
  w.browser.ArticleMenu(evil);
  EXPECT_EQ(w.Sent().find("secret"), std::string::npos);
  // Reduced to its last component: a file of this magazine, here none.
  ASSERT_EQ(w.downloads.size(), 1u);
  EXPECT_EQ(w.downloads[0], w.temp.path() + "secret.txt");
}

}  // namespace
}  // namespace leaf::test
