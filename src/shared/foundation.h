#pragma once
// What both programs carry, held together: the settings of LEAFBIND.CFG
// (shared/configuration.h) and the error report (shared/error_report.h),
// each usable alone, with the archive service, the start-up, the progress
// displays and the shared file utilities. One Foundation is built in
// main() and passed to everything that needs it; it holds no magazine
// (shared/magazine.h): that is a value handed from reader to viewer.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/archive/archive.h"
#include "platform/console/console.h"
#include "shared/configuration.h"
#include "shared/error_report.h"

namespace leaf {

// TemporaryDirectory and DownloadsAllowed come from Configuration,
// StopWithError and ErrorExitCode from ErrorReport. TemporaryDirectory is
// the one place that names the temporary directory: everything that works
// there (clearing, extraction, the compiler's files) is given it from here.
class Foundation : public Configuration, public ErrorReport {
 public:
  explicit Foundation(Console& console);

  Console& console() { return console_; }
  ArchiveService& archive() { return archive_; }

  // Start-up, in this order, after the banner.
  void InitFoundation();
  // Reads the settings (may StopWithError).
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
  // Extracts the members `mask` names into the temporary directory. A job
  // that extracts from many archives passes one listing of the temporary
  // directory (`known`), so that no extraction scans it again.
  void ExtractFromArchive(const std::string& archivePath, const std::string& mask,
                          fs::FoldedNames* known = nullptr);
  // The same, but a failure is returned (the archive's status) instead of
  // ending the program: for a scan that leaves a broken archive out.
  uint16_t TryExtractFromArchive(const std::string& archivePath, const std::string& mask,
                                 fs::FoldedNames* known = nullptr);
  // Called between members and every 32 KB while an archive is read or
  // written; it may end the program (the door ends a session whose caller
  // hung up, however long the magazine).
  void SetAbortCheck(std::function<void()> check) { abortCheck_ = std::move(check); }

 private:
  Console& console_;
  ArchiveService archive_;
  std::function<void()> abortCheck_;
};

}  // namespace leaf
