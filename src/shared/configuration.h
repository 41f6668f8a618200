#pragma once
// LEAFBIND.CFG: the temporary directory and whether callers may download,
// read once at start-up and fixed for the run.
#include <string>

#include "shared/error_report.h"

namespace leaf {

struct Configuration {
  std::string TemporaryDirectory;  // ends in "/"
  bool DownloadsAllowed = false;
};

// Reads and checks leafbind.cfg in the current directory (the temporary
// directory is tested by writing there); any failure ends the program
// through errors.StopWithError.
Configuration ReadConfiguration(ErrorReport& errors);

// Where the directory `dir` stands to the directory `path`: the same
// one, one of its ancestors, or apart (a path that is not there is apart).
// Judged by device and inode, so links, "." and ".." change nothing.
enum class Placement { kApart, kSame, kAbove };
Placement PlacementOf(const std::string& dir, const std::string& path);

// A temporary directory that is `path` or lies above it would erase (or
// hold) what the program must keep: ends with the code 2 report, naming
// `what` ("the destination directory"). A path that does not exist
// passes; whoever uses it reports that.
void RefuseTemporaryAbove(const std::string& temporaryDirectory, const std::string& path,
                          const std::string& what, ErrorReport& errors);

}  // namespace leaf
