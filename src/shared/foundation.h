#pragma once
// What both programs carry: LEAFBIND.CFG, the start-up, the error report,
// the progress displays and the shared file utilities. One Foundation is
// built in main() and passed to everything that needs it.
#include <cstdint>
#include <optional>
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

  // "Error (" code ") : " text, an empty line, then the end of the program
  // with ErrorExitCode (throws ProgramExit).
  [[noreturn]] void StopWithError(int32_t code, const std::string& text);
  // The door ends with 0 after a report, as it always has; the compiler
  // sets 1 so that a script or a make file sees the failure.
  int ErrorExitCode = 0;

  // A temporary directory that is `path` or lies above it would erase (or
  // hold) what the program must keep: ends with the code 2 report, naming
  // `what` ("the destination directory"). A path that does not exist
  // passes; whoever uses it reports that.
  void RefuseTemporaryAbove(const std::string& path, const std::string& what);

  // Archive callbacks.
  void ShowProgressName(const std::string& text);
  bool ShowProgressPercent(int32_t done, int32_t total);
  // Set when the screen is a log or a pipe rather than a terminal: the
  // percentage display then writes nothing, so the output holds no cursor
  // moves and no overwritten digits.
  bool PlainProgress = false;

  // Shared file utilities; each failure ends the program.
  void ClearTemporaryDirectory();
  void CheckArchiveStatus();
  void ExtractFromArchive(const std::string& archivePath, const std::string& mask);
  void ReadMagazineInfo();  // TemporaryDirectory + "maginfo.dat"

  // Compiler only.
  void CopyIntoTemporary(const std::string& source, int16_t code);
  // The same, stored under targetName (a bare name) in the temporary
  // directory; the compiler uses it so that a member's name and the name in
  // its record agree byte for byte.
  void CopyIntoTemporary(const std::string& source, int16_t code, const std::string& targetName);
  void RenameChecked(const std::string& oldPath, const std::string& newPath, int16_t code);

 private:
  Console& console_;
  ArchiveService archive_;
};

// Script helpers (compiler only).
// A line without a closing quote gives up the rest of it.
std::string TakeQuotedText(std::string& line);
// The same, but a line without a closing quote is left alone and gives
// nullopt, so that the caller can report the script line.
std::optional<std::string> TakeQuotedTextChecked(std::string& line);
void StripQuotes(std::string& text);

// The name under which CopyIntoTemporary stores a source by default: its
// base name fitted into 8.3, without directory.
std::string TemporaryNameOf(const std::string& source);

}  // namespace leaf
