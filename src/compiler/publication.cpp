#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "compiler/compiler.h"
#include "platform/fs/dosfs.h"

namespace leaf {

namespace {

std::vector<fs::DirEntry> Magazines() {
  std::vector<fs::DirEntry> found;
  for (auto& e : fs::Search(".", "*.mag"))
    if (!e.isDirectory) found.push_back(std::move(e));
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

void BuildPublication(Foundation& f, const std::string& destination) {
  Console& con = f.console();
  const auto first = Magazines();
  if (first.empty()) f.StopWithError(0, "No magazines found to compile");

  f.ExtractFromArchive(first.front().name, "maginfo.dat");
  f.ReadMagazineInfo();
  const std::string title = f.magazineInfo.Title;
  const std::string fileName = PublicationFileName(title);
  const std::string path =
      DestinationDirectory(destination) +
      fileName;

  f.ClearTemporaryDirectory();

  const std::string namePath = f.TemporaryDirectory + "magname.txt";
  {
    std::FILE* out = std::fopen(namePath.c_str(), "wb");
    if (!out)
      f.StopWithError(0, "I/O Error " + std::to_string(fs::DosErrorForPath(errno, namePath)) + " creating " + namePath);
    const std::string line = title + "\r\n";
    int error = 0;
    if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) error = errno ? errno : EIO;
    if (std::fclose(out) != 0 && error == 0) error = errno ? errno : EIO;
    if (error != 0)
      f.StopWithError(0, "I/O Error " + std::to_string(fs::DosErrorFromErrno(error)) + " creating " + namePath);
  }

  // Searched again from the start: the list above may be stale by now.
  for (const auto& mag : Magazines()) {
    const std::string base = fs::StemOf(mag.name);
    f.ExtractFromArchive(mag.name, "levels.dat");
    f.RenameChecked(f.TemporaryDirectory + "levels.dat", f.TemporaryDirectory + base + ".lvl", 0);
    f.ExtractFromArchive(mag.name, "maginfo.dat");
    f.RenameChecked(f.TemporaryDirectory + "maginfo.dat", f.TemporaryDirectory + base + ".MIN", 0);
  }

  FileMaskList list;
  if (!list.Add("*.mag")) f.StopWithError(0, "Error adding magazines to publication");
  if (!list.Add(f.TemporaryDirectory + "*.*")) f.StopWithError(0, "Error adding information files to publication");

  if (auto existing = fs::Resolve(path)) {
    con.Write("\r\n");
    if (!AskOverwrite(con, path)) f.StopWithError(0, "Publication already exists");
    if (::unlink(existing->c_str()) != 0) f.StopWithError(0, "Could not erase " + path);
  }
  ArchiveService& archive = f.archive();
  if (!SafeFileName(fileName)) f.StopWithError(0, "Could not create " + path);
  archive.Create(path);
  if (archive.Status() != 0) f.StopWithError(0, "Could not create " + path);
  archive.AddFiles(list);
  f.CheckArchiveStatus();
  archive.Close();
}

}  // namespace leaf
