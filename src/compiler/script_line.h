#pragma once
// How a script line falls into words: the one reading that "cm" compiles
// and "ck" checks, so the two never disagree about a line.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/dosfs.h"
#include "shared/magazine.h"

namespace leaf {

// The commands of the script language, in the order the reference lists them.
inline constexpr std::array<std::string_view, 8> kScriptKeywords = {
    "title", "theme", "date", "volume", "issue", "introduction", "leaving", "level"};

// The most lines a script may have: line numbers are reported as signed
// 16-bit codes, so a longer script is refused rather than wrapped.
inline constexpr int32_t kMaxScriptLines = 32767;

// The members the compiler writes itself: a file copied under either name
// would be replaced by it.
inline bool IsReservedMemberName(std::string_view member) {
  return fs::EqualsNoCase(member, kLevelTableFile) || fs::EqualsNoCase(member, kMagazineInfoFile);
}

// Only the blank separates words; a tab is part of a word.
inline std::string SkipBlanks(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return std::string(s.substr(i));
}

inline std::string TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

// Takes the next blank-separated word off the front of s.
inline std::string TakeWord(std::string& s) {
  s = SkipBlanks(s);
  size_t end = s.find(' ');
  std::string word = s.substr(0, end);
  s = end == std::string::npos ? std::string() : s.substr(end);
  s = SkipBlanks(s);
  return word;
}

inline std::string PeekWord(const std::string& s) {
  std::string copy = s;
  return TakeWord(copy);
}

// A command line: its keyword as written and the rest of the line, blanks
// around it dropped. Nothing for an empty line or a comment.
struct ScriptCommand {
  std::string Keyword;
  std::string Rest;
};

inline std::optional<ScriptCommand> SplitScriptLine(std::string_view line) {
  std::string text = SkipBlanks(line);
  if (text.empty() || text[0] == ';') return std::nullopt;
  size_t end = text.find(' ');
  ScriptCommand command;
  command.Keyword = text.substr(0, end);
  if (end != std::string::npos) command.Rest = TrimBlanks(text.substr(end));
  return command;
}

}  // namespace leaf
