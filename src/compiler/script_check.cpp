// "ck": reads a script the way "cm" does and lists every line that cm would
// pass over, refuse, or read otherwise than the sysop probably meant. It
// writes nothing: no temporary directory is cleared, no file is copied.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "compiler/compiler.h"
#include "compiler/script_line.h"
#include "platform/console/ansi_parser.h"
#include "platform/console/sauce.h"
#include "platform/fs/dosfs.h"
#include "shared/decimal.h"

namespace leaf {

namespace {

constexpr size_t kMaxLineLength = 255;
constexpr size_t kScreenColumns = 80;

// Letters to change, insert, delete or swap to turn a into b.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::string_view NearestKeyword(std::string_view word) {
  std::string_view best = kScriptKeywords[0];
  size_t bestDistance = SIZE_MAX;
  for (std::string_view k : kScriptKeywords) {
    const size_t distance = EditDistance(word, k);
    if (distance < bestDistance) best = k, bestDistance = distance;
  }
  return best;
}

// A tab or another control character shown so that the sysop can see it:
// written as it stands, a DOS end-of-file mark shows nothing and an escape
// sequence in a script would move or clear the sysop's own screen.
std::string Visible(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\t')
      out += "<tab>";
    else if (u == 0x1b)
      out += "<ESC>";
    else if (u < 0x20)
      out += std::string("<^") + static_cast<char>('@' + u) + ">";
    else if (u == 0x7f)
      out += "<DEL>";
    else
      out.push_back(c);
  }
  return out;
}

std::string Quoted(std::string_view text) { return "\"" + Visible(text) + "\""; }

// Whether a script number is one (cm reads anything else as 0).
bool IsNumber16(const std::string& text) {
  if (ParseDecimal(text, 16) != 0) return true;
  size_t i = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  return i < text.size() && text.find_first_not_of('0', i) == std::string::npos;
}

struct Finding {
  int32_t Line;  // 0: the script as a whole
  std::string Text;
};

// What a named file became: its member name and where it lies.
struct Member {
  std::string Source;
  std::string Canonical;
  int32_t Line;
};

class ScriptChecker {
 public:
  explicit ScriptChecker(Foundation& f) : f_(f) {}
  int Run(const std::string& scriptName);

 private:
  void Note(const std::string& text) { findings_.push_back({line_, Visible(text)}); }
  void CheckLine(const std::string& line);
  void Command(const std::string& keyword, const std::string& rest);
  void QuotedSetting(const char* what, const std::string& rest);
  void Date(const std::string& rest);
  void Number(const char* what, const std::string& rest);
  void ScreenPair(const char* what, int pair, const std::string& rest);
  void Level(const std::string& rest);
  // Checks a quoted text at the front of line as cm takes it; false when
  // cm would stop on it.
  bool QuotedClause(const char* what, std::string& line, std::string& text);
  // A file that cm copies: that it exists, its member name, its text.
  bool NamedFile(const std::string& name, bool lowerCase, bool article);
  void TextFile(const std::string& path, const std::string& name, bool article);
  void EndOfHeading(int16_t nextLevel, bool atEnd);

  Foundation& f_;
  std::vector<Finding> findings_;
  int32_t line_ = 0;
  bool hasDate_ = false, hasTheme_ = false, hasTitle_ = false, hasIssue_ = false, hasVolume_ = false;
  int16_t previousLevel_ = 0;
  bool previousWasHeading_ = false;
  // The last heading and where it stood, until an entry comes under it.
  struct Heading {
    int32_t Line;
    int16_t Level;
    std::string Title;
  };
  std::optional<Heading> openHeading_;
  // Upper-cased member name -> the file stored under it.
  std::map<std::string, Member> members_;
  std::set<std::string> textsChecked_;
  // The line of each setting (title, theme, date, volume, issue) so far.
  std::map<std::string, int32_t> settingLines_;
  // The lines that last set each screen slot: introduction colour and
  // plain, leaving colour and plain (0: not set).
  int32_t slots_[2][2] = {{0, 0}, {0, 0}};
};

int ScriptChecker::Run(const std::string& scriptName) {
  const auto found = FindScript(scriptName);
  if (!found) StopScriptNotFound(f_, scriptName);
  std::FILE* file = std::fopen(found->c_str(), "rb");
  if (!file) StopScriptNotFound(f_, scriptName);

  Console& con = f_.console();
  con.WriteLine("Checking: " + fs::UpperAscii(scriptName));
  con.WriteLine("");

  // Lines are taken as cm takes them (255 characters of each count); the
  // length of each line as written is followed beside them.
  std::string line;
  size_t written = 0;
  bool tooLong = false;
  for (;;) {
    line.clear();
    written = 0;
    int c;
    bool any = false;
    while ((c = std::getc(file)) != EOF) {
      any = true;
      if (c == '\n') break;
      ++written;
      line.push_back(static_cast<char>(c));
    }
    if (!any) break;
    if (!line.empty() && line.back() == '\r') line.pop_back(), --written;
    if (line_ == kMaxScriptLines) {
      tooLong = true;
      break;
    }
    ++line_;
    if (written > kMaxLineLength) {
      Note("longer than 255 characters (" + std::to_string(written) + "); cm reads only the first 255");
      line.resize(kMaxLineLength);
    }
    CheckLine(line);
  }
  std::fclose(file);

  EndOfHeading(0, true);
  const char* pairs[] = {"introduction", "leaving"};
  for (int i = 0; i < 2; ++i) {
    const int32_t colour = slots_[i][0], plain = slots_[i][1];
    if ((colour != 0) == (plain != 0)) continue;
    line_ = colour != 0 ? colour : plain;
    Note(std::string(pairs[i]) + " screen for " + (colour ? "colour callers only" : "callers without colour only") +
         "; callers " + (colour ? "without colour" : "with colour") + " see none (name both screens)");
  }
  line_ = 0;
  if (tooLong) Note("Script too long (more than 32767 lines)");
  if (!hasDate_) Note("Required DATE command missing");
  if (!hasTheme_) Note("Required THEME command missing");
  if (!hasTitle_) Note("Required TITLE command missing");
  if (!hasIssue_) Note("Required ISSUE command missing");
  if (!hasVolume_) Note("Required VOLUME command missing");

  std::stable_sort(findings_.begin(), findings_.end(), [](const Finding& a, const Finding& b) {
    return (a.Line == 0 ? INT32_MAX : a.Line) < (b.Line == 0 ? INT32_MAX : b.Line);
  });
  for (const auto& finding : findings_)
    con.WriteLine((finding.Line == 0 ? std::string("Script") : "Line " + std::to_string(finding.Line)) + ": " +
                  finding.Text);
  if (!findings_.empty()) con.WriteLine("");
  const size_t n = findings_.size();
  con.WriteLine(n == 0 ? std::string("No problems found.")
                       : std::to_string(n) + (n == 1 ? " problem" : " problems") + " found.");
  return static_cast<int>(n);
}

void ScriptChecker::CheckLine(const std::string& line) {
  const auto command = SplitScriptLine(line);
  if (!command) return;
  const std::string& keyword = command->Keyword;
  if (keyword[0] == '"') {
    Note("Illegal title location: the line starts with a quote, not a command word");
    return;
  }
  const size_t tab = keyword.find('\t');
  if (tab != std::string::npos) {
    // A tab where a blank belongs: cm sees one unknown word and passes the
    // line over. Judged as meant, the line is checked on.
    std::string meant = line;
    std::replace(meant.begin(), meant.end(), '\t', ' ');
    const auto asMeant = SplitScriptLine(meant);
    if (asMeant && std::find(kScriptKeywords.begin(), kScriptKeywords.end(), fs::LowerAscii(asMeant->Keyword)) !=
                       kScriptKeywords.end()) {
      Note("a tab where a blank belongs (only blanks separate words): cm reads the keyword " + Quoted(keyword) +
           " and ignores this line");
      Command(fs::LowerAscii(asMeant->Keyword), asMeant->Rest);
      return;
    }
  }
  const std::string lower = fs::LowerAscii(keyword);
  if (std::find(kScriptKeywords.begin(), kScriptKeywords.end(), lower) == kScriptKeywords.end()) {
    Note("unknown keyword " + Quoted(keyword) + " (the nearest is \"" + std::string(NearestKeyword(lower)) +
         "\"); cm ignores this line");
    return;
  }
  Command(lower, command->Rest);
}

void ScriptChecker::Command(const std::string& keyword, const std::string& rest) {
  // A setting given twice: the later line wins, the earlier is lost.
  if (keyword != "level" && keyword != "introduction" && keyword != "leaving") {
    auto [it, first] = settingLines_.emplace(keyword, line_);
    if (!first) {
      Note(keyword + " given again; cm keeps this one and drops line " + std::to_string(it->second) + "'s");
      it->second = line_;
    }
  }
  if (keyword == "title") {
    QuotedSetting("title", rest);
    hasTitle_ = true;
  } else if (keyword == "theme") {
    QuotedSetting("theme", rest);
    hasTheme_ = true;
  } else if (keyword == "date") {
    Date(rest);
    hasDate_ = true;
  } else if (keyword == "volume") {
    Number("volume", rest);
    hasVolume_ = true;
  } else if (keyword == "issue") {
    Number("issue", rest);
    hasIssue_ = true;
  } else if (keyword == "introduction") {
    ScreenPair("introduction", 0, rest);
  } else if (keyword == "leaving") {
    ScreenPair("leaving", 1, rest);
  } else if (keyword == "level") {
    Level(rest);
  }
}

void ScriptChecker::QuotedSetting(const char* what, const std::string& rest) {
  const std::string w = what;
  if (rest.empty()) return Note(w + " without a text; cm stores an empty " + w);
  std::string stored = ProperCase(rest);
  if (stored[0] != '"') {
    StripQuotes(stored);
    return Note(w + " without quotes; cm takes the first character for a quote and stores " + Quoted(stored));
  }
  const size_t close = stored.find('"', 1);
  if (close == std::string::npos)
    return Note("Missing closing quote: the " + w + " has no closing double quote; cm stops here");
  if (close + 1 != stored.size()) {
    StripQuotes(stored);
    Note("text after the " + w + "'s closing quote; cm stores " + Quoted(stored));
  }
}

void ScriptChecker::Date(const std::string& rest) {
  if (rest.empty()) return Note("date without a text; cm stores an empty date");
  if (rest.find('"') != std::string::npos)
    Note("date in quotes; cm keeps the quotes as part of the date");
}

void ScriptChecker::Number(const char* what, const std::string& rest) {
  const std::string w = what;
  if (!IsNumber16(rest)) {
    Note(w + " " + Quoted(rest) + " is not a number" + (rest.empty() ? "" : " from -32768 to 32767") +
         "; cm takes 0 (" + (w == "volume" ? "v000" : "i000") + " in the magazine's name)");
    return;
  }
  const int16_t n = ParseInteger16(rest);
  if (n < 0)
    Note(w + " " + rest + " is negative; the magazine's name holds " + ThreeDigits(n));
  else if (n > 999)
    Note(w + " " + rest + " has more than three digits; the magazine's name keeps " + ThreeDigits(n));
}

void ScriptChecker::ScreenPair(const char* what, int pair, const std::string& rest) {
  const std::string w = what;
  std::string words = rest;
  const std::string colour = TakeWord(words);
  const std::string plain = TakeWord(words);
  if (colour.empty() || plain.empty()) {
    Note("No file found: " + w + " needs two file names, the colour screen and the plain one (write none "
         "for a screen you do not have); cm stops here");
    return;
  }
  if (!words.empty()) Note(w + " takes two file names; cm ignores " + Quoted(words));
  const std::string* names[] = {&colour, &plain};
  for (int i = 0; i < 2; ++i) {
    if (fs::EqualsNoCase(*names[i], "none")) continue;
    // The slot is set as written, whether or not its file is there yet.
    slots_[pair][i] = line_;
    NamedFile(*names[i], false, false);
  }
}

bool ScriptChecker::QuotedClause(const char* what, std::string& line, std::string& text) {
  const std::string w = what;
  if (line.empty() || line[0] != '"') {
    if (w == "title") {
      Note("Missing title quotes: the level's title is not in double quotes; cm stops here");
      return false;
    }
  }
  auto taken = TakeQuotedTextChecked(line);
  if (!taken) {
    Note("Missing closing quote: the " + w + (line.empty() || line[0] != '"' ? " is not in double quotes" :
                                               " has no closing double quote") + "; cm stops here");
    return false;
  }
  StripQuotes(*taken);
  text = *taken;
  // cm cuts each to its width in the level entry.
  const size_t width = w == "author" ? kAuthorWidth : kTitleWidth;
  if (text.size() > width)
    Note("the " + w + " has " + std::to_string(text.size()) + " characters; cm keeps the first " +
         std::to_string(width) + ": " + Quoted(CutTo(text, width)));
  return true;
}

void ScriptChecker::EndOfHeading(int16_t nextLevel, bool atEnd) {
  if (!openHeading_) return;
  // A next entry at the heading's own level is cm's "Illegal level
  // increment", reported on that line.
  if (atEnd || nextLevel < openHeading_->Level) {
    const int32_t here = line_;
    line_ = openHeading_->Line;
    Note("heading " + Quoted(openHeading_->Title) + " has no entries under it (the next level line is not deeper)");
    line_ = here;
  }
  openHeading_.reset();
}

void ScriptChecker::Level(const std::string& rest) {
  std::string line = rest;
  const std::string number = TakeWord(line);
  if (!IsNumber16(number)) Note("level " + Quoted(number) + " is not a number; cm takes 0");
  const int16_t level = ParseInteger16(number);
  EndOfHeading(level, false);
  if (!LevelIncrementAllowed(level, previousLevel_, previousWasHeading_)) {
    if (previousWasHeading_ && level == previousLevel_)
      Note("Illegal level increment: level " + std::to_string(level) + " right after a heading of the same level "
           "(a heading needs deeper entries under it); cm stops here");
    else
      Note("Illegal level increment: level " + std::to_string(level) + " after level " +
           std::to_string(previousLevel_) + " (one deeper at most); cm stops here");
  }
  previousLevel_ = level;

  std::string title;
  if (!QuotedClause("title", line, title)) {
    previousWasHeading_ = false;
    return;
  }
  line = SkipBlanks(line);
  previousWasHeading_ = line.empty();
  if (line.empty()) {
    openHeading_ = Heading{line_, level, title};
    return;
  }
  NamedFile(TakeWord(line), true, true);
  std::string author;
  if (fs::EqualsNoCase(PeekWord(line), "author")) {
    TakeWord(line);
    if (!QuotedClause("author", line, author)) return;
    line = SkipBlanks(line);
  }
  if (fs::EqualsNoCase(PeekWord(line), "menu")) {
    TakeWord(line);
    const std::string menu = TakeWord(line);
    if (menu.empty())
      Note("file not found: menu without a file name; cm stops here");
    else
      NamedFile(menu, true, false);
  }
  if (!line.empty()) {
    const bool authorLate = fs::EqualsNoCase(PeekWord(line), "author");
    Note("cm ignores " + Quoted(line) + (authorLate ? " (author goes before menu)" : ""));
  }
}

bool ScriptChecker::NamedFile(const std::string& name, bool lowerCase, bool article) {
  const std::string normal = fs::NormalizeSeparators(name);
  const auto found = fs::Resolve(normal);
  if (!found) {
    const std::string dir = fs::DirectoryOf(normal);
    std::string where = fs::FromCurrentDirectory(dir);
    // No directory named: the current one, as the shell prints it.
    if (dir.empty() && where.size() > 1) where.pop_back();
    Note("file not found: " + name + " (looked for " + fs::BaseNameOf(normal) + " in " + where + ")");
    return false;
  }
  if (!fs::IsRegularFile(*found)) {
    Note("not a file: " + name + " (cm copies only regular files)");
    return false;
  }
  std::string member = TemporaryNameOf(normal);
  if (lowerCase) member = fs::LowerAscii(member);
  const std::string key = fs::UpperAscii(member);
  if (IsReservedMemberName(member)) {
    Note("Reserved member name " + member + ": the compiler writes that file itself; rename " + name);
    return false;
  }
  std::string canonical = *found;
  if (char* real = ::realpath(found->c_str(), nullptr)) {
    canonical = real;
    std::free(real);
  }
  auto it = members_.find(key);
  if (it != members_.end()) {
    if (it->second.Canonical != canonical) {
      Note("Duplicate member name " + member + ": " + name + " and " + it->second.Source + " (line " +
           std::to_string(it->second.Line) + ") are both stored as " + member + " (names are cut to 8.3)");
      return false;
    }
  } else {
    members_.emplace(key, Member{name, canonical, line_});
  }
  if (textsChecked_.insert(canonical).second) TextFile(*found, name, article);
  return true;
}

void ScriptChecker::TextFile(const std::string& path, const std::string& name, bool article) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    Note("cannot read " + name);
    return;
  }
  // The door never shows a SAUCE record at the end (the art editor's title
  // and settings), with or without a Ctrl-Z before it: only the text before
  // it is checked.
  const auto sauce = ReadSauceOf(::fileno(in));
  const uint64_t textLength = sauce && sauce->Found ? sauce->TextLength : UINT64_MAX;
  // Columns as a caller's screen counts them: escape sequences take none
  // (read by the parser the screen itself reads them with), a tab goes to
  // the next multiple of 8; a Ctrl-Z ends the text.
  size_t bareLineEnds = 0, wideLines = 0, firstWide = 0, firstWidth = 0, lineNumber = 1, column = 0;
  int previous = 0;
  AnsiParser escapes;
  int c;
  auto endLine = [&] {
    if (column > kScreenColumns && wideLines++ == 0) firstWide = lineNumber, firstWidth = column;
    column = 0;
    ++lineNumber;
  };
  for (uint64_t read = 0; read < textLength && (c = std::getc(in)) != EOF && c != 0x1A; ++read) {
    if (escapes.Feed(static_cast<uint8_t>(c)) == AnsiParser::Event::kText) {
      if (c == '\n') {
        if (previous != '\r') ++bareLineEnds;
        endLine();
      } else if (c == '\t') {
        column = (column / 8 + 1) * 8;
      } else if (c >= 32 || c == 0) {
        ++column;
      }
    }
    previous = c;
  }
  std::fclose(in);
  endLine();
  if (bareLineEnds > 0)
    Note(name + " has LF line ends without CR (" + std::to_string(bareLineEnds) +
         "); the door shows each as CR LF, but a download sends the file as it is: save it with CR LF");
  if (article && wideLines > 0)
    Note(name + " line " + std::to_string(firstWide) + " is " + std::to_string(firstWidth) +
         " columns wide" + (wideLines > 1 ? " (" + std::to_string(wideLines) + " lines over 80)" : " (over 80)") +
         "; it wraps on an 80-column screen");
}

}  // namespace

int CheckScript(Foundation& f, const std::string& scriptName) { return ScriptChecker(f).Run(scriptName); }

}  // namespace leaf
