// The web edition's pieces: names made safe, text escaped, screens as
// HTML, whole-file writing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "../shared/fake_console.h"
#include "../shared/scratch_dir.h"
#include "platform/base/exit.h"
#include "web/site_files.h"
#include "web/web_site.h"

namespace leaf {
namespace {

using test::ScratchDir;

TEST(SafeFileName, OnlyTheLastComponentInPlainCharacters) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"story1.txt", "story1.txt"},      {"../../etc/passwd", "passwd"}, {"a\\b\\c.TXT", "c.TXT"},
      {"..", "_."},                      {".", "_"},                     {"", "_"},
      {"dir/", "_"},                     {".hidden", "_hidden"},         {"<script>.txt", "_script_.txt"},
      {"sp ace&\"q\".txt", "sp_ace__q_.txt"}, {"\x82t\xe9.txt", "_t_.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeFileName(c.in), c.out) << c.in;
}

TEST(HtmlText, EscapedAndCp437AsItsGlyphs) {
  EXPECT_EQ(HtmlEscape("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
  EXPECT_EQ(Cp437Html("<\xC9\xCD\x01>&"), "&lt;\xE2\x95\x94\xE2\x95\x90\xE2\x98\xBA&gt;&amp;");
}

TEST(NameSet, ClaimsOnceWithoutRegardToCase) {
  NameSet names;
  EXPECT_EQ(names.Claim("index.html"), "index.html");
  EXPECT_EQ(names.Claim("INDEX.html"), "INDEX-2.html");
  EXPECT_EQ(names.Claim("index.html"), "index-3.html");
  EXPECT_EQ(names.Claim("noext"), "noext");
  EXPECT_EQ(names.Claim("noext"), "noext-2");
  EXPECT_TRUE(names.Taken("Index-2.HTML"));
}

ScreenPicture TwoRows() {
  ScreenPicture p;
  p.Columns = 8;
  p.Cells.assign(16, Cell{' ', 7});
  return p;
}

// Each case: cells set on a two-row, eight-column picture, links, and the
// <pre> expected.
TEST(ScreenHtml, RunsOfOneAttributeLinksAndTheCursor) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, Cell>> cells;  // index, cell
    std::vector<ScreenLink> links;
    int cursorRow, cursorCol;
    const char* html;
  } cases[] = {
      {"plain text, trailing blanks dropped", {{0, {'h', 7}}, {1, {'i', 7}}}, {}, 0, 0, "hi\n"},
      {"colours in runs", {{0, {'a', 0x1e}}, {1, {'b', 0x1e}}, {2, {'c', 0x0c}}}, {}, 0, 0,
       "<span class=\"f14 b1\">ab</span><span class=\"f12\">c</span>\n"},
      {"blink and a dark background kept", {{0, {'x', 0xc7}}, {9, {' ', 0x40}}}, {}, 0, 0,
       "<span class=\"b4 k\">x</span>\n <span class=\"f0 b4\"> </span>"},
      {"the cursor's cell, even a blank one", {}, {}, 2, 3, "\n  <span class=\"c\"> </span>"},
      {"markup is text", {{0, {'<', 7}}, {1, {'&', 7}}, {2, {'>', 7}}}, {}, 0, 0, "&lt;&amp;&gt;\n"},
      {"a link over cells, blanks in it kept",
       {{0, {'[', 7}}, {1, {'1', 0x0e}}, {2, {']', 7}}},
       {{1, 1, 5, "a \"b\".html", false}},
       0,
       0,
       "<a href=\"a &quot;b&quot;.html\">[<span class=\"f14\">1</span>]  </a>\n"},
      {"a download link on the second row", {{8, {'D', 7}}}, {{2, 1, 1, "x.txt", true}}, 0, 0,
       "\n<a href=\"x.txt\" download>D</a>"},
  };
  for (const Case& c : cases) {
    ScreenPicture p = TwoRows();
    for (const auto& [at, cell] : c.cells) p.Cells[static_cast<size_t>(at)] = cell;
    p.CursorRow = c.cursorRow;
    p.CursorCol = c.cursorCol;
    EXPECT_EQ(ScreenHtml(p, c.links), std::string("<pre class=\"screen\">") + c.html + "</pre>\n") << c.name;
  }
}

TEST(ScreenHtml, IceArtShowsBrightBackgroundsInPlaceOfBlink) {
  ScreenPicture p = TwoRows();
  p.Cells[0] = {'x', 0xc7};
  p.Cells[1] = {'y', 0x47};
  p.BrightBackgrounds = true;
  EXPECT_EQ(ScreenHtml(p, {}), "<pre class=\"screen\"><span class=\"b12\">x</span><span class=\"b4\">y</span>\n</pre>\n");
  // The picture takes the screen's mode.
  Screen screen;
  EXPECT_FALSE(PictureOf(screen).BrightBackgrounds);
  screen.SetBrightBackgrounds(true);
  EXPECT_TRUE(PictureOf(screen).BrightBackgrounds);
}

TEST(ScreenHtml, APictureOfAScreenHoldsTheRowsThatScrolledAway) {
  Screen s;
  s.KeepScrolledRows(true);
  s.Write("first\r\n");
  for (int i = 0; i < 25; ++i) s.Write("\n");
  s.Write("last");
  const ScreenPicture p = PictureOf(s);
  // Two rows scrolled away: the cursor went from row 2 down 25 lines.
  EXPECT_EQ(p.Rows(), 27);
  EXPECT_EQ(p.RowText(1).substr(0, 5), "first");
  EXPECT_EQ(p.RowText(27).substr(0, 4), "last");
  EXPECT_EQ(p.CursorRow, 27);
  EXPECT_EQ(p.CursorCol, 5);
}

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory("tmp");
    f_.TemporaryDirectory = "tmp/";
  }
  std::string Stop(const std::function<void()>& run) {
    try {
      run();
    } catch (const ProgramExit&) {
      return con_.out;
    }
    return "";
  }
  ScratchDir dir_;
  test::FakeConsole con_;
  Foundation f_{con_};
};

TEST_F(Files, WritesWholeFilesAndReplacesAPlantedLink) {
  SiteFiles files(f_);
  const std::string site = files.PrepareDestination("site//", "src");
  EXPECT_EQ(site, "site/");
  ScratchDir::WriteFile("secret", "keep");
  ASSERT_EQ(::symlink("../secret", "site/page.html"), 0);
  files.Write(site, "page.html", "<p>new</p>");
  EXPECT_EQ(ScratchDir::ReadFile("secret"), "keep");
  EXPECT_EQ(ScratchDir::ReadFile("site/page.html"), "<p>new</p>");
  struct stat st;
  ASSERT_EQ(::lstat("site/page.html", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Nothing of the fresh file is left beside it.
  size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator("site")) entries += e.path().filename().string()[0] != '.';
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("site"), {}), 1);
  EXPECT_EQ(files.FilesWritten(), 1);
  EXPECT_EQ(files.MakeDirectory(site, "sub"), "site/sub/");
  EXPECT_EQ(files.MakeDirectory(site, "sub"), "site/sub/");  // there already: fine
  ASSERT_EQ(::symlink("..", "site/up"), 0);
  EXPECT_NE(Stop([&] { files.MakeDirectory(site, "up"); }).find("Destination site/up is not a directory"),
            std::string::npos);
}

TEST_F(Files, RefusedDestinations) {
  std::filesystem::create_directories("src/inner");
  ScratchDir::WriteFile("file", "x");
  struct {
    const char* dest;
    const char* source;
    const char* words;
  } cases[] = {
      {".", "src", "Destination . is the current directory"},
      {"./", "src", "Destination . is the current directory"},
      {"..", "src", "Destination .. holds the current directory"},
      {"src", "src/inner", "Destination src holds the magazines it is made from"},
      {"src/inner", "src/inner", "Destination src/inner holds the magazines"},
      {"tmp", "src", "(temporary directory tmp/ is the destination directory)"},
      {"file", "src", "Destination file is not a directory"},
      {"no/such", "src", "I/O Error 3 making no/such"},
      {"", "src", "No destination directory given"},
  };
  for (const auto& c : cases) {
    con_.out.clear();
    SiteFiles files(f_);
    EXPECT_NE(Stop([&] { files.PrepareDestination(c.dest, c.source); }).find(c.words), std::string::npos)
        << c.dest << ": " << con_.out;
  }
}

}  // namespace
}  // namespace leaf
