// The archive service on real files: adding, listing, extracting, member
// order and replacement, callbacks, and a table of damaged archives.
#include <climits>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/archive/archive.h"
#include "platform/archive/lh1_encoder.h"
#include "platform/archive/lzh_header.h"
#include "platform/fs/dosfs.h"

namespace leaf {
namespace {

namespace stdfs = std::filesystem;
namespace st = status;
using Bytes = std::vector<uint8_t>;

class Dir {
 public:
  Dir() {
    char tmpl[] = "/tmp/leaf_archive_XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~Dir() {
    std::error_code ec;
    stdfs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const Bytes& b) {
  stdfs::create_directories(stdfs::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
}
void WriteFile(const std::string& path, const std::string& s) { WriteFile(path, Bytes(s.begin(), s.end())); }

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

Bytes Text(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += "Line " + std::to_string(i % 97) + " of the story, told again.\r\n";
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

Bytes Random(size_t n) {
  std::mt19937 rng(42);
  Bytes b(n);
  for (auto& c : b) c = static_cast<uint8_t>(rng());
  return b;
}

FileMaskList Masks(std::initializer_list<const char*> ms) {
  FileMaskList l;
  for (auto m : ms) l.Add(m);
  return l;
}

// Builds an archive by hand: members given as (header fields, data).
struct RawMember {
  std::string name;
  std::string method = "-lh0-";
  Bytes data;
};

Bytes RawArchive(const std::vector<RawMember>& members) {
  Bytes out;
  for (const auto& m : members) {
    lzh::Header h;
    h.Method = m.method;
    h.Name = m.name;
    h.PackedSize = h.OriginalSize = static_cast<uint32_t>(m.data.size());
    h.Crc = Crc16Arc(m.data.data(), m.data.size());
    h.DosDate = (13 << 9) | (3 << 5) | 14;
    h.DosTime = (12 << 11);
    Bytes hb = lzh::BuildHeader(h);
    out.insert(out.end(), hb.begin(), hb.end());
    out.insert(out.end(), m.data.begin(), m.data.end());
  }
  out.push_back(0);
  return out;
}

std::vector<std::string> Names(ArchiveService& a) {
  std::vector<std::string> r;
  for (const auto& m : a.List()) r.push_back(m.Name);
  return r;
}

class ArchiveServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(src / "story.txt", Text(20000));
    WriteFile(src / "noise.bin", Random(5000));
    WriteFile(src / "empty.dat", Bytes{});
    WriteFile(src / ".hidden", std::string("hidden file"));
    WriteFile(src / "B.TXT", std::string("upper case name"));
    WriteFile(src / "a-b.txt", std::string("dash"));
    WriteFile(src / "a.txt", std::string("short name"));
    stdfs::create_directory(src / "subdir");
  }

  void Build(const std::string& archive, const FileMaskList& masks) {
    a.Create(archive);
    ASSERT_EQ(a.Status(), 0);
    a.AddFiles(masks);
    ASSERT_EQ(a.Status(), 0);
  }

  Dir src, out, arc;
  ArchiveService a;
};

TEST_F(ArchiveServiceTest, AddsListsAndExtractsEveryFileOfADirectory) {
  std::vector<std::string> names;
  std::vector<std::pair<int32_t, int32_t>> progress;
  a.SetNameCallback([&](const std::string& n) { names.push_back(n); });
  a.SetProgressCallback([&](int32_t d, int32_t t) {
    progress.push_back({d, t});
    return true;
  });
  Build(arc / "v001i002.mag", Masks({(src.path() + "/").c_str()}));
  EXPECT_EQ(names, std::vector<std::string>{arc / "v001i002.mag"});
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().first, progress.back().second);

  a.Open(arc / "v001i002.mag");
  ASSERT_EQ(a.Status(), 0);
  // Sorted by name, then extension, without regard to case; hidden files
  // included, directories left out.
  EXPECT_EQ(Names(a), (std::vector<std::string>{".hidden", "a.txt", "a-b.txt", "B.TXT", "empty.dat", "noise.bin",
                                                "story.txt"}));
  for (const auto& m : a.List()) {
    if (m.Name == "story.txt") {
      EXPECT_EQ(m.Method, "-lh1-");
    }
    if (m.Name == "noise.bin" || m.Name == "empty.dat") {
      EXPECT_EQ(m.Method, "-lh0-");
    }
  }

  names.clear();
  a.Extract(Masks({"*.*"}), out.path());
  ASSERT_EQ(a.Status(), 0);
  EXPECT_EQ(names, std::vector<std::string>{arc / "v001i002.mag"});
  for (const char* f : {"story.txt", "noise.bin", "empty.dat", ".hidden", "B.TXT", "a.txt", "a-b.txt"})
    EXPECT_EQ(ReadFile(out / f), ReadFile(src / f)) << f;
  // Dated from the header: the source's time to two seconds.
  struct stat s1, s2;
  ASSERT_EQ(::stat((src / "story.txt").c_str(), &s1), 0);
  ASSERT_EQ(::stat((out / "story.txt").c_str(), &s2), 0);
  EXPECT_LE(std::abs(static_cast<long>(s1.st_mtime - s2.st_mtime)), 2);
  a.Close();
}

TEST_F(ArchiveServiceTest, ExtractsOnlyWhatTheMasksName) {
  Build(arc / "m.mag", Masks({(src / "*.*").c_str()}));
  a.Open(arc / "m.mag");
  a.Extract(Masks({"STORY.TXT"}), out.path());
  EXPECT_EQ(a.Status(), 0);
  EXPECT_TRUE(Exists(out / "story.txt"));
  EXPECT_FALSE(Exists(out / "a.txt"));
  a.Extract(Masks({"*.dat", "?.txt"}), out.path());
  EXPECT_EQ(a.Status(), 0);
  EXPECT_TRUE(Exists(out / "empty.dat"));
  EXPECT_TRUE(Exists(out / "a.txt"));
  EXPECT_FALSE(Exists(out / "a-b.txt"));
  a.Extract(Masks({"maginfo.dat"}), out.path());
  EXPECT_EQ(a.Status(), st::kArchiveNoMatchingFiles);
}

TEST_F(ArchiveServiceTest, CreateAddsTheDefaultExtensionAndRefusesAnExistingFile) {
  a.Create(arc / "MAGAZINE");
  EXPECT_EQ(a.Status(), 0);
  a.AddFiles(Masks({(src / "a.txt").c_str()}));
  EXPECT_EQ(a.Status(), 0);
  EXPECT_TRUE(Exists(arc / "MAGAZINE.LZH"));

  a.Create(arc / "magazine.lzh");  // the same DOS name
  EXPECT_EQ(a.Status(), st::kCannotCreate);
  // The refusal sticks to the add that follows, which changes nothing.
  Bytes before = ReadFile(arc / "MAGAZINE.LZH");
  a.AddFiles(Masks({(src / "story.txt").c_str()}));
  EXPECT_EQ(a.Status(), st::kCannotCreate);
  EXPECT_EQ(ReadFile(arc / "MAGAZINE.LZH"), before);

  a.Create(arc / "missing/dir.lzh");
  EXPECT_EQ(a.Status(), 3);
}

// Whether coding the whole of `data` makes it smaller: the choice that a
// member's method must follow.
bool FullTryPacks(const Bytes& data) {
  uint64_t packed = 0;
  lh1::Encoder e([&](const uint8_t*, size_t n) { packed += n; return true; });
  e.Write(data.data(), data.size());
  e.Finish();
  return !data.empty() && packed < data.size();
}

// A member that does not shrink in its first 32 KB is stored without
// coding the rest; the choice is a full try's for every kind of member
// here but one that packs only past its first 32 KB (the sysop's guide
// says so).
TEST_F(ArchiveServiceTest, StoredOrPackedAsAFullTryChooses) {
  Bytes packedAlready;
  {
    Bytes mixed = Random(40000);
    Bytes text = Text(300000);
    mixed.insert(mixed.end(), text.begin(), text.end());
    WriteFile(src / "inner/mixed.bin", mixed);
    Build(arc / "inner.lzh", Masks({(src / "inner/mixed.bin").c_str()}));
    packedAlready = ReadFile(arc / "inner.lzh");
  }
  Bytes textThenRandom = Text(20000);
  Bytes noise = Random(100000);
  textThenRandom.insert(textThenRandom.end(), noise.begin(), noise.end());
  Bytes randomThenText = Random(60000);
  Bytes text = Text(200000);
  randomThenText.insert(randomThenText.end(), text.begin(), text.end());
  struct Case {
    const char* name;
    Bytes data;
    bool differs;  // from a full try
  } cases[] = {
      {"text.txt", Text(100000), false},           {"small.bin", Random(5000), false},
      {"noise.bin", Random(100000), false},        {"inner.mag", packedAlready, false},
      {"tail.bin", textThenRandom, false},         {"late.bin", randomThenText, true},
      {"empty.txt", Bytes{}, false},
  };
  for (const auto& c : cases) WriteFile(src / ("kinds/" + std::string(c.name)), c.data);
  Build(arc / "kinds.lzh", Masks({(src / "kinds/").c_str()}));
  a.Open(arc / "kinds.lzh");
  std::map<std::string, std::string> method;
  for (const auto& m : a.List()) method[m.Name] = m.Method;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool fullTry = FullTryPacks(c.data);
    EXPECT_EQ(method[c.name], (fullTry != c.differs) ? "-lh1-" : "-lh0-");
  }
  a.Extract(Masks({"*.*"}), out.path());
  ASSERT_EQ(a.Status(), 0);
  for (const auto& c : cases) EXPECT_TRUE(ReadFile(out / c.name) == c.data) << c.name;
}

TEST_F(ArchiveServiceTest, AMaskThatFindsNothingChangesNothing) {
  a.Create(arc / "x.mag");
  a.AddFiles(Masks({(src / "*.none").c_str()}));
  EXPECT_EQ(a.Status(), st::kFileNotFound);
  EXPECT_FALSE(Exists(arc / "x.mag"));
  EXPECT_FALSE(Exists(arc / "x.)2("));
}

TEST_F(ArchiveServiceTest, AddingReplacesSameNamesAndKeepsTheRest) {
  Build(arc / "p.pub", Masks({(src / "*.txt").c_str()}));
  WriteFile(src / "new/A.TXT", std::string("a newer a.txt"));
  WriteFile(src / "new/v001i002.MIN", std::string("info"));
  a.Open(arc / "p.pub");
  ASSERT_EQ(a.Status(), 0);
  a.AddFiles(Masks({(src / "new/*.*").c_str()}));
  ASSERT_EQ(a.Status(), 0);
  EXPECT_FALSE(Exists(arc / "p.)1("));
  EXPECT_FALSE(Exists(arc / "p.)2("));
  a.Open(arc / "p.pub");
  EXPECT_EQ(Names(a), (std::vector<std::string>{"A.TXT", "a-b.txt", "B.TXT", "story.txt", "v001i002.MIN"}));
  a.Extract(Masks({"a.txt"}), out.path());
  EXPECT_EQ(ReadFile(out / "A.TXT"), ReadFile(src / "new/A.TXT"));
  a.Extract(Masks({"story.txt"}), out.path());
  EXPECT_EQ(ReadFile(out / "story.txt"), ReadFile(src / "story.txt"));
}

TEST_F(ArchiveServiceTest, ACancelledAddPutsTheOldArchiveBack) {
  Build(arc / "keep.mag", Masks({(src / "a.txt").c_str()}));
  Bytes before = ReadFile(arc / "keep.mag");
  a.SetProgressCallback([](int32_t done, int32_t) { return done < 4096; });
  a.Open(arc / "keep.mag");
  a.AddFiles(Masks({(src / "story.txt").c_str()}));
  EXPECT_EQ(a.Status(), st::kUserAborted);
  EXPECT_EQ(ReadFile(arc / "keep.mag"), before);
  EXPECT_FALSE(Exists(arc / "keep.)1("));
  EXPECT_FALSE(Exists(arc / "keep.)2("));
}

// A replaced archive holds the new files alone, and the old one keeps its
// name, byte for byte, until the new one is whole.
TEST_F(ArchiveServiceTest, CreateReplacingKeepsTheOldArchiveUntilTheNewOneIsWhole) {
  Build(arc / "v001i001.mag", Masks({(src / "*.txt").c_str()}));
  const Bytes before = ReadFile(arc / "v001i001.mag");
  bool oldSeenMidway = false;
  a.SetProgressCallback([&](int32_t, int32_t) {
    if (ReadFile(arc / "v001i001.mag") == before && Exists(arc / "v001i001.)2(")) oldSeenMidway = true;
    return true;
  });
  a.CreateReplacing(arc / "v001i001.mag");
  ASSERT_EQ(a.Status(), 0);
  a.AddFiles(Masks({(src / "noise.bin").c_str()}));
  ASSERT_EQ(a.Status(), 0);
  EXPECT_TRUE(oldSeenMidway);
  EXPECT_FALSE(Exists(arc / "v001i001.)2("));
  a.Open(arc / "v001i001.mag");
  EXPECT_EQ(Names(a), std::vector<std::string>{"noise.bin"});

  // A failed replacement (here cancelled) leaves the old one as it was.
  const Bytes second = ReadFile(arc / "v001i001.mag");
  a.SetProgressCallback([](int32_t done, int32_t) { return done < 4096; });
  a.CreateReplacing(arc / "v001i001.mag");
  a.AddFiles(Masks({(src / "story.txt").c_str()}));
  EXPECT_EQ(a.Status(), st::kUserAborted);
  EXPECT_EQ(ReadFile(arc / "v001i001.mag"), second);
  EXPECT_FALSE(Exists(arc / "v001i001.)2("));
}

// Links planted in the output directory under the members' names (soft
// and hard) are replaced by the members; what they lead to is untouched.
TEST_F(ArchiveServiceTest, ExtractionNeverWritesThroughALink) {
  Build(arc / "m.mag", Masks({(src / "a.txt").c_str(), (src / "B.TXT").c_str()}));
  WriteFile(arc / "precious", std::string("the sysop's file"));
  WriteFile(arc / "other", std::string("another file"));
  ASSERT_EQ(::symlink((arc / "precious").c_str(), (out / "a.txt").c_str()), 0);
  ASSERT_EQ(::link((arc / "other").c_str(), (out / "b.txt").c_str()), 0);
  a.Open(arc / "m.mag");
  a.Extract(Masks({"*.*"}), out.path());
  ASSERT_EQ(a.Status(), 0);
  const std::string precious = "the sysop's file", other = "another file";
  EXPECT_EQ(ReadFile(arc / "precious"), Bytes(precious.begin(), precious.end()));
  EXPECT_EQ(ReadFile(arc / "other"), Bytes(other.begin(), other.end()));
  EXPECT_EQ(ReadFile(out / "a.txt"), ReadFile(src / "a.txt"));
  EXPECT_EQ(ReadFile(out / "b.txt"), ReadFile(src / "B.TXT"));
  struct stat st;
  ASSERT_EQ(::lstat((out / "a.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(ArchiveServiceTest, ACancelledExtractLeavesNoPartFile) {
  Build(arc / "c.mag", Masks({(src / "story.txt").c_str()}));
  a.SetProgressCallback([](int32_t done, int32_t) { return done == 0; });
  a.Open(arc / "c.mag");
  a.Extract(Masks({"*.*"}), out.path());
  EXPECT_EQ(a.Status(), st::kUserAborted);
  EXPECT_FALSE(Exists(out / "story.txt"));
}

TEST_F(ArchiveServiceTest, TheArchiveIsNeverAddedToItself) {
  WriteFile(arc / "x.txt", std::string("x"));
  a.Create(arc / "self.lzh");
  a.AddFiles(Masks({(arc.path() + "/").c_str()}));
  ASSERT_EQ(a.Status(), 0);
  a.Open(arc / "self.lzh");
  a.AddFiles(Masks({(arc / "*.*").c_str()}));
  ASSERT_EQ(a.Status(), 0);
  a.Open(arc / "self.lzh");
  EXPECT_EQ(Names(a), std::vector<std::string>{"x.txt"});
}

TEST_F(ArchiveServiceTest, OpenLooksForTheFirstHeaderInTheFirst2048Bytes) {
  Bytes archive = RawArchive({{"a.txt", "-lh0-", {'h', 'i'}}});
  for (size_t junk : {100u, 2040u, 2100u}) {
    Bytes b(junk, 'J');
    b.insert(b.end(), archive.begin(), archive.end());
    WriteFile(arc / "j.lzh", b);
    a.Open(arc / "j.lzh");
    EXPECT_EQ(a.Status(), junk < 2046 ? 0 : st::kNotLzh) << junk;
    a.Close();
  }
}

TEST_F(ArchiveServiceTest, ExistingFilesAreOverwrittenUnderTheirDosName) {
  Build(arc / "o.mag", Masks({(src / "B.TXT").c_str()}));
  WriteFile(out / "b.txt", std::string("stale"));
  a.Open(arc / "o.mag");
  a.Extract(Masks({"*.*"}), out.path());
  EXPECT_EQ(a.Status(), 0);
  EXPECT_EQ(ReadFile(out / "b.txt"), ReadFile(src / "B.TXT"));
  EXPECT_FALSE(Exists(out / "B.TXT"));
}

TEST_F(ArchiveServiceTest, ASymlinkInTheOutputDirectoryIsReplacedNotFollowed) {
  Build(arc / "s.mag", Masks({(src / "a.txt").c_str()}));
  WriteFile(arc / "victim", std::string("untouched"));
  ASSERT_EQ(::symlink((arc / "victim").c_str(), (out / "a.txt").c_str()), 0);
  a.Open(arc / "s.mag");
  a.Extract(Masks({"*.*"}), out.path());
  EXPECT_EQ(a.Status(), 0);
  EXPECT_EQ(ReadFile(arc / "victim"), Bytes({'u', 'n', 't', 'o', 'u', 'c', 'h', 'e', 'd'}));
  EXPECT_EQ(ReadFile(out / "a.txt"), ReadFile(src / "a.txt"));
}

TEST_F(ArchiveServiceTest, OperationsWithoutAnArchiveReportFileNotOpen) {
  a.Extract(Masks({"*.*"}), out.path());
  EXPECT_EQ(a.Status(), 103);
  a.AddFiles(Masks({"*.*"}));
  EXPECT_EQ(a.Status(), 103);
  a.Open(arc / "nothing.mag");
  EXPECT_EQ(a.Status(), 2);
  a.Open(arc / "nodir/nothing.mag");
  EXPECT_EQ(a.Status(), 3);
}

// Damaged archives: each gives its status, and no file that failed stays.
TEST_F(ArchiveServiceTest, DamagedArchivesGiveTheirStatus) {
  Build(arc / "good.mag", Masks({(src / "story.txt").c_str()}));
  const Bytes good = ReadFile(arc / "good.mag");
  const size_t headerSize = good[0] + 2u;
  const size_t methodDigit = 2 + 3;

  auto fixChecksum = [](Bytes& b) {
    uint8_t sum = 0;
    for (size_t i = 2; i < b[0] + 2u; ++i) sum = static_cast<uint8_t>(sum + b[i]);
    b[1] = sum;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    uint16_t openStatus;
    uint16_t extractStatus;
    const char* file;  // name that must exist afterwards, or nullptr
  };
  std::vector<Case> cases;
  {
    Bytes b = good;
    b[headerSize + 500] ^= 0x55;
    cases.push_back({"flipped byte in the data", b, 0, st::kArchiveBadCrc, nullptr});
  }
  {
    Bytes b = good;
    b[headerSize - 5] ^= 0x01;  // in the name, checksum now wrong
    cases.push_back({"flipped byte in the header", b, st::kBadFormat, 0, nullptr});
  }
  cases.push_back({"truncated", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)), st::kBadFormat,
                   0, nullptr});
  cases.push_back({"cut inside the header", Bytes(good.begin(), good.begin() + 12), st::kBadFormat, 0, nullptr});
  cases.push_back({"zero length", {}, st::kNotLzh, 0, nullptr});
  cases.push_back({"not an archive", Text(3000), st::kNotLzh, 0, nullptr});
  {
    Bytes b = good;
    b[methodDigit] = '5';
    fixChecksum(b);
    cases.push_back({"method -lh5-", b, 0, st::kUnknownMethod, nullptr});
  }
  {
    Bytes b = good;
    b[methodDigit - 1] = 'z';
    b[methodDigit] = 's';
    fixChecksum(b);
    cases.push_back({"method -lzs-", b, 0, st::kUnknownMethod, nullptr});
  }
  {
    Bytes b = good;
    b[2] = 'x';  // method field no longer "-l??-"
    fixChecksum(b);
    cases.push_back({"method field broken", b, st::kNotLzh, 0, nullptr});
  }
  {
    Bytes b = RawArchive({{"x.txt", "-lh0-", {'a', 'b', 'c'}}});
    b[2 + 9] = 4;  // original size 4 with 3 stored bytes
    fixChecksum(b);
    cases.push_back({"stored sizes disagree", b, 0, st::kBadFormat, nullptr});
  }
  {
    Bytes b = good;
    b[2 + 9 + 3] = 0x7f;  // original size far beyond what the bits can hold
    fixChecksum(b);
    cases.push_back({"impossible original size", b, 0, st::kBadFormat, nullptr});
  }
  cases.push_back({"member ../x", RawArchive({{"../x", "-lh0-", {'1'}}}), 0, 0, "x"});
  cases.push_back({"member /etc/x", RawArchive({{"/etc/x", "-lh0-", {'2'}}}), 0, 0, "x"});
  cases.push_back({"member C:x", RawArchive({{"C:x", "-lh0-", {'3'}}}), 0, 0, "x"});
  cases.push_back({"member dir\\sub\\x", RawArchive({{"dir\\sub\\x", "-lh0-", {'4'}}}), 0, 0, "x"});
  cases.push_back({"member ..", RawArchive({{"..", "-lh0-", {'5'}}}), 0, st::kBadFormat, nullptr});
  cases.push_back({"member empty", RawArchive({{"", "-lh0-", {'6'}}}), 0, st::kBadFormat, nullptr});
  cases.push_back({"member a\\..", RawArchive({{"a\\..", "-lh0-", {'7'}}}), 0, st::kBadFormat, nullptr});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stdfs::remove_all(out.path());
    stdfs::create_directory(out.path());
    WriteFile(arc / "bad.mag", c.bytes);
    a.Open(arc / "bad.mag");
    EXPECT_EQ(a.Status(), c.openStatus);
    if (a.Status() == 0) {
      a.Extract(Masks({"*.*"}), out.path());
      EXPECT_EQ(a.Status(), c.extractStatus);
      a.Close();
    }
    std::vector<std::string> left;
    for (auto& e : stdfs::directory_iterator(out.path())) left.push_back(e.path().filename());
    if (c.file) {
      EXPECT_EQ(left, std::vector<std::string>{c.file});
    } else {
      EXPECT_TRUE(left.empty()) << left.size();
    }
    // Nothing lands outside the output directory.
    EXPECT_FALSE(Exists(arc / "x"));
  }
}

TEST_F(ArchiveServiceTest, TheFirstFailureStopsTheRun) {
  Bytes b = RawArchive({{"one.txt", "-lh0-", {'1'}}, {"two.txt", "-lh0-", {'2'}}, {"three.txt", "-lh0-", {'3'}}});
  // Spoil the CRC of the second member.
  size_t second = b[0] + 2u + 1;
  b[second + b[second] + 2 - 2] ^= 0xff;
  uint8_t sum = 0;
  for (size_t i = second + 2; i < second + b[second] + 2u; ++i) sum = static_cast<uint8_t>(sum + b[i]);
  b[second + 1] = sum;
  WriteFile(arc / "three.mag", b);
  a.Open(arc / "three.mag");
  ASSERT_EQ(a.Status(), 0);
  a.Extract(Masks({"*.*"}), out.path());
  EXPECT_EQ(a.Status(), st::kArchiveBadCrc);
  EXPECT_TRUE(Exists(out / "one.txt"));
  EXPECT_FALSE(Exists(out / "two.txt"));
  EXPECT_FALSE(Exists(out / "three.txt"));
}

// Deep Linux temporary directories are longer than a DOS mask could be.
TEST(FileMaskListTest, TakesMasksUpToThePathLimit) {
  FileMaskList l;
  EXPECT_FALSE(l.Add(""));
  EXPECT_FALSE(l.Add(std::string(PATH_MAX, 'a')));
  EXPECT_TRUE(l.Add(std::string(79, 'a')));
  EXPECT_TRUE(l.Add("/srv/bbs/" + std::string(200, 'd') + "/*.*"));
  EXPECT_TRUE(l.Add("*.*"));
  EXPECT_EQ(l.Masks().size(), 3u);
}

}  // namespace
}  // namespace leaf
