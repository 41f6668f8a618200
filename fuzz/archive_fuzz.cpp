// Bytes from outside as an archive file: Open, List and Extract must end
// with a status, never crash or hang, and leave no half-written file.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/archive/archive.h"

namespace {

const std::string& WorkDir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/archive_fuzz_XXXXXX";
    char* d = ::mkdtemp(tmpl);
    if (!d) std::abort();
    std::string s(d);
    ::mkdir((s + "/out").c_str(), 0700);
    return s;
  }();
  return dir;
}

void Clear(const std::string& dir) {
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") ::unlink((dir + "/" + n).c_str());
    }
    ::closedir(d);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = WorkDir();
  const std::string archive = dir + "/input.lzh";
  const std::string out = dir + "/out";
  Clear(out);
  if (FILE* f = std::fopen(archive.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  leaf::ArchiveService a;
  a.Open(archive);
  if (a.Status() == 0) {
    (void)a.List();
    leaf::FileMaskList masks;
    masks.Add("*.*");
    a.Extract(masks, out);
    a.Close();
  }
  return 0;
}
