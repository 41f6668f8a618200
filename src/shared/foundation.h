#pragma once
// What both programs carry, held together: the settings of LEAFBIND.CFG
// (shared/configuration.h) and the error report (shared/error_report.h),
// each usable alone, with the archive service, the start-up, the progress
// displays and the shared file utilities. One Foundation is built in
// main() and passed to everything that needs it; it holds no magazine
// (shared/magazine.h): that is a value handed from reader to viewer.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/archive/archive.h"
#include "platform/console/console.h"
#include "shared/configuration.h"
#include "shared/error_report.h"

namespace leaf {

// TemporaryDirectory and DownloadsAllowed come from Configuration,
// StopWithError and ErrorExitCode from ErrorReport.
class Foundation : public Configuration, public ErrorReport {
 public:
  explicit Foundation(Console& console);

  Console& console() { return console_; }
  ArchiveService& archive() { return archive_; }

  // Start-up, in this order, after the banner.
  void InitFoundation();
  // Reads the settings (may StopWithError) and makes the temporary
  // directory the archive service's output directory.
  void ReadConfiguration();

  // RefuseTemporaryAbove (shared/configuration.h) for this TemporaryDirectory.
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
