#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstdio>

#include "compiler/compiler.h"
#include "platform/fs/dosfs.h"

namespace leaf {

namespace {

// Only regular files are magazines: a FIFO under such a name would hold
// the build for ever.
std::vector<fs::DirEntry> Magazines() {
  std::vector<fs::DirEntry> found;
  for (auto& e : fs::Search(".", "*.mag"))
    if (!e.IsDirectory && fs::IsRegularFile(e.Name)) found.push_back(std::move(e));
  return found;
}

// A title is outside input: a separator in it would put the publication
// into another directory, so such a name is one the file system refuses.
bool SafeFileName(const std::string& name) {
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

}  // namespace

void RenameInTemporary(Foundation& f, fs::FoldedNames& names, const std::string& from, const std::string& to) {
  const std::string& dir = f.TemporaryDirectory;
  const auto spelt = names.Find(from);
  if (!spelt) f.StopWithError(0, "File not found (" + dir + from + ")");
  const std::string failed = "Renaming of file (" + dir + from + ") failed";
  if (names.Taken(to)) f.StopWithError(0, failed);
  const std::string oldPath = dir + *spelt, newPath = dir + to;
  // A file system without the no-replace rename gets the plain one: the
  // listing has just said the name is free.
  int r = ::renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE);
  if (r != 0 && (errno == EINVAL || errno == ENOSYS)) r = std::rename(oldPath.c_str(), newPath.c_str());
  if (r != 0) f.StopWithError(0, failed);
  names.Remove(*spelt);
  names.Add(to);
}

void BuildPublication(Foundation& f, const std::string& destination) {
  const auto first = Magazines();
  if (first.empty()) f.StopWithError(0, "No magazines found to compile");

  f.ExtractFromArchive(first.front().Name, kMagazineInfoFile);
  const std::string title = ReadMagazineInfo(f.TemporaryDirectory).Title;
  const std::string fileName = PublicationFileName(title);
  const std::string path =
      DestinationDirectory(destination) +
      fileName;

  f.ClearTemporaryDirectory();

  const std::string namePath = f.TemporaryDirectory + "magname.txt";
  const std::string line = title + "\r\n";
  WriteTemporaryFile(f, namePath, std::vector<uint8_t>(line.begin(), line.end()));

  // One listing of the temporary directory for the whole job: each
  // extraction and rename below looks its names up there, so the time per
  // magazine stays the same however many there are.
  fs::FoldedNames temporary;
  temporary.Load(f.TemporaryDirectory);
  // Searched again from the start: the list above may be stale by now.
  for (const auto& mag : Magazines()) {
    const std::string base = fs::StemOf(mag.Name);
    f.ExtractFromArchive(mag.Name, kLevelTableFile, &temporary);
    RenameInTemporary(f, temporary, kLevelTableFile, base + ".lvl");
    f.ExtractFromArchive(mag.Name, kMagazineInfoFile, &temporary);
    RenameInTemporary(f, temporary, kMagazineInfoFile, base + ".MIN");
  }

  FileMaskList list;
  if (!list.Add("*.mag")) f.StopWithError(0, "Error adding magazines to publication");
  if (!list.Add(f.TemporaryDirectory + "*.*")) f.StopWithError(0, "Error adding information files to publication");

  const auto replaced = MakeRoomFor(f, path, "Publication already exists", "\r\n");
  if (!SafeFileName(fileName)) f.StopWithError(0, "Could not create " + path);
  WriteArchive(f, path, list, replaced);
}

}  // namespace leaf
