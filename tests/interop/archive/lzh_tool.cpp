// Command-line face of the archive service, for the interop tests and the
// benchmarks:
//   lzh_tool a ARCHIVE MASK...     add (creates the archive when missing)
//   lzh_tool x ARCHIVE DIR [MASK...]  extract (all members without masks)
//   lzh_tool l ARCHIVE             list: name method packed original crc date time
// Prints "status N" on standard error and exits 0 only for status 0.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/archive/archive.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: lzh_tool a ARCHIVE MASK... | x ARCHIVE DIR [MASK...] | l ARCHIVE\n");
  return 2;
}

int Finish(const leaf::ArchiveService& a) {
  std::fprintf(stderr, "status %u\n", a.Status());
  return a.Status() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string cmd = argv[1];
  std::string archive = argv[2];
  leaf::ArchiveService a;
  a.SetStoreWithoutDirectory(true);
  bool quiet = std::getenv("LZH_TOOL_PROGRESS") == nullptr;
  if (!quiet) {
    a.SetNameCallback([](const std::string& n) { std::fprintf(stderr, "name %s\n", n.c_str()); });
    a.SetProgressCallback([](int32_t d, int32_t t) {
      std::fprintf(stderr, "progress %d %d\n", d, t);
      return true;
    });
  }
  leaf::FileMaskList masks;
  if (cmd == "a") {
    if (argc < 4) return Usage();
    for (int i = 3; i < argc; ++i) masks.Add(argv[i]);
    struct stat sb;
    if (::stat(archive.c_str(), &sb) == 0) {
      a.Open(archive);
      if (a.Status() != 0) {
        // An empty stand-in is fine to add to; anything else is reported.
        if (sb.st_size > 1) return Finish(a);
      }
    } else {
      a.Create(archive);
    }
    a.AddFiles(masks);
    return Finish(a);
  }
  if (cmd == "x") {
    if (argc < 4) return Usage();
    a.SetOutputDirectory(argv[3]);
    for (int i = 4; i < argc; ++i) masks.Add(argv[i]);
    if (argc == 4) masks.Add("*.*");
    a.Open(archive);
    if (a.Status() != 0) return Finish(a);
    a.Extract(masks);
    int rc = Finish(a);
    a.Close();
    return rc;
  }
  if (cmd == "l") {
    a.Open(archive);
    if (a.Status() != 0) return Finish(a);
    for (const auto& m : a.List())
      std::printf("%s %s %u %u %04x %u %u\n", m.name.c_str(), m.method.c_str(), m.packedSize, m.originalSize,
                  m.crc, m.dosDate, m.dosTime);
    return Finish(a);
  }
  return Usage();
}
