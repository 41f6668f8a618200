// DOS names on a Linux file system: separators, case, masks, order, 8.3,
// error codes and DOS time stamps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs/dosfs.h"

namespace leaf::fs {
namespace {

namespace stdfs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/leaf_fs_XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    stdfs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  const std::string& path() const { return path_; }
  void Touch(const std::string& rel, const std::string& content = "x") const {
    stdfs::create_directories(stdfs::path(*this / rel).parent_path());
    std::ofstream(*this / rel, std::ios::binary) << content;
  }

 private:
  std::string path_;
};

TEST(DosFsNames, PartsOfAPath) {
  struct Case {
    const char* path;
    const char* base;
    const char* dir;
    const char* stem;
    const char* ext;
  } cases[] = {
      {"text\\story1.txt", "story1.txt", "text\\", "story1", "txt"},
      {"/tmp/a/b.tar.gz", "b.tar.gz", "/tmp/a/", "b.tar", "gz"},
      {"README", "README", "", "README", ""},
      {"dir/", "", "dir/", "", ""},
      {"name.", "name.", "", "name", ""},
      {"c:x.mag", "c:x.mag", "", "c:x", "mag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(BaseNameOf(c.path), c.base);
    EXPECT_EQ(DirectoryOf(c.path), c.dir);
    EXPECT_EQ(StemOf(c.path), c.stem);
    EXPECT_EQ(ExtensionOf(c.path), c.ext);
  }
  EXPECT_EQ(NormalizeSeparators("a\\b/c\\"), "a/b/c/");
  EXPECT_EQ(WithTrailingSeparator("a"), "a/");
  EXPECT_EQ(WithTrailingSeparator("a/"), "a/");
  EXPECT_EQ(WithTrailingSeparator("a\\"), "a\\");
  EXPECT_EQ(WithTrailingSeparator(""), "");
}

TEST(DosFsMasks, TableOfMatches) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*.PUB", "TheDaily.pub", true},
      {"*.pub", "THEDAILY.PUB", true},
      {"*.PUB", "v001i002.mag", false},
      {"*.*", "anything", true},
      {"*.*", ".hidden", true},
      {"*.*", "a.b.c", true},
      {"*", "a.b", true},
      {"", "x.y", true},
      {".dat", "levels.dat", true},
      {".dat", "levels.txt", false},
      {"STORY", "story.txt", true},
      {"STORY", "story", true},
      {"STORY", "story1.txt", false},
      {"STORY.*", "Story.Txt", true},
      {"STORY.", "story", true},
      {"STORY.", "story.txt", false},
      {"*.", "noext", true},
      {"*.", "has.ext", false},
      {"maginfo.dat", "MAGINFO.DAT", true},
      {"maginfo.dat", "maginfo.da", false},
      {"maginfo.dat", "maginfo.data", false},
      {"v???i???.mag", "v001i002.mag", true},
      {"v???i???.mag", "v01i002.mag", false},
      {"FILE?.TXT", "FILE.TXT", true},  // "?" takes nothing at the end of a part
      {"FILE?.TXT", "FILE1.TXT", true},
      {"FILE?.TXT", "FILE12.TXT", false},
      {"F?LE.TXT", "FLE.TXT", false},
      {"A*B.TXT", "AXYZ.TXT", true},  // "*" fills the rest; what follows it is ignored
      {"*.T?T", "a.txt", true},
      {"*.T?T", "a.tx", false},  // only trailing "?" may take nothing
      {"*.T?T", "a.taxt", false},
      {"*.mag", "v001i002.MAG", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " ~ " + c.name);
    EXPECT_EQ(MatchMask(c.mask, c.name), c.match);
  }
}

TEST(DosFsOrder, CaseInsensitiveThenBytes) {
  EXPECT_TRUE(NameLess("a.txt", "B.txt"));
  EXPECT_TRUE(NameLess("B.txt", "c.txt"));
  EXPECT_TRUE(NameLess("A.txt", "a.txt"));
  EXPECT_FALSE(NameLess("a.txt", "A.txt"));
  EXPECT_FALSE(NameLess("a", "a"));
  EXPECT_TRUE(NameLess("ab", "abc"));
  EXPECT_TRUE(NameLess("Z", "\x80"));  // bytes above 127 sort after ASCII
}

TEST(DosFsCase, FoldsAsciiOnly) {
  EXPECT_EQ(UpperAscii("yes\x81"), "YES\x81");
  EXPECT_EQ(LowerAscii("MiXeD.TXT"), "mixed.txt");
  EXPECT_TRUE(EqualsNoCase("LEAFBIND.CFG", "leafbind.cfg"));
  EXPECT_FALSE(EqualsNoCase("a", "ab"));
  EXPECT_FALSE(EqualsNoCase("\x81", "\x9a"));
}

TEST(DosFsResolve, ExactFirstThenSingleCaseInsensitiveMatch) {
  TempDir t;
  t.Touch("Text/Story1.TXT");
  t.Touch("MISSING.MAG");
  t.Touch("twins/a.txt");
  t.Touch("twins/A.TXT");

  EXPECT_EQ(Resolve(t / "Text/Story1.TXT"), t / "Text/Story1.TXT");
  EXPECT_EQ(Resolve(t / "text\\story1.txt"), t / "Text/Story1.TXT");
  EXPECT_EQ(Resolve(t / "missing.mag"), t / "MISSING.MAG");
  EXPECT_EQ(Resolve(t / "TEXT/"), t / "Text/");
  EXPECT_EQ(Resolve(t / "twins/a.txt"), t / "twins/a.txt");  // exact wins
  EXPECT_EQ(Resolve(t / "twins/A.txt"), std::nullopt);        // two candidates: none
  EXPECT_EQ(Resolve(t / "nothing.txt"), std::nullopt);
  EXPECT_EQ(Resolve(t / "nodir/x.txt"), std::nullopt);
  EXPECT_EQ(Resolve(""), std::nullopt);

  // Relative names are looked up from the current directory.
  std::string old = stdfs::current_path();
  ASSERT_EQ(::chdir(t.path().c_str()), 0);
  EXPECT_EQ(Resolve("TEXT\\STORY1.TXT"), "Text/Story1.TXT");
  EXPECT_EQ(Resolve("./text/../Missing.mag"), "./Text/../MISSING.MAG");
  ASSERT_EQ(::chdir(old.c_str()), 0);
}

// One listing looked up by folded name follows Resolve's rule for a
// last component: exact first, else the single match in any case.
TEST(DosFsFoldedNames, ResolvesLikeResolveAndLearnsChanges) {
  TempDir t;
  t.Touch("MISSING.MAG");
  t.Touch("a.txt");
  t.Touch("A.TXT");
  FoldedNames names;
  EXPECT_FALSE(names.Loaded());
  EXPECT_FALSE(names.Load(t / "nodir"));
  ASSERT_TRUE(names.Load(t.path()));
  for (const char* name : {"missing.mag", "MISSING.MAG", "a.txt", "A.txt", "A.TXT", "none"}) {
    SCOPED_TRACE(name);
    auto viaResolve = Resolve(t / name);
    auto viaListing = names.Find(name);
    EXPECT_EQ(viaListing ? std::optional<std::string>(t / *viaListing) : std::nullopt, viaResolve);
  }
  EXPECT_TRUE(names.Taken("a.TXT"));
  EXPECT_FALSE(names.Taken("."));
  names.Remove("a.txt");
  EXPECT_EQ(names.Find("a.txt"), "A.TXT");
  names.Add("levels.dat");
  EXPECT_EQ(names.Find("LEVELS.DAT"), "levels.dat");
  names.Remove("levels.dat");
  EXPECT_FALSE(names.Taken("levels.dat"));
}

TEST(DosFsNames, ControlCharactersRemoved) {
  EXPECT_EQ(WithoutControlCharacters("\x1b]0;PWNE\x07.pub"), "]0;PWNE.pub");
  EXPECT_EQ(WithoutControlCharacters(std::string("a\0b\tc\x7f\x80\xff", 8)), "abc\x80\xff");
  EXPECT_EQ(WithoutControlCharacters("The Daily Byte"), "The Daily Byte");
}

TEST(DosFsSearch, SortedWithHiddenAndOptionalDotEntries) {
  TempDir t;
  t.Touch("b.PUB");
  t.Touch("A.pub");
  t.Touch(".hidden.pub");
  t.Touch("c.mag", "12345");
  stdfs::create_directory(t / "sub.pub");

  auto names = [](const std::vector<DirEntry>& v) {
    std::vector<std::string> r;
    for (auto& e : v) r.push_back(e.Name);
    return r;
  };
  int err = -1;
  auto pubs = Search(t.path(), "*.PUB", false, &err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(names(pubs), (std::vector<std::string>{".hidden.pub", "A.pub", "b.PUB", "sub.pub"}));
  EXPECT_TRUE(pubs[3].IsDirectory);

  auto all = Search(t.path() + "/", "*.*", true);
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[0].Name, ".");
  EXPECT_EQ(all[1].Name, "..");

  auto mags = SearchPattern(t.path() + "\\*.MAG");
  ASSERT_EQ(mags.size(), 1u);
  EXPECT_EQ(mags[0].Size, 5);
  EXPECT_FALSE(mags[0].IsDirectory);
  EXPECT_GT(mags[0].Mtime, 0);

  // A directory spelled in another case is still found.
  t.Touch("Inner/x.txt");
  EXPECT_EQ(names(Search(t / "INNER", "*.*")), (std::vector<std::string>{"x.txt"}));

  err = 0;
  EXPECT_TRUE(Search(t / "missing", "*.*", false, &err).empty());
  EXPECT_EQ(err, 3);
}

TEST(DosFsShorten, EightDotThree) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"story.text", "story.tex"},
      {"averylongname.txt", "averylon.txt"},
      {"short.a", "short.a"},
      {"noextensionatall", "noextens"},
      {"dir/longfilename.html", "dir/longfile.htm"},
      {"name.", "name"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortenTo83(c.in), c.out) << c.in;
}

TEST(DosFsErrors, ErrnoToDosCodes) {
  struct Case {
    int err;
    bool missing;
    int dos;
  } cases[] = {
      {ENOENT, false, 2}, {ENOENT, true, 3}, {EMFILE, false, 4}, {EACCES, false, 5},
      {EPERM, false, 5},  {EBADF, false, 6}, {ENOMEM, false, 8}, {ENOSPC, false, 101},
      {EROFS, false, 150}, {EIO, false, 162}, {EINVAL, false, 162}, {ENOTDIR, false, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(DosErrorFromErrno(c.err, c.missing), c.dos) << c.err;

  TempDir t;
  EXPECT_EQ(DosErrorForPath(ENOENT, t / "nofile"), 2);
  EXPECT_EQ(DosErrorForPath(ENOENT, t / "nodir/nofile"), 3);
  EXPECT_EQ(DosErrorForPath(ENOENT, "nofile-here"), 2);
  EXPECT_EQ(DosErrorForPath(EACCES, t / "x"), 5);
}

// Text lines of LEAFBIND.CFG and scripts, all read through one reader.
TEST(DosFsTextLines, LfOrCrLfEndsALineOf255Characters) {
  const std::string long300(300, 'x');
  const std::string long255(255, 'y');
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\nb\r", {"a", "b"}},  // the CR of a cut-short CR LF
      {"a\rb\r\n", {"a\rb"}},   // a CR inside the line is text
      {"\r\n\n", {"", ""}},
      {long300 + "\r\nz\n", {long300.substr(0, 255), "z"}},
      {long255 + "\r\n", {long255}},
      {long255 + "\r", {long255}},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    std::FILE* f = ::fmemopen(text.data(), text.size(), "rb");
    if (text.empty()) f = std::tmpfile();  // fmemopen refuses an empty buffer
    ASSERT_NE(f, nullptr);
    std::vector<std::string> lines;
    std::string line;
    while (ReadTextLine(f, line)) lines.push_back(line);
    std::fclose(f);
    EXPECT_EQ(lines, c.lines) << c.text.substr(0, 20);
  }
}

TEST(DosFsFiles, RegularFilesOnly) {
  TempDir t;
  std::ofstream(t / "file") << "x";
  stdfs::create_directory(t / "dir");
  std::time_t when = 0;
  EXPECT_TRUE(IsRegularFile(t / "file", &when));
  EXPECT_NE(when, 0);
  EXPECT_FALSE(IsRegularFile(t / "dir"));
  EXPECT_FALSE(IsRegularFile(t / "none"));
  EXPECT_FALSE(IsRegularFile("/dev/null"));
}

TEST(DosFsStamps, PackAndUnpackLocalTime) {
  std::tm tm{};
  tm.tm_year = 93;  // 1993-03-14 15:26:39 local
  tm.tm_mon = 2;
  tm.tm_mday = 14;
  tm.tm_hour = 15;
  tm.tm_min = 26;
  tm.tm_sec = 39;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  DosStamp s = ToDosStamp(t);
  EXPECT_EQ(s.Date, (13 << 9) | (3 << 5) | 14);
  EXPECT_EQ(s.Time, (15 << 11) | (26 << 5) | 19);
  EXPECT_EQ(FromDosStamp(s), t - 1);  // two-second resolution

  // Before 1980 nothing can be said: the first DOS day.
  DosStamp early = ToDosStamp(0);
  EXPECT_EQ(early.Date, (0 << 9) | (1 << 5) | 1);
  EXPECT_EQ(early.Time, 0);

  // Round trip of an even second.
  std::time_t now = std::time(nullptr) & ~static_cast<std::time_t>(1);
  EXPECT_EQ(FromDosStamp(ToDosStamp(now)), now);
}

}  // namespace
}  // namespace leaf::fs
