// The script reader: any bytes as a script, checked ("ck") and compiled in
// a scratch workspace with a few article files. A check ends in its list, a
// run in a magazine or in a report; neither may crash, hang or write
// outside the workspace.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "compiler/compiler.h"
#include "platform/base/exit.h"

namespace {

void MakeWorkspace() {
  static bool made = false;
  if (made) return;
  made = true;
  char tmpl[] = "/tmp/leaf-script-fuzz-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  std::filesystem::current_path(dir);
  std::filesystem::create_directories("tmp");
  std::filesystem::create_directories("out");
  std::filesystem::create_directories("text");
  std::ofstream("LEAFBIND.CFG") << "tmp\r\nyes\r\n";
  std::ofstream("a.txt") << "article a\r\n";
  std::ofstream("B.TXT") << "article b\r\n";
  std::ofstream("text/c.txt") << "article c\r\n";
  std::ofstream("m.ans") << "\x1b[1;33mmenu\r\n";
  std::ofstream("longername.text") << "long\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MakeWorkspace();
  {
    std::ofstream script("f.scr", std::ios::binary | std::ios::trunc);
    script.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  leaf::SilentConsole con('y');  // every overwrite question answered Yes
  leaf::Foundation f(con);
  f.PlainProgress = true;
  try {
    f.InitFoundation();
    f.ReadConfiguration();
    leaf::CheckScript(f, "f");
  } catch (const leaf::ProgramExit&) {
  }
  try {
    leaf::CompileMagazine(f, "f", "out");
  } catch (const leaf::ProgramExit&) {
  }
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator("out", ec)) std::filesystem::remove_all(e.path(), ec);
  return 0;
}
