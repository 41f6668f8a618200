#pragma once
// A magazine as a value, and its two files: "maginfo.dat" (the information
// record) and "levels.dat" (the article menu, a table of level entries).
// Whoever compiles or reads one returns it; whoever writes or shows one is
// given it. Every reading and writing of the two files is here, so their
// names and layouts (shared/records.h) are used in one place. What is read
// comes without control characters: names and titles from an archive are
// shown and become file names, and none of their bytes may reach a screen
// as a terminal command.
#include <string>

#include "shared/records.h"

namespace leaf {

inline constexpr const char* kMagazineInfoFile = "maginfo.dat";
inline constexpr const char* kLevelTableFile = "levels.dat";

struct Magazine {
  leaf::MagazineInfo MagazineInfo;
  leaf::LevelList LevelList;
};

// The first information record of the file at `path` (a publication keeps
// one per magazine, as its .MIN). A missing or short file gives what it
// holds, the rest cleared: callers use it right after extracting.
MagazineInfo ReadMagazineInfoFile(const std::string& path);
// The record of directory + "maginfo.dat", found in any case.
MagazineInfo ReadMagazineInfo(const std::string& directory);
// The entries of directory + "levels.dat" (found in any case) in file
// order; a trailing partial record is no entry, a missing file none.
LevelList ReadLevelTable(const std::string& directory);
// Both files of an extracted magazine.
Magazine ReadMagazine(const std::string& directory);

// The files' bytes: the level table with each entry's link field pointing
// at its successor (zero for the last), the information record.
std::vector<uint8_t> LevelTableBytes(const LevelList& list);

// Makes `path` anew (never through a link planted under its name) holding
// `bytes`. 0, or the errno of the failure (EEXIST: a directory has the
// name); a file that could not be written whole is removed.
int WriteWholeFile(const std::string& path, const uint8_t* bytes, size_t size);

// Writes "levels.dat" and then "maginfo.dat" of `magazine` into
// `directory`. 0, or the errno of the first failure with *failedPath set
// to the file it hit.
int WriteMagazine(const std::string& directory, const Magazine& magazine, std::string* failedPath);

}  // namespace leaf
