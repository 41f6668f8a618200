// The sysop's log: outside text made safe for one UTF-8 line, the line's
// shape, appending from several writers, and failures that never stop the
// door.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "fake_console.h"
#include "scratch_dir.h"
#include "shared/session_log.h"

namespace leaf {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SessionLogText, KeepsUtf8ReadsOtherBytesAsCodePage437AndDropsControls) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Ann Example", "Ann Example"},
      {"J\xc3\xbcrgen", "J\xc3\xbcrgen"},              // UTF-8 stays
      {"J\x81rgen", "J\xc3\xbcrgen"},                  // CP437 0x81 is u-umlaut
      {"\x1b[31mred\x07", "?[31mred?"},                // C0 controls
      {"a\x7f" "b", "a?b"},                            // DEL
      {"c1 \xc2\x9b" "x", "c1 ?x"},                    // C1 (CSI) in UTF-8
      {"tab\there", "tab?here"},
      {"\xe2\x94\x80", "\xe2\x94\x80"},                // a box-drawing line in UTF-8
      {"\xc4\xc4", "\xe2\x94\x80\xe2\x94\x80"},        // the same in CP437
      {"\xed\xa0\x80", "\xcf\x86\xc3\xa1\xc3\x87"},    // a surrogate is no UTF-8: CP437
  };
  for (const Case& c : cases) EXPECT_EQ(SessionLog::Text(c.in), c.out) << c.in;
  EXPECT_EQ(SessionLog::Quoted("x\ny"), "\"x?y\"");
  // A quote of the text's own cannot end the field early.
  EXPECT_EQ(SessionLog::Quoted("say \"hi\" \\o/"), R"("say \"hi\" \\o/")");
}

TEST(SessionLog, ANameCannotEndItsFieldEarly) {
  test::ScratchDir dir;
  test::FakeConsole console;
  const std::string path = dir.path() + "/door.log";
  {
    SessionLog log(console);
    ASSERT_TRUE(log.Open(path));
    log.SetCaller(4, "Evil: \"x\"");
    log.Event("start: local");
  }
  const std::string text = ReadAll(path);
  EXPECT_NE(text.find(R"( node 4 Evil\: \"x\": start: local)"), std::string::npos) << text;
}

TEST(SessionLog, APlantedLinkIsNotFollowed) {
  test::ScratchDir dir;
  test::FakeConsole console;
  const std::string target = dir.path() + "/precious";
  { std::ofstream(target) << "keep\n"; }
  const std::string path = dir.path() + "/door.log";
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  SessionLog log(console);
  EXPECT_FALSE(log.Open(path));
  log.SetCaller(1, "Mallory");
  log.Event("start: local");
  EXPECT_EQ(ReadAll(target), "keep\n");
  ASSERT_EQ(console.reports.size(), 1u);
  EXPECT_NE(console.reports[0].find("cannot be opened"), std::string::npos);
}

TEST(SessionLog, LinesCarryDateNodeAndNameAndAppend) {
  test::ScratchDir dir;
  test::FakeConsole console;
  const std::string path = dir.path() + "/door.log";
  {
    SessionLog a(console), b(console);
    ASSERT_TRUE(a.Open(path));
    ASSERT_TRUE(b.Open(path));
    a.SetCaller(1, "Ann");
    b.SetCaller(2, "Bo\x1b");
    a.Event("start: local");
    b.Event("read \"x\ry\"");
    a.End("quit");
    a.End("time");  // only the first end counts
  }
  std::string text = ReadAll(path);
  std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\d) ([^:]*): (.*))");
  std::istringstream lines(text);
  std::string l;
  std::vector<std::string> got;
  while (std::getline(lines, l)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    got.push_back(m[1].str() + "|" + m[2].str() + "|" + m[3].str());
  }
  EXPECT_EQ(got, (std::vector<std::string>{"1|Ann|start: local", "2|Bo?|read \"x?y\"", "1|Ann|end: quit"}));
  EXPECT_TRUE(console.reports.empty());
}

TEST(SessionLog, AFileThatCannotBeOpenedIsReportedOnceAndLogsNothing) {
  test::ScratchDir dir;
  test::FakeConsole console;
  SessionLog log(console);
  EXPECT_FALSE(log.Open(dir.path() + "/missing/dir/door.log"));
  log.Event("start: local");
  log.End("quit");
  ASSERT_EQ(console.reports.size(), 1u);
  EXPECT_NE(console.reports[0].find("cannot be opened"), std::string::npos);
}

TEST(SessionLog, AWriteThatFailsIsReportedOnce) {
  test::FakeConsole console;
  SessionLog log(console);
  // A full device: every write fails.
  ASSERT_TRUE(log.Open("/dev/full"));
  log.Event("one");
  log.Event("two");
  ASSERT_EQ(console.reports.size(), 1u);
  EXPECT_NE(console.reports[0].find("cannot be written"), std::string::npos);
}

}  // namespace
}  // namespace leaf
