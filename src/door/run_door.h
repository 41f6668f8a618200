#pragma once
// The door's start-up: defaults, the command line, the door file, the
// line to the caller, and the hand-over to the browser.
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "caller/settings.h"
#include "platform/base/clock.h"
#include "platform/console/console.h"
#include "shared/foundation.h"

namespace leaf {

// The door's whole life after main() has built the world. args excludes
// the program name. Returns when the caller has quit; every other end
// throws ProgramExit.
void RunDoor(const std::vector<std::string>& args, Clock& clock, LocalConsole& console,
             Foundation& foundation, DoorSettings& settings);

// What reading the options (or a door file) came to: the settings they
// give, or the way the door ends instead. Reading writes nothing and ends
// nothing; ReportOptions does both afterwards.
struct OptionsReading {
  DoorSettings Settings;
  bool LocalRequested = false;       // an option or the door file asked for local mode
  bool Usage = false;                // no options, or -?: the usage screen
  std::optional<std::string> Error;  // the FatalError message
};

// Reads the options on top of defaults; a door file (-d) is read in turn.
OptionsReading ReadOptions(const std::vector<std::string>& args, const DoorSettings& defaults);
// The kinds of drop file, told apart by the file's name without regard to
// case: DOOR.SYS, DOOR32.SYS, DORINFOx.DEF (x = 0-9, A-Z), CHAIN.TXT,
// BBSDEV.DRP. Any other name is read as DOOR.SYS.
enum class DropFileKind { kDoorSys, kDoor32Sys, kDorinfoDef, kChainTxt, kBbsdevDrp };
DropFileKind DropFileKindOf(std::string_view path);

// Reads a drop file of the kind its name says on top of defaults; the
// content alone in the layout of `kind`, `name` naming it in messages (and
// giving a DORINFOx.DEF its node).
OptionsReading ReadDoorFileSettings(const std::string& path, const DoorSettings& defaults);
OptionsReading ReadDoorFileContentSettings(std::istream& in, DropFileKind kind,
                                           const DoorSettings& defaults,
                                           const std::string& name = "");

// Takes the reading's settings (a page fitted to the screen height they
// give, unless the door file gave the page length), then shows the usage
// screen (exit code 0) or the FatalError when it found one. Returns localRequested; LocalMode
// itself is left alone.
bool ReportOptions(const OptionsReading& reading, DoorSettings& settings, Console& console);

// ReadOptions on settings (which hold the defaults), then ReportOptions.
bool ParseCommandLine(const std::vector<std::string>& args, DoorSettings& settings,
                      Console& console);
// The same for a door file and a door file's content (tests and fuzzing).
bool ReadDoorFile(const std::string& path, DoorSettings& settings, Console& console);
bool ReadDoorFileContent(std::istream& in, DropFileKind kind, DoorSettings& settings,
                         Console& console);

void ShowDoorUsage(Console& console);

// What the hand-over opens: the catalog, a magazine or a publication.
enum class AutoViewKind { kNone, kMagazine, kPublication, kOther };
// The extension rule of -f: the first three characters after the last dot
// of the name without its directory, compared with "mag" and "pub"
// (the name is lower-cased first, as the argument was).
AutoViewKind AutoViewKindOf(std::string_view name);

// Numbers of the options and the door file: a signed decimal integer that
// fits `bits` (16 or 32) bits; anything else (not entirely a number, out of
// range) counts as 0.
int32_t DoorNumber(std::string_view text, int bits);
// The same for values where 0 is a real answer: junk, an empty value or an
// out-of-range number gives nullopt instead of passing for 0.
std::optional<int32_t> StrictDoorNumber(std::string_view text, int bits);

// -w{dir}: the directory to work in, as typed (the last one before -d);
// nullopt when none is given.
std::optional<std::string> WorkingDirectoryOption(const std::vector<std::string>& args);
// Enters the -w directory before LEAFBIND.CFG is read (a super-server such
// as xinetd cannot choose the door's directory); a directory that cannot be
// entered ends the door through FatalError.
void EnterWorkingDirectory(const std::vector<std::string>& args, Console& console);

// Where the caller sits, found before the console exists: true when the
// caller's line is the process's standard input/output (-h0, -h1, or a
// DOOR32.SYS file that hands over descriptor 0 or 1 for a remote caller).
bool CallerOnStandardIo(const std::vector<std::string>& args);

// The character set an RLogin terminal type names: UTF-8 for a name with
// "utf8" or "utf-8" in it, code page 437 for an ANSI-BBS terminal
// ("ansi-bbs", "syncterm" and the like); nullopt for any other.
std::optional<CharacterSet> CharacterSetOfTerminal(std::string_view terminal);

// The console mode for leafdoor: the sysop's terminal when stdout is one
// and the caller is not on standard I/O; the screen in memory otherwise,
// with report lines on standard error when the caller has standard output.
LocalConsole::Mode DoorConsoleMode(const std::vector<std::string>& args, bool stdoutIsTty);

}  // namespace leaf
