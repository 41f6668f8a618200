#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "compiler/compiler.h"
#include "compiler/script_line.h"
#include "platform/fs/dosfs.h"

namespace leaf {

namespace {

// Script lines: CR LF or LF ends one, only 255 characters of each count.
class ScriptReader {
 public:
  explicit ScriptReader(std::FILE* f) : f_(f) {}
  ~ScriptReader() { std::fclose(f_); }
  bool Next(std::string& line) { return fs::ReadTextLine(f_, line); }

 private:
  std::FILE* f_;
};

class MagazineCompiler {
 public:
  explicit MagazineCompiler(Foundation& f) : f_(f) {}

  Magazine Run(const std::string& scriptName, const std::string& destination);

 private:
  void Command(const std::string& keyword, const std::string& rest);
  void QuotedSetting(std::string& field, const std::string& rest);
  void ScreenPair(std::string& colourSlot, std::string& plainSlot, const std::string& rest);
  void Level(const std::string& rest);
  // Copies a named file into the temporary directory as `member`, after
  // making sure that no other file was stored under that name.
  void CopyMember(const std::string& source, const std::string& member);
  [[noreturn]] void LineError(const std::string& text) { f_.StopWithError(lineNumber_, text); }

  Foundation& f_;
  // What the script gives, handed on once it is written.
  Magazine magazine_;
  int32_t lineNumber_ = 0;
  bool hasDate_ = false, hasTheme_ = false, hasTitle_ = false, hasIssue_ = false, hasVolume_ = false;
  int16_t previousLevel_ = 0;
  bool previousWasHeading_ = false;
  // Upper-cased member name -> the source file stored under it.
  std::map<std::string, std::string> members_;
};

Magazine MagazineCompiler::Run(const std::string& scriptName, const std::string& destination) {
  const auto found = FindScript(scriptName);
  if (!found) StopScriptNotFound(f_, scriptName);
  std::FILE* file = std::fopen(found->c_str(), "rb");
  if (!file) StopScriptNotFound(f_, scriptName);
  ScriptReader script(file);

  Console& con = f_.console();
  con.WriteLine("Compiling: " + fs::UpperAscii(scriptName));
  con.WriteLine("");

  f_.ClearTemporaryDirectory();

  std::string line;
  while (script.Next(line)) {
    // Line numbers are reported as signed 16-bit codes: rather than wrap,
    // a longer script is refused.
    if (lineNumber_ == kMaxScriptLines) f_.StopWithError(0, "Script too long");
    ++lineNumber_;
    const auto command = SplitScriptLine(line);
    if (!command) continue;
    if (command->Keyword[0] == '"') LineError("Illegal title location");
    Command(fs::LowerAscii(command->Keyword), command->Rest);
  }

  if (!hasDate_) f_.StopWithError(0, "Required DATE command missing");
  if (!hasTheme_) f_.StopWithError(0, "Required THEME command missing");
  if (!hasTitle_) f_.StopWithError(0, "Required TITLE command missing");
  if (!hasIssue_) f_.StopWithError(0, "Required ISSUE command missing");
  if (!hasVolume_) f_.StopWithError(0, "Required VOLUME command missing");

  con.WriteLine("Compile successful ... ");
  con.Write("Creating magazine  ... ");
  WriteMagazineFiles(f_, magazine_);
  BuildMagazineArchive(f_, magazine_, destination);
  f_.ClearTemporaryDirectory();
  con.Write("\r\n");
  con.WriteLine("");
  con.WriteLine("Success.");
  return std::move(magazine_);
}

void MagazineCompiler::Command(const std::string& keyword, const std::string& rest) {
  MagazineInfo& info = magazine_.MagazineInfo;
  if (keyword == "title") {
    QuotedSetting(info.Title, rest);
    hasTitle_ = true;
  } else if (keyword == "theme") {
    QuotedSetting(info.Theme, rest);
    hasTheme_ = true;
  } else if (keyword == "date") {
    info.Date = ProperCase(rest);
    hasDate_ = true;
  } else if (keyword == "volume") {
    info.Volume = ParseInteger16(rest);
    hasVolume_ = true;
  } else if (keyword == "issue") {
    info.Issue = ParseInteger16(rest);
    hasIssue_ = true;
  } else if (keyword == "introduction") {
    ScreenPair(info.IntroColourFile, info.IntroPlainFile, rest);
  } else if (keyword == "leaving") {
    ScreenPair(info.LeavingColourFile, info.LeavingPlainFile, rest);
  } else if (keyword == "level") {
    Level(rest);
  }
  // Any other keyword is passed over without a word.
}

void MagazineCompiler::QuotedSetting(std::string& field, const std::string& rest) {
  std::string text = ProperCase(rest);
  // An opening quote without its closing one would take the rest of the
  // line silently; the sysop hears of it instead.
  if (!text.empty() && text[0] == '"' && text.find('"', 1) == std::string::npos)
    LineError("Missing closing quote");
  StripQuotes(text);
  field = CutTo(text, kInfoStringWidth);
}

void MagazineCompiler::ScreenPair(std::string& colourSlot, std::string& plainSlot, const std::string& rest) {
  std::string words = rest;
  std::string colour = TakeWord(words);
  std::string plain = TakeWord(words);
  if (colour.empty() || plain.empty()) LineError("No file found");
  std::string* slots[] = {&colourSlot, &plainSlot};
  const std::string* names[] = {&colour, &plain};
  for (int i = 0; i < 2; ++i) {
    if (fs::EqualsNoCase(*names[i], "none")) continue;
    const std::string member = TemporaryNameOf(fs::NormalizeSeparators(*names[i]));
    CopyMember(*names[i], member);
    *slots[i] = member;
  }
}

void MagazineCompiler::CopyMember(const std::string& source, const std::string& member) {
  const std::string key = fs::UpperAscii(member);
  if (IsReservedMemberName(member)) LineError("Reserved member name " + member);
  std::string canonical;
  if (auto found = fs::Resolve(fs::NormalizeSeparators(source))) {
    if (char* real = ::realpath(found->c_str(), nullptr)) {
      canonical = real;
      std::free(real);
    }
  }
  auto it = members_.find(key);
  if (it != members_.end()) {
    // The same file named again is already there; another file of that
    // member name would silently replace an article.
    if (!canonical.empty() && it->second == canonical) return;
    LineError("Duplicate member name " + member);
  }
  CopyIntoTemporary(f_, source, static_cast<int16_t>(lineNumber_), member);
  members_.emplace(key, canonical);
}

void MagazineCompiler::Level(const std::string& rest) {
  std::string line = rest;
  const int16_t level = ParseInteger16(TakeWord(line));
  if (!LevelIncrementAllowed(level, previousLevel_, previousWasHeading_)) LineError("Illegal level increment");

  CatalogEntry entry;
  entry.Level = level;
  if (line.empty() || line[0] != '"') LineError("Missing title quotes");
  auto title = TakeQuotedTextChecked(line);
  if (!title) LineError("Missing closing quote");
  StripQuotes(*title);
  entry.Title = CutTo(*title, kTitleWidth);

  line = SkipBlanks(line);
  if (!line.empty()) {
    const std::string fileName = TakeWord(line);
    const auto found = fs::Resolve(fs::NormalizeSeparators(fileName));
    if (!found || !fs::IsRegularFile(*found)) LineError("file not found: " + fileName);
    entry.FileName = fs::LowerAscii(TemporaryNameOf(fs::NormalizeSeparators(fileName)));
    CopyMember(fileName, entry.FileName);

    if (fs::EqualsNoCase(PeekWord(line), "author")) {
      TakeWord(line);
      auto author = TakeQuotedTextChecked(line);
      if (!author) LineError("Missing closing quote");
      StripQuotes(*author);
      entry.Author = CutTo(*author, kAuthorWidth);
      line = SkipBlanks(line);
    }
    if (fs::EqualsNoCase(PeekWord(line), "menu")) {
      TakeWord(line);
      const std::string menuName = TakeWord(line);
      const auto menu = fs::Resolve(fs::NormalizeSeparators(menuName));
      if (menuName.empty() || !menu || !fs::IsRegularFile(*menu)) LineError("file not found: " + menuName);
      entry.MenuFile = fs::LowerAscii(TemporaryNameOf(fs::NormalizeSeparators(menuName)));
      CopyMember(menuName, entry.MenuFile);
    }
  }
  previousLevel_ = level;
  previousWasHeading_ = entry.FileName.empty();
  AppendLevelEntry(magazine_.LevelList, std::move(entry));
}

}  // namespace

Magazine CompileMagazine(Foundation& f, const std::string& scriptName, const std::string& destination) {
  return MagazineCompiler(f).Run(scriptName, destination);
}

void WriteMagazineFiles(Foundation& f, const Magazine& magazine) {
  std::string path;
  if (int error = WriteMagazine(f.TemporaryDirectory, magazine, &path)) StopCreating(f, path, error);
}

void BuildMagazineArchive(Foundation& f, const Magazine& magazine, const std::string& destination) {
  const std::string path = DestinationDirectory(destination) + MagazineFileName(magazine.MagazineInfo);
  FileMaskList list;
  if (!list.Add(f.TemporaryDirectory)) f.StopWithError(0, "Error gathering files for archive");

  const auto replaced = MakeRoomFor(f, path, "Magazine already exists");
  WriteArchive(f, path, list, replaced);
}

}  // namespace leaf
