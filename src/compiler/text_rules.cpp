#include <algorithm>
#include <cstdio>

#include "compiler/compiler.h"
#include "platform/fs/dosfs.h"
#include "shared/decimal.h"

namespace leaf {

std::string ProperCase(std::string_view text) {
  std::string out(text);
  bool wordStart = true;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == ' ') {
      wordStart = true;
    } else if (wordStart && c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
      wordStart = false;
    }
  }
  return out;
}

int16_t ParseInteger16(std::string_view text) { return static_cast<int16_t>(ParseDecimal(text, 16)); }

bool LevelIncrementAllowed(int16_t level, int16_t previous, bool previousWasHeading) {
  if (int32_t(level) > int32_t(previous) + 1) return false;
  if (level == previous && previousWasHeading) return false;
  return true;
}

std::string ThreeDigits(int32_t n) {
  std::string s = std::to_string(n);
  if (s.size() < 3) return std::string(3 - s.size(), '0') + s;
  return s.substr(0, 3);
}

std::string MagazineFileName(const MagazineInfo& info) {
  return "v" + ThreeDigits(info.Volume) + "i" + ThreeDigits(info.Issue) + ".mag";
}

std::string PublicationFileName(const std::string& title) {
  std::string name;
  // A title with control characters in it (a hostile one) must not name
  // a file after them, nor print them on the sysop's screen.
  for (char c : fs::WithoutControlCharacters(title))
    if (c != ' ') name.push_back(c);
  return CutTo(name, 8) + ".pub";
}

std::string DestinationDirectory(const std::string& destination) {
  if (destination.empty()) return {};
  std::string dir = fs::NormalizeSeparators(destination);
  // Typed by the sysop in any case, like every name from outside.
  if (auto found = fs::Resolve(dir)) dir = *found;
  return fs::WithTrailingSeparator(dir);
}

bool AskOverwrite(Console& console, const std::string& path) {
  console.Write(path + " already exists, overwrite ([Y]es,No) ? ");
  const int key = console.ReadKeyNoEcho();
  // Nothing left to read is no consent: the old file stays.
  const bool no = key < 0 || key == 'n' || key == 'N';
  console.WriteLine(no ? "No." : "Yes.");
  return !no;
}

std::string TakeQuotedText(std::string& line) {
  if (auto t = TakeQuotedTextChecked(line)) return *t;
  std::string text = "\"" + (line.empty() ? std::string() : line.substr(1)) + "\"";
  line.clear();
  return text;
}

std::optional<std::string> TakeQuotedTextChecked(std::string& line) {
  // The first character is taken for the opening quote, whatever it is.
  if (line.empty()) return std::nullopt;
  const size_t close = line.find('"', 1);
  if (close == std::string::npos) return std::nullopt;
  std::string text = "\"" + line.substr(1, close - 1) + "\"";
  // The closing quote and the separator after it.
  line.erase(0, std::min(line.size(), close + 2));
  return text;
}

void StripQuotes(std::string& text) {
  if (text.empty()) return;
  text.erase(0, 1);
  if (!text.empty() && text.back() == '"') text.pop_back();
}

}  // namespace leaf
