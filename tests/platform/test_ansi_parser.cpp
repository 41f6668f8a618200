// The sequence parser on its own: what its users do not show, the class of
// every byte (so that a sequence can be passed on or dropped byte for
// byte), the private marker, and the quoted or music string with its cap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/ansi_parser.h"

namespace leaf {
namespace {

using Event = AnsiParser::Event;

// One letter a byte: t text, p part of a sequence, s its final, m the end
// of music.
std::string Classes(AnsiParser& parser, const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    switch (parser.Feed(c)) {
      case Event::kText: out += 't'; break;
      case Event::kPart: out += 'p'; break;
      case Event::kSequenceEnd: out += 's'; break;
      case Event::kMusic: out += 'm'; break;
    }
  }
  return out;
}

struct ParserCase {
  const char* what;
  std::string bytes;
  std::string classes;
  // Of the last sequence.
  std::vector<int> params;  // 1 to Count()
  uint8_t marker;
  std::string string;
};

// n bytes of a sequence, then its final.
std::string Parts(int n, char end = 's') { return std::string(static_cast<size_t>(n), 'p') + end; }

const ParserCase kCases[] = {
    {"text", "ab\r\n", "tttt", {0}, 0, ""},
    {"a move", "\x1b[12;5H", Parts(6), {12, 5}, 0, ""},
    {"no parameter", "\x1b[m", Parts(2), {0}, 0, ""},
    {"empty parameters count", "\x1b[;;m", Parts(4), {0, 0, 0}, 0, ""},
    {"ESC and a character: the character is text", "\x1b" "c", "pt", {0}, 0, ""},
    {"ESC drops a sequence begun", "\x1b[3\x1b[7m", Parts(6), {7}, 0, ""},
    {"a private marker", "\x1b[?25l", Parts(5), {25}, '?', ""},
    {"a mode marker", "\x1b[=1h", Parts(4), {1}, '=', ""},
    {"a marker after a parameter is the final", "\x1b[5=", Parts(3), {5}, 0, ""},
    {"quoted strings keep their marks", "\x1b[0;\"dir\";'x'p", Parts(13), {0, 0, 0}, 0,
     "\"dir\"'x'"},
    {"a quote holds finals", "\x1b[\"m;H\"Z", Parts(7), {0}, 0, "\"m;H\""},
    {"an ESC in a quote starts again", "\x1b[\"a\x1b[5m", Parts(7), {5}, 0, ""},
    {"music to Ctrl-C", "\x1b[MT120 C\x03z", Parts(9, 'm') + "t", {0}, 0, "T120 C"},
    {"M after a parameter is a final", "\x1b[2M", Parts(3), {2}, 0, ""},
    {"a control is a final", "\x1b[1\r", Parts(3), {1}, 0, ""},
    {"parameters beyond ten share the last", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12m", Parts(28),
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 12}, 0, ""},
    {"a number wraps at 16 bits", "\x1b[65537m", Parts(7), {1}, 0, ""},
};

TEST(AnsiParser, ClassesEveryByteAndKeepsTheLastSequence) {
  for (const ParserCase& c : kCases) {
    AnsiParser parser;
    EXPECT_EQ(Classes(parser, c.bytes), c.classes) << c.what;
    ASSERT_EQ(parser.Count(), static_cast<int>(c.params.size())) << c.what;
    for (size_t i = 0; i < c.params.size(); ++i)
      EXPECT_EQ(parser.Param(static_cast<int>(i) + 1), c.params[i]) << c.what << " " << i + 1;
    EXPECT_EQ(parser.Marker(), c.marker) << c.what;
    EXPECT_EQ(parser.String(), c.string) << c.what;
  }
}

TEST(AnsiParser, TheStringStopsAtItsCapAndStartsAfreshWithTheNextSequence) {
  AnsiParser parser;
  Classes(parser, "\x1b[M" + std::string(300, 'C') + "\x03");
  EXPECT_EQ(parser.String(), std::string(AnsiParser::kStringMax, 'C'));
  Classes(parser, "\x1b[m");
  EXPECT_EQ(parser.String(), "");
}

TEST(AnsiParser, SequenceBytesPassedOnRebuildTheSequences) {
  // What a user that forwards sequences sends: every byte but text, in
  // order, which is the input without its text.
  const std::string in = "a\x1b[1;33mb\x1b[MT1\x03" "c\x1b[?7h\x1b" "d\x1b[\"q\"p";
  AnsiParser parser;
  std::string text, rest;
  for (unsigned char c : in)
    (parser.Feed(c) == Event::kText ? text : rest).push_back(static_cast<char>(c));
  EXPECT_EQ(text, "abcd");
  EXPECT_EQ(rest, "\x1b[1;33m\x1b[MT1\x03\x1b[?7h\x1b\x1b[\"q\"p");
}

}  // namespace
}  // namespace leaf
