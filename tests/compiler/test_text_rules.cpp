// The compiler's text rules: proper case, numbers, levels, file names and
// the overwrite question.
#include <gtest/gtest.h>

#include "../shared/fake_console.h"
#include "compiler/compiler.h"

namespace leaf {
namespace {

TEST(ProperCase, Table) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"the daily byte", "The Daily Byte"},
      {"THE DAILY BYTE", "The Daily Byte"},
      {"\"the daily byte\"", "\"The Daily Byte\""},  // a quote does not stop the capital
      {"3rd issue", "3Rd Issue"},
      {"march  1993", "March  1993"},
      {"o'neil mcdonald", "O'neil Mcdonald"},
      {"a-b c.d", "A-b C.d"},
      {"  lead blanks", "  Lead Blanks"},
      {"x\ty", "X\ty"},  // only the blank starts a word
      {"", ""},
      {"123", "123"},
      {"\x84\x81" "ber alles", "\x84\x81" "Ber Alles"},  // letters outside A to Z stay
  };
  for (auto& c : cases) EXPECT_EQ(ProperCase(c.in), c.out) << c.in;
}

TEST(ParseInteger16, Table) {
  struct {
    const char* in;
    int16_t out;
  } cases[] = {{"1", 1},        {"007", 7},      {"-3", -3},     {"+4", 4},     {"32767", 32767},
               {"-32768", -32768}, {"32768", 0}, {"-32769", 0}, {"99999999999", 0},
               {"7x", 0},       {"", 0},         {"-", 0},       {"1 2", 0},    {" 1", 0},
               {"x", 0},        {"1.5", 0}};
  for (auto& c : cases) EXPECT_EQ(ParseInteger16(c.in), c.out) << c.in;
}

TEST(LevelIncrement, Rules) {
  // level, previous, previous was a heading, allowed
  struct {
    int16_t level, previous;
    bool heading, allowed;
  } cases[] = {
      {1, 0, false, true},  {0, 0, false, true},   {-5, 0, false, true}, {2, 0, false, false},
      {2, 1, true, true},   {2, 1, false, true},   {3, 1, true, false},  {1, 1, true, false},
      {1, 1, false, true},  {1, 3, false, true},   {1, 3, true, true},   {32767, 32766, false, true},
      {-32768, 32767, false, true},
  };
  for (auto& c : cases)
    EXPECT_EQ(LevelIncrementAllowed(c.level, c.previous, c.heading), c.allowed)
        << c.level << " after " << c.previous << (c.heading ? " heading" : "");
}

TEST(LevelIncrement, AcceptedAndRefusedSequences) {
  // 1H, 2, 2H, 3, 1: accepted.
  struct Line {
    int16_t level;
    bool heading;
  };
  std::vector<Line> good = {{1, true}, {2, false}, {2, true}, {3, false}, {1, false}};
  int16_t prev = 0;
  bool prevHeading = false;
  for (auto& l : good) {
    EXPECT_TRUE(LevelIncrementAllowed(l.level, prev, prevHeading)) << l.level;
    prev = l.level;
    prevHeading = l.heading;
  }
}

TEST(MagazineFileName, PaddedOrCutToThree) {
  struct {
    int32_t volume, issue;
    const char* name;
  } cases[] = {{1, 2, "v001i002.mag"},   {0, 0, "v000i000.mag"},     {1234, 5, "v123i005.mag"},
               {99, 100, "v099i100.mag"}, {-5, 1, "v0-5i001.mag"},    {-32768, 32767, "v-32i327.mag"}};
  for (auto& c : cases) {
    MagazineInfo m;
    m.Volume = c.volume;
    m.Issue = c.issue;
    EXPECT_EQ(MagazineFileName(m), c.name);
  }
}

TEST(PublicationFileName, BlanksRemovedCutToEight) {
  EXPECT_EQ(PublicationFileName("The Daily Byte"), "TheDaily.pub");
  EXPECT_EQ(PublicationFileName("Tech Talk"), "TechTalk.pub");
  EXPECT_EQ(PublicationFileName("News"), "News.pub");
  EXPECT_EQ(PublicationFileName("  A  B  "), "AB.pub");
  EXPECT_EQ(PublicationFileName(""), ".pub");
}

TEST(AskOverwrite, KeysAndEndOfInput) {
  struct {
    int key;  // -1: no key left
    bool goesOn;
    const char* answer;
  } cases[] = {{'y', true, "Yes."}, {'Y', true, "Yes."}, {'\r', true, "Yes."}, {'\n', true, "Yes."},
               {'x', true, "Yes."}, {'n', false, "No."}, {'N', false, "No."}, {-1, false, "No."}};
  for (auto& c : cases) {
    test::FakeConsole con;
    if (c.key >= 0) con.keys.push_back(c.key);
    EXPECT_EQ(AskOverwrite(con, "v001i001.mag"), c.goesOn) << c.key;
    EXPECT_EQ(con.out, std::string("v001i001.mag already exists, overwrite ([Y]es,No) ? ") + c.answer + "\r\n");
    EXPECT_EQ(con.keysRead, 1);
  }
}

struct QuotedCase {
  const char* line;
  const char* quoted;
  const char* rest;
};

void PrintTo(const QuotedCase& c, std::ostream* os) { *os << test::Printable(c.line); }

class QuotedText : public ::testing::TestWithParam<QuotedCase> {};

TEST_P(QuotedText, TakesTheFrontText) {
  std::string line = GetParam().line;
  auto got = TakeQuotedTextChecked(line);
  if (!GetParam().quoted) {
    EXPECT_FALSE(got);
    EXPECT_EQ(line, GetParam().line);
    return;
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, GetParam().quoted);
  EXPECT_EQ(line, GetParam().rest);
  std::string again = GetParam().line;
  EXPECT_EQ(TakeQuotedText(again), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuotedText,
    ::testing::Values(QuotedCase{"\"The Editor Speaks\" edit.txt", "\"The Editor Speaks\"", "edit.txt"},
                      QuotedCase{"\"\" x", "\"\"", "x"}, QuotedCase{"\"\"", "\"\"", ""},
                      QuotedCase{"\"End\"", "\"End\"", ""},
                      // The separator after the closing quote goes, whatever it is.
                      QuotedCase{"\"A\"xb", "\"A\"", "b"},
                      // The first character is taken for the opening quote.
                      QuotedCase{"xAB\" c", "\"AB\"", "c"},
                      QuotedCase{"\"open", nullptr, nullptr}, QuotedCase{"", nullptr, nullptr},
                      QuotedCase{"\"", nullptr, nullptr}));

TEST(QuotedTextUnchecked, MissingClosingQuoteTakesTheRest) {
  std::string line = "\"no end here";
  EXPECT_EQ(TakeQuotedText(line), "\"no end here\"");
  EXPECT_EQ(line, "");
  line = "";
  EXPECT_EQ(TakeQuotedText(line), "\"\"");
}

TEST(StripQuotes, DropsFirstAndAFinalQuote) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"\"Title\"", "Title"}, {"\"\"", ""}, {"Title", "itle"}, {"\"Open", "Open"}, {"", ""}, {"\"", ""}};
  for (auto& c : cases) {
    std::string s = c.in;
    StripQuotes(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

}  // namespace
}  // namespace leaf
