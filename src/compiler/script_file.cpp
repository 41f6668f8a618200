// Finding the script: one lookup for "cm" and "ck", and a report that says
// what was looked for where.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "compiler/compiler.h"
#include "platform/fs/dosfs.h"

namespace leaf {

namespace {

std::string ScriptFileName(const std::string& scriptName) {
  std::string name = scriptName;
  if (fs::UpperAscii(fs::ExtensionOf(fs::BaseNameOf(name))) != "SCR") name += ".scr";
  return fs::NormalizeSeparators(name);
}

}  // namespace

std::optional<std::string> FindScript(const std::string& scriptName) {
  auto found = fs::Resolve(ScriptFileName(scriptName));
  if (!found || !fs::IsRegularFile(*found)) return std::nullopt;
  return found;
}

void StopScriptNotFound(Foundation& f, const std::string& scriptName) {
  const std::string name = ScriptFileName(scriptName);
  const std::string dir = SearchedDirectory(name);
  const std::string base = fs::BaseNameOf(name);
  std::string cause;
  if (auto found = fs::Resolve(name)) {
    if (!fs::IsRegularFile(*found))
      cause = base + " in " + dir + " is not a file";
    else if (::access(found->c_str(), R_OK) != 0)
      cause = base + " in " + dir + " cannot be read: " + std::strerror(errno);
    else
      cause = base + " in " + dir + " cannot be opened";
  } else {
    cause = "no file " + base + " in " + dir + " (names are found in any case; \".scr\" is added unless given)";
  }
  f.StopWithError(0, "Script not found", cause);
}

}  // namespace leaf
