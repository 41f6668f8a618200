#pragma once
// A magazine as a value: its information record and its article menu.
// Whoever compiles or reads one returns it; whoever writes or shows one
// is given it.
#include <string>

#include "shared/records.h"

namespace leaf {

struct Magazine {
  leaf::MagazineInfo MagazineInfo;
  leaf::LevelList LevelList;
};

// The record of directory + "maginfo.dat". A missing or short file gives
// what it holds, the rest cleared: callers use it right after extracting.
MagazineInfo ReadMagazineInfo(const std::string& directory);

}  // namespace leaf
