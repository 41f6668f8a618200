// A whole magazine visit on an archive made here: screens chosen by
// colour, the empty magazine, the gathered download file and its removal,
// and the publication's ".tmp" copy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "browser_world.h"
#include "platform/archive/archive.h"
#include "platform/base/exit.h"
#include "platform/fs/dosfs.h"

namespace leaf::test {
namespace {

namespace stdfs = std::filesystem;

// Only the tail of the prompt is used as the cue, so it fits the introduction, the leaving screen
// and the empty-magazine message alike.
const std::string kPressEnter = " To Continue...";
// The number range in front is left out, so the cue fits menus of different lengths. Where
// downloads are not allowed the menu offers just "Q=Quit", and those tests wait for other cues.
const std::string kMenuD = "D=Download magazine,Q=Quit) : ";
const std::string kSure = "([Y]es,[N]o,[ENTER]=Yes) ? ";

// Packs the files of dir into an archive at path.
void Pack(const std::string& dir, const std::string& path) {
  ArchiveService a;
  a.Create(path);
  // A failed ASSERT leaves only Pack, not the test that called it. The test runs on, and its later
  // failures then follow from this one.
  ASSERT_EQ(a.Status(), 0) << path;
  FileMaskList masks;
  masks.Add(dir);
  a.AddFiles(masks);
  ASSERT_EQ(a.Status(), 0) << path;
  a.Close();
}

// Records are joined in list order with nothing between them, as levels.dat holds them. Appending
// by size keeps zero bytes inside a record.
std::string Levels(const LevelList& list) {
  std::string s;
  for (const auto& e : list) {
    auto r = EncodeLevelEntry(e, 0);
    s.append(reinterpret_cast<const char*>(r.data()), r.size());
  }
  return s;
}

// The length is passed along with the pointer because the record is binary: without it the string
// would end at the first zero byte.
std::string Info(const MagazineInfo& m) {
  auto r = EncodeMagazineInfo(m);
  return std::string(reinterpret_cast<const char*>(r.data()), r.size());
}

// A magazine: plain and colour introductions, a heading with two articles
// (one with a Ctrl-Z inside), no leaving plain file, a colour leaving file.
struct MagazineFixture {
  // The members and the finished archive get separate directories. Pack takes in what is in src,
  // so an archive written there could end up among its own members.
  TempDir src;
  TempDir out;
  std::string path;
  MagazineFixture(const std::string& name = "V001I002.MAG", bool intro = true) {
    MagazineInfo m;
    m.Title = "Test Mag";
    m.Theme = "Testing";
    m.Date = "March 1993";
    // Without intro only the names are left out of the record; both files are still written and
    // packed. What is shown therefore depends on the record, not on the files present.
    if (intro) {
      m.IntroPlainFile = "intro.asc";
      m.IntroColourFile = "intro.ans";
    }
    // The plain leaving file stays unnamed, so a visit without colour ends straight after Q, while
    // one with colour has a further screen to answer.
    m.LeavingColourFile = "leave.ans";
    WriteFile(src.path() + "maginfo.dat", Info(m));
    // The levels give the tree: "Section" at level 1 has no file and is a heading, and the two
    // level 2 entries after it are its articles. The first menu thus has one choice and the next
    // has two.
    WriteFile(src.path() + "levels.dat", Levels({Entry(1, "Section"), Entry(2, "First", "first.txt", "Ann"),
                                                 Entry(2, "Second", "second.txt")}));
    WriteFile(src.path() + "intro.asc", "Plain intro\r\n");
    WriteFile(src.path() + "intro.ans", "\x1b[1;31mColour intro\r\n");
    WriteFile(src.path() + "leave.ans", "Colour leaving\r\n");
    WriteFile(src.path() + "first.txt", "First article\r\nends here\x1a" "hidden\r\n");
    // No line end here, unlike the other texts, so that the gathered file has to supply one.
    WriteFile(src.path() + "second.txt", "Second article");
    path = out.path() + name;
    Pack(src.path(), path);
  }
};

std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> names;
  // Subdirectories are listed by name as well, which is how NODE0.TMP shows up in the checks.
  for (const auto& e : stdfs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // A directory iterator promises no order, so the names are sorted before tests compare them with
  // fixed lists.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DownloadEntireMagazine, GathersPlainIntroArticlesAndEndsWithCrLf) {
  for (const char* yes : {"\r", "y\r", "Y\r"}) {
    MagazineFixture mag;
    World w;
    w.foundation.DownloadsAllowed = true;
    std::string gathered;
    // The file has to be read inside the hook, because it is erased again before VisitMagazine
    // returns.
    w.onDownload = [&](const std::string& p) { gathered = ReadFile(p); };
    w.Say(kPressEnter, "\r");  // the plain introduction (no colour)
    w.Say(kMenuD, "d\r");
    w.Say(kSure, yes);
    // The download leads back to the menu, so the visit needs a Q of its own to end.
    w.Say(kMenuD, "q\r");
    w.browser.VisitMagazine(mag.path);
    EXPECT_TRUE(w.script.empty()) << yes;
    ASSERT_EQ(w.downloads.size(), 1u) << yes;
    // Gathered in the door's own directory, where no member can be.
    EXPECT_EQ(w.downloads[0], w.temp.path() + "NODE0.TMP/V001I002.txt");
    // Each text is followed by one CR LF whether or not it ends in one: "Plain intro\r\n" leaves a
    // blank line behind it, "Second article" just gets its line end. The first article is cut at
    // its Ctrl-Z, so "hidden" is missing.
    EXPECT_EQ(gathered, "Plain intro\r\n\r\nFirst article\r\nends here\r\nSecond article\r\n");
    // Gone after the download, and the directory emptied after the visit.
    EXPECT_EQ(Files(w.temp.path()), std::vector<std::string>{"NODE0.TMP"});
    // The directory itself stays after the visit, but nothing in it does.
    EXPECT_TRUE(Files(w.temp.path() + "NODE0.TMP").empty());
    EXPECT_NE(w.Sent().find("Plain intro"), std::string::npos);
    EXPECT_EQ(w.Sent().find("Colour intro"), std::string::npos);
    EXPECT_NE(w.Sent().find("Please hold, gathering magazine ..."), std::string::npos);
  }
}

TEST(DownloadEntireMagazine, NoGathersNothing) {
  // Here an unknown answer such as x counts as no, the opposite of the viewer's page prompt, where
  // it continues.
  for (const char* no : {"n\r", "N\r", "x\r"}) {
    MagazineFixture mag;
    World w;
    w.foundation.DownloadsAllowed = true;
    w.Say(kPressEnter, "\r");
    w.Say(kMenuD, "d\r");
    w.Say(kSure, no);
    w.Say(kMenuD, "q\r");
    w.browser.VisitMagazine(mag.path);
    EXPECT_TRUE(w.downloads.empty()) << no;
    EXPECT_EQ(w.Sent().find("gathering"), std::string::npos);
  }
}

TEST(DownloadEntireMagazine, ScreenWithColour) {
  MagazineFixture mag;
  World w(/*colour=*/true);
  w.foundation.DownloadsAllowed = true;
  w.Say(kPressEnter, "\r");                       // the colour introduction
  w.Say(kMenuD, "d\r");
  // With colour on, a colour code follows the question before the answer is read, so the cue has
  // to include it.
  w.Say(kSure + "\x1b[36m", "n\r");
  w.Say(kMenuD, "q\r");
  w.Say(kPressEnter, "\r");                       // the colour leaving screen
  w.browser.VisitMagazine(mag.path);
  EXPECT_TRUE(w.script.empty());
  const std::string b = "\x1b[1m";
  // The rule under the heading is as long as the heading, 24 characters. The n at the end is the
  // echoed answer.
  EXPECT_NE(w.Sent().find(b + "\x1b[33mDownload entire magazine\r\n\x1b[32m" + std::string(24, '\xC4') +
                          "\x1b[37m\r\nAre you sure you wish to continue ([Y]es,[N]o,[ENTER]=Yes) ? \x1b[36mn"),
            std::string::npos);
  EXPECT_NE(w.Sent().find("Colour intro"), std::string::npos);
  EXPECT_NE(w.Sent().find("Colour leaving"), std::string::npos);
}

TEST(DownloadEntireMagazine, ErasedEvenWhenTheCallEnds) {
  MagazineFixture mag;
  World w;
  w.foundation.DownloadsAllowed = true;
  // The exception leaves from the middle of the download, so the gathered file can only be erased
  // while the stack unwinds, not by code placed after the call.
  w.onDownload = [](const std::string&) { throw ProgramExit{0}; };
  w.Say(kPressEnter, "\r");
  w.Say(kMenuD, "d\r");
  w.Say(kSure, "\r");
  EXPECT_THROW(w.browser.VisitMagazine(mag.path), ProgramExit);
  ASSERT_EQ(w.downloads.size(), 1u);
  // The path was recorded before the hook threw, so the test still knows which file to look for.
  EXPECT_FALSE(stdfs::exists(w.downloads[0]));
}

TEST(VisitMagazine, ScreensFollowTheColourSetting) {
  // Colour on with only a plain introduction: none shown; colour off with
  // only a colour leaving screen: none shown either.
  MagazineFixture mag;
  World w;
  w.settings.ColourEnabled = false;
  // This answers the plain introduction. No second pause is scripted, because Q ends the visit
  // without a leaving screen.
  w.Say(kPressEnter, "\r");
  w.Say("Q=Quit) : ", "q\r");
  w.browser.VisitMagazine(mag.path);
  EXPECT_EQ(w.Sent().find("Colour leaving"), std::string::npos);
  EXPECT_TRUE(w.script.empty());
}

TEST(VisitMagazine, NameOfTheGatheredFileFollowsTheArchive) {
  // An issue opened from a publication is a ".tmp" copy, so this ending must give way to ".txt"
  // just as ".MAG" does. The letters keep their case: v003i004.tmp gives v003i004.txt.
  MagazineFixture mag("v003i004.tmp", /*intro=*/false);
  World w;
  w.foundation.DownloadsAllowed = true;
  w.Say(kMenuD, "d\r");
  w.Say(kSure, "\r");
  w.Say(kMenuD, "q\r");
  w.browser.VisitMagazine(mag.path);
  ASSERT_EQ(w.downloads.size(), 1u);
  EXPECT_EQ(w.downloads[0], w.temp.path() + "NODE0.TMP/v003i004.txt");
}

// A script that names an article after the magazine (v001i002.txt, as a
// script for issue 2 of volume 1 well may) gives a member of the gathered
// file's name: the article is gathered whole and stays as it was.
TEST(DownloadEntireMagazine, AnArticleNamedLikeTheGatheredFileIsGatheredWhole) {
  TempDir src, out;
  MagazineInfo m;
  m.Title = "Test Mag";
  m.IntroPlainFile = "intro.asc";
  WriteFile(src.path() + "maginfo.dat", Info(m));
  // Both articles stand at level 1 without a heading, so the first menu already offers 1-2.
  WriteFile(src.path() + "levels.dat", Levels({Entry(1, "Issue text", "v001i002.txt"), Entry(1, "Other", "b.txt")}));
  WriteFile(src.path() + "intro.asc", "Intro\r\n");
  WriteFile(src.path() + "v001i002.txt", "The issue's own article\r\n");
  WriteFile(src.path() + "b.txt", "Another");
  Pack(src.path(), out.path() + "v001i002.mag");
  World w;
  w.foundation.DownloadsAllowed = true;
  std::string gathered, member;
  // Both files are read at the same moment, while the gathered one exists. They share a name but
  // lie in different directories; in a single one, gathering would write over the article it still
  // has to read.
  w.onDownload = [&](const std::string& p) {
    gathered = ReadFile(p);
    member = ReadFile(w.temp.path() + "v001i002.txt");
  };
  w.Say(kPressEnter, "\r");
  w.Say("Enter article to view (1-2,D=Download magazine,Q=Quit) : ", "d\r");
  w.Say(kSure, "\r");
  w.Say("Enter article to view (1-2,D=Download magazine,Q=Quit) : ", "q\r");
  w.browser.VisitMagazine(out.path() + "v001i002.mag");
  EXPECT_TRUE(w.script.empty());
  ASSERT_EQ(w.downloads.size(), 1u);
  EXPECT_EQ(stdfs::path(w.downloads[0]).filename(), "v001i002.txt");
  // The extra CR LF after each text gives blank lines after the introduction and the first
  // article, which have line ends of their own, and none after "Another".
  EXPECT_EQ(gathered, "Intro\r\n\r\nThe issue's own article\r\n\r\nAnother\r\n");
  EXPECT_EQ(member, "The issue's own article\r\n");
}

TEST(VisitMagazine, MenuWalkAndExtractionMessage) {
  MagazineFixture mag;
  World w;
  w.Say(kPressEnter, "\r");
  w.Say("(1-1,Q=Quit) : ", "1\r");  // Section
  w.Say("(1-2,Q=Quit) : ", "2\r");  // Second
  w.Say("Choose > ", "\r");
  w.Say("[ENTER]=Returns to menu,[D]=Download Article > ", "\r");
  // Q goes up one level at a time: the first leaves the section's menu, the second leaves the top
  // menu and with it the magazine.
  w.Say("(1-2,Q=Quit) : ", "q\r");
  w.Say("(1-1,Q=Quit) : ", "q\r");
  w.browser.VisitMagazine(mag.path);
  EXPECT_TRUE(w.script.empty());
  // The message is 26 characters long with its leading line end, and it must be the very first
  // output, ahead of the introduction.
  EXPECT_EQ(w.Sent().substr(0, 26), "\r\nExtracting magazine ... ");
  EXPECT_NE(w.Sent().find("Second article"), std::string::npos);
}

TEST(LoadLevels, RecordsInFileOrderPartialIgnored) {
  World w;
  std::string bytes = Levels({Entry(1, "A", "a.txt", "Au"), Entry(2, "B", "", "", "m.ans")});
  // The 113 extra bytes are too few for a record. They must be dropped, not turned into a third
  // entry or taken as a reason to reject the two whole ones.
  WriteFile(w.temp.path() + "levels.dat", bytes + std::string(113, '\x01'));
  LevelList list = w.browser.LoadLevels().LevelList;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Title, "A");
  EXPECT_EQ(list[0].Author, "Au");
  EXPECT_EQ(list[1].MenuFile, "m.ans");
  WriteFile(w.temp.path() + "levels.dat", "");
  EXPECT_TRUE(w.browser.LoadLevels().LevelList.empty());
  ::unlink((w.temp.path() + "levels.dat").c_str());
  // A missing file gives an empty list just as an empty file does, not an error.
  EXPECT_TRUE(w.browser.LoadLevels().LevelList.empty());
}

TEST(LoadLevels, TheMagazineInfoComesWithTheLevels) {
  World w;
  MagazineInfo m;
  m.Title = "Test Mag";
  m.Theme = "Testing";
  WriteFile(w.temp.path() + "maginfo.dat", Info(m));
  WriteFile(w.temp.path() + "levels.dat", Levels({Entry(1, "A", "a.txt")}));
  // The result is kept in a variable of its own, so deleting the files and loading again cannot
  // change what is checked here.
  const Magazine magazine = w.browser.LoadLevels();
  EXPECT_EQ(magazine.MagazineInfo.Title, "Test Mag");
  EXPECT_EQ(magazine.MagazineInfo.Theme, "Testing");
  ASSERT_EQ(magazine.LevelList.size(), 1u);
  // Without its files, the magazine is empty: nothing stays from before.
  ::unlink((w.temp.path() + "maginfo.dat").c_str());
  ::unlink((w.temp.path() + "levels.dat").c_str());
  EXPECT_EQ(w.browser.LoadLevels().MagazineInfo.Title, "");
}

TEST(VisitMagazine, EmptyMagazineMessageKeepsTheFiles) {
  TempDir src, out;
  MagazineInfo m;
  m.Title = "Empty";
  WriteFile(src.path() + "maginfo.dat", Info(m));
  WriteFile(src.path() + "levels.dat", "");
  Pack(src.path(), out.path() + "E.MAG");
  World w;
  // No introduction is named, so this Enter answers the pause after the message about the empty
  // magazine.
  w.Say(kPressEnter, "\r");
  w.browser.VisitMagazine(out.path() + "E.MAG");
  EXPECT_NE(w.Sent().find("An empty magazine was found.  Please contact your sysop because\r\n"
                          "chances are, there is something wrong.\r\n\r\n"),
            std::string::npos);
  // The list is exact, so NODE0.TMP is not created either, and the extracted files stay, unlike
  // after an ordinary visit. The extra parentheses keep the macro from splitting its argument at
  // the comma inside the braces.
  EXPECT_EQ(Files(w.temp.path()), (std::vector<std::string>{"levels.dat", "maginfo.dat"}));
}

// The publication: its list, the ".tmp" copy in the door's own directory
// (never the current one, where it could overwrite the sysop's file of that
// name) while the issue is open, and the copy gone afterwards.
TEST(BrowsePublication, CopiesTheChosenIssueAndRemovesIt) {
  MagazineFixture one("v001i001.mag"), two("v001i002.mag");
  TempDir pubsrc, pubdir, cwd;
  stdfs::copy_file(one.path, pubsrc.path() + "v001i001.mag");
  stdfs::copy_file(two.path, pubsrc.path() + "v001i002.mag");
  MagazineInfo m;
  m.Theme = "Testing";
  m.Date = "March 1993";
  // Each issue has a .MIN file of the same base name, from which the list takes theme and date
  // without opening the issue. Only the date changes for the second, so both share the theme.
  WriteFile(pubsrc.path() + "v001i001.MIN", Info(m));
  m.Date = "April 1993";
  WriteFile(pubsrc.path() + "v001i002.MIN", Info(m));
  WriteFile(pubsrc.path() + "magname.txt", "Test Publication\r\n");
  Pack(pubsrc.path(), pubdir.path() + "TESTPUB.PUB");

  const auto here = stdfs::current_path();
  stdfs::current_path(cwd.path());
  // A file with the very name of the copy lies in the current directory: if the copy were made
  // there, these notes would be overwritten or removed.
  WriteFile(cwd.path() + "v001i002.tmp", "the sysop's notes");
  World w;
  bool copySeen = false;
  w.Say("Enter magazine to view (1-2,Q=Quit) : ", "2\r");
  w.Say(kPressEnter, "\r");
  w.Say("Q=Quit) : ", "q\r");
  w.Say("Enter magazine to view (1-2,Q=Quit) : ", "q\r");
  // The copy exists only while the issue is open, so it is looked for whenever the browser waits
  // for input. The hook must still call Answer, or the scripted replies would not be sent.
  w.port.SetInputWaitHook([&](MemoryPort& p) {
    if (stdfs::exists(w.temp.path() + "NODE0.TMP/v001i002.tmp")) copySeen = true;
    w.Answer(p);
  });
  w.browser.BrowsePublication(pubdir.path() + "TESTPUB.PUB");
  // The old directory is restored before the checks, so that a failed one cannot leave later tests
  // in a temporary directory.
  stdfs::current_path(here);

  EXPECT_TRUE(w.script.empty());
  EXPECT_TRUE(copySeen);
  EXPECT_EQ(Files(cwd.path()), std::vector<std::string>{"v001i002.tmp"});
  EXPECT_EQ(ReadFile(cwd.path() + "v001i002.tmp"), "the sysop's notes");
  EXPECT_TRUE(Files(w.temp.path() + "NODE0.TMP").empty());
  auto lines = CallerLines(w.Sent());
  // Dots fill the line up to column 70: the text is 29 characters, so 41 follow. The volume and
  // issue numbers match the file name v001i001, as the record was given no title.
  EXPECT_EQ(lines[5], "volume 1 issue 1 (March 1993)" + std::string(41, '.') + "[  1]");
  EXPECT_EQ(lines[6], "  Testing");
  EXPECT_EQ(lines[7], "volume 1 issue 2 (April 1993)" + std::string(41, '.') + "[  2]");
}

}  // namespace
}  // namespace leaf::test
