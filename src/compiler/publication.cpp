#include "compiler/compiler.h"
#include "platform/fs/dosfs.h"

namespace leaf {

namespace {

std::vector<fs::DirEntry> Magazines() {
  std::vector<fs::DirEntry> found;
  for (auto& e : fs::Search(".", "*.mag"))
    if (!e.IsDirectory) found.push_back(std::move(e));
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
  const auto first = Magazines();
  if (first.empty()) f.StopWithError(0, "No magazines found to compile");

  f.ExtractFromArchive(first.front().Name, "maginfo.dat");
  const std::string title = ReadMagazineInfo(f.TemporaryDirectory).Title;
  const std::string fileName = PublicationFileName(title);
  const std::string path =
      DestinationDirectory(destination) +
      fileName;

  f.ClearTemporaryDirectory();

  const std::string namePath = f.TemporaryDirectory + "magname.txt";
  const std::string line = title + "\r\n";
  WriteTemporaryFile(f, namePath, std::vector<uint8_t>(line.begin(), line.end()));

  // Searched again from the start: the list above may be stale by now.
  for (const auto& mag : Magazines()) {
    const std::string base = fs::StemOf(mag.Name);
    f.ExtractFromArchive(mag.Name, "levels.dat");
    f.RenameChecked(f.TemporaryDirectory + "levels.dat", f.TemporaryDirectory + base + ".lvl", 0);
    f.ExtractFromArchive(mag.Name, "maginfo.dat");
    f.RenameChecked(f.TemporaryDirectory + "maginfo.dat", f.TemporaryDirectory + base + ".MIN", 0);
  }

  FileMaskList list;
  if (!list.Add("*.mag")) f.StopWithError(0, "Error adding magazines to publication");
  if (!list.Add(f.TemporaryDirectory + "*.*")) f.StopWithError(0, "Error adding information files to publication");

  const auto replaced = MakeRoomFor(f, path, "Publication already exists", "\r\n");
  if (!SafeFileName(fileName)) f.StopWithError(0, "Could not create " + path);
  WriteArchive(f, path, list, replaced);
}

}  // namespace leaf
