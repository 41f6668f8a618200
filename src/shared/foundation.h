#pragma once
// What both programs carry: LEAFBIND.CFG, the start-up, the error report,
// the progress displays and the shared file utilities. One Foundation is
// built in main() and passed to everything that needs it.
#include <cstdint>
#include <string>

#include "platform/archive/archive.h"
#include "platform/console/console.h"
#include "shared/records.h"

namespace leaf {

class Foundation {
 public:
  explicit Foundation(Console& console);

  Console& console() { return console_; }
  ArchiveService& archive() { return archive_; }

  // Settings of LEAFBIND.CFG, fixed for the run.
  std::string TemporaryDirectory;  // ends in "/"
  bool DownloadsAllowed = false;

  // The process-wide records.
  MagazineInfo magazineInfo;
  LevelList levelList;

  // Start-up, in this order, after the banner.
  void InitFoundation();
  void ReadConfiguration();  // may StopWithError

  // "Error (" code ") : " text, an empty line, exit code 0 (throws ProgramExit).
  [[noreturn]] void StopWithError(int32_t code, const std::string& text);

  // Archive callbacks.
  void ShowProgressName(const std::string& text);
  bool ShowProgressPercent(int32_t done, int32_t total);

  // Shared file utilities; each failure ends the program.
  void ClearTemporaryDirectory();
  void CheckArchiveStatus();
  void ExtractFromArchive(const std::string& archivePath, const std::string& mask);
  void ReadMagazineInfo();  // TemporaryDirectory + "maginfo.dat"

  // Compiler only.
  void CopyIntoTemporary(const std::string& source, int16_t code);
  void RenameChecked(const std::string& oldPath, const std::string& newPath, int16_t code);

 private:
  Console& console_;
  ArchiveService archive_;
};

// Script helpers (compiler only).
std::string TakeQuotedText(std::string& line);
void StripQuotes(std::string& text);

}  // namespace leaf
