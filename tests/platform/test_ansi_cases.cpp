// Runs the renderer case files of tests/platform/ansi_cases/: each case pushes
// bytes into a fresh LocalAnsiDevice and checks cells, cursor, attribute,
// keys and tones. Every case is also replayed one byte per write and as
// one whole write, which must give the same screen.
//
// Case file lines (blank lines and lines starting with # are skipped):
//   case NAME            starts a case
//   mode N               switch the screen to text mode N first (0-3)
//   cursor ROW COL       put the cursor there directly
//   attr 0xNN            set the screen attribute directly
//   prekeys N            N keys already wait in the keyboard
//   push TEXT            bytes to render (escapes: \e \r \n \t \a \b \f \\ \xNN \s for space)
//   fill CH              fill every cell with CH (attribute kept) and cursor home
//   expect cursor ROW COL
//   expect attr 0xNN
//   expect cell ROW COL CH 0xNN     (CH a character, or \xNN)
//   expect row ROW TEXT             row starts with TEXT, the rest blank
//   expect rowpart ROW COL TEXT     TEXT stands from COL on
//   expect blankrow ROW
//   expect keys TEXT                the keys waiting, in order (characters)
//   expect nokeys
//   expect tones N
//   expect columns N
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console/local_ansi_device.h"

namespace leaf {
namespace {

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out.push_back(s[i]);
      continue;
    }
    char e = s[++i];
    switch (e) {
      case 'e': out.push_back('\x1b'); break;
      case 'r': out.push_back('\r'); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 's': out.push_back(' '); break;
      case '\\': out.push_back('\\'); break;
      case 'x':
        out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
        i += 2;
        break;
      default: out.push_back('\\'); out.push_back(e);
    }
  }
  return out;
}

struct Step {
  std::string verb;   // first word
  std::vector<std::string> words;
  std::string rest;   // text after the directive's fixed words
  int line = 0;
};

struct Case {
  std::string file, name;
  std::vector<Step> steps;
};

std::vector<Case> LoadCases() {
  std::vector<Case> cases;
  std::filesystem::path dir = std::filesystem::path(LEAF_SOURCE_DIR) / "tests/platform/ansi_cases";
  std::vector<std::filesystem::path> files;
  for (auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".txt") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (auto& f : files) {
    std::ifstream in(f);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      ++n;
      if (line.empty() || line[0] == '#') continue;
      std::istringstream ws(line);
      Step st;
      st.line = n;
      ws >> st.verb;
      if (st.verb == "case") {
        Case c;
        c.file = f.filename().string();
        std::getline(ws >> std::ws, c.name);
        cases.push_back(c);
        continue;
      }
      if (cases.empty()) continue;
      // Directives that end in text take the rest of the line as it is.
      int fixed = -1;  // -1: the line is all words
      if (st.verb == "push" || st.verb == "fill") {
        fixed = 0;
      } else if (st.verb == "expect") {
        std::string what;
        ws >> what;
        st.words.push_back(what);
        if (what == "row") fixed = 1;
        else if (what == "rowpart") fixed = 2;
        else if (what == "keys") fixed = 0;
      }
      if (fixed < 0) {
        std::string w;
        while (ws >> w) st.words.push_back(w);
      } else {
        for (int i = 0; i < fixed; ++i) {
          std::string w;
          ws >> w;
          st.words.push_back(w);
        }
        std::string rest;
        std::getline(ws, rest);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        st.rest = Unescape(rest);
      }
      cases.back().steps.push_back(st);
    }
  }
  return cases;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.file << ": " << c.name; }

struct World {
  Screen screen;
  Keyboard keyboard;
  LocalAnsiDevice device{screen, keyboard};
};

int Num(const std::string& s) { return std::stoi(s, nullptr, 0); }

uint8_t CharOf(const std::string& s) {
  std::string u = Unescape(s);
  return u.empty() ? ' ' : static_cast<uint8_t>(u[0]);
}

std::string KeysOf(Keyboard kb) {
  std::string s;
  while (kb.Pressed()) s.push_back(static_cast<char>(kb.Take().Ch));
  return s;
}

// Runs the set-up steps; pushes as whole writes or one byte per write.
// With check, expectations are tested as they come.
void RunCase(const Case& c, World& w, bool bytewise, bool check) {
  for (const Step& st : c.steps) {
    SCOPED_TRACE(c.file + ":" + std::to_string(st.line) + " " + c.name);
    const auto& a = st.words;
    if (st.verb == "mode") {
      w.screen.SetTextMode(Num(a[0]));
    } else if (st.verb == "cursor") {
      w.screen.GotoXY(Num(a[1]), Num(a[0]));
    } else if (st.verb == "attr") {
      w.screen.SetAttribute(static_cast<uint8_t>(Num(a[0])));
    } else if (st.verb == "prekeys") {
      for (int i = 0; i < Num(a[0]); ++i) w.keyboard.Push({'k', 0});
    } else if (st.verb == "fill") {
      uint8_t ch = st.rest.empty() ? '.' : static_cast<uint8_t>(st.rest[0]);
      for (int r = 1; r <= w.screen.Rows(); ++r)
        for (int col = 1; col <= w.screen.Columns(); ++col) w.screen.Put(r, col, Cell{ch, w.screen.Attribute()});
      w.screen.GotoXY(1, 1);
    } else if (st.verb == "push") {
      if (bytewise)
        for (char ch : st.rest) w.device.Write(std::string_view(&ch, 1));
      else
        w.device.Write(st.rest);
    } else if (st.verb == "expect") {
      if (!check) continue;
      const std::string& what = a[0];
      if (what == "cursor") {
        EXPECT_EQ(w.screen.CursorRow(), Num(a[1])) << "cursor row";
        EXPECT_EQ(w.screen.CursorCol(), Num(a[2])) << "cursor column";
      } else if (what == "attr") {
        EXPECT_EQ(w.screen.Attribute(), Num(a[1])) << "attribute";
      } else if (what == "cell") {
        const Cell& cell = w.screen.At(Num(a[1]), Num(a[2]));
        EXPECT_EQ(cell.Ch, CharOf(a[3])) << "character at " << a[1] << "," << a[2];
        if (a.size() > 4) {
          EXPECT_EQ(cell.Attr, Num(a[4])) << "attribute at " << a[1] << "," << a[2];
        }
      } else if (what == "row") {
        std::string want = st.rest;
        want.resize(static_cast<size_t>(w.screen.Columns()), ' ');
        EXPECT_EQ(w.screen.RowText(Num(a[1])), want) << "row " << a[1];
      } else if (what == "rowpart") {
        std::string got = w.screen.RowText(Num(a[1])).substr(static_cast<size_t>(Num(a[2]) - 1), st.rest.size());
        EXPECT_EQ(got, st.rest) << "row " << a[1] << " from column " << a[2];
      } else if (what == "blankrow") {
        EXPECT_EQ(w.screen.RowText(Num(a[1])), std::string(static_cast<size_t>(w.screen.Columns()), ' '));
      } else if (what == "keys") {
        EXPECT_EQ(KeysOf(w.keyboard), st.rest) << "keys";
      } else if (what == "nokeys") {
        EXPECT_FALSE(w.keyboard.Pressed()) << "keys waiting";
      } else if (what == "tones") {
        EXPECT_EQ(w.screen.Changes().Tones.Sounded, Num(a[1])) << "tones";
      } else if (what == "columns") {
        EXPECT_EQ(w.screen.Columns(), Num(a[1])) << "columns";
      } else {
        ADD_FAILURE() << "unknown expectation " << what;
      }
    } else {
      ADD_FAILURE() << "unknown directive " << st.verb;
    }
  }
}

class AnsiCase : public ::testing::TestWithParam<Case> {};

TEST_P(AnsiCase, Renders) {
  World w;
  RunCase(GetParam(), w, false, true);
}

TEST_P(AnsiCase, SplitInputGivesTheSameScreen) {
  World whole, split;
  RunCase(GetParam(), whole, false, false);
  RunCase(GetParam(), split, true, false);
  for (int r = 1; r <= whole.screen.Rows(); ++r)
    for (int c = 1; c <= whole.screen.Columns(); ++c)
      ASSERT_EQ(whole.screen.At(r, c), split.screen.At(r, c)) << r << "," << c;
  EXPECT_EQ(whole.screen.CursorRow(), split.screen.CursorRow());
  EXPECT_EQ(whole.screen.CursorCol(), split.screen.CursorCol());
  EXPECT_EQ(whole.screen.Attribute(), split.screen.Attribute());
  EXPECT_EQ(KeysOf(whole.keyboard), KeysOf(split.keyboard));
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string s = info.param.file.substr(0, info.param.file.size() - 4) + "_" + info.param.name;
  for (char& ch : s)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Files, AnsiCase, ::testing::ValuesIn(LoadCases()), CaseName);

TEST(AnsiCaseFiles, ArePresent) { EXPECT_GE(LoadCases().size(), 40u); }

}  // namespace
}  // namespace leaf
