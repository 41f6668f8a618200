// What the compiler leaves behind: the small files it gathers in the
// temporary directory and the archive it builds from them.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "compiler/compiler.h"
#include "platform/fs/dosfs.h"

namespace leaf {

void WriteTemporaryFile(Foundation& f, const std::string& path, std::span<const uint8_t> bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) f.StopWithError(0, "I/O Error " + std::to_string(fs::DosErrorForPath(errno, path)) + " creating " + path);
  int error = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) error = errno ? errno : EIO;
  if (std::fclose(out) != 0 && error == 0) error = errno ? errno : EIO;
  if (error != 0) f.StopWithError(0, "I/O Error " + std::to_string(fs::DosErrorFromErrno(error)) + " creating " + path);
}

void MakeRoomFor(Foundation& f, const std::string& path, const std::string& refusal, const char* before) {
  // An old file spelt in another case is the same file to DOS.
  auto existing = fs::Resolve(path);
  if (!existing) return;
  f.console().Write(before);
  if (!AskOverwrite(f.console(), path)) f.StopWithError(0, refusal);
  if (::unlink(existing->c_str()) != 0) f.StopWithError(0, "Could not erase " + path);
}

void WriteArchive(Foundation& f, const std::string& path, const FileMaskList& list) {
  ArchiveService& archive = f.archive();
  archive.Create(path);
  if (archive.Status() != 0) f.StopWithError(0, "Could not create " + path);
  archive.AddFiles(list);
  f.CheckArchiveStatus();
  archive.Close();
}

}  // namespace leaf
