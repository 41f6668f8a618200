#pragma once
// leafbind: the driver, the script compiler ("cm") and the publication
// builder ("cp"). Every failure ends the run through StopWithError.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "shared/foundation.h"
#include "shared/magazine.h"
#include "shared/records.h"

namespace leaf {

inline constexpr const char* kLeafbindBanner = "Leafbind v1.0";

// Exit status: 0 after a finished job or the usage screen, kExitFailed
// after any error report, kExitDeclined when the sysop answered No to the
// overwrite question (nothing was written, the old file is kept).
inline constexpr int kExitFailed = 1;
inline constexpr int kExitDeclined = 2;

// A job the program adds beside "cm" and "cp" (leafbind's "web"): its word
// in upper case and what it does with the second and third arguments. The
// usage screen keeps its own lines; added jobs are documented in leafbind(1). It runs after the configuration
// has been read, as the others do.
struct LeafbindJob {
  std::string Word;
  std::function<void(Foundation&, const std::string&, const std::string&)> Run;
};

// The whole program after main(): banner, start-up, the job of the first
// argument. args excludes the program name. Returns the exit status.
int RunLeafbind(Console& console, const std::vector<std::string>& args, bool plainProgress,
                const std::vector<LeafbindJob>& moreJobs = {});

void ShowUsage(Console& console);

// "cm": script name and destination directory as given on the command line.
// Returns the magazine that was compiled and written.
Magazine CompileMagazine(Foundation& f, const std::string& scriptName, const std::string& destination);
// "ck": reads the script as "cm" would and lists, with line numbers, every
// line that cm would pass over, refuse or read otherwise than meant; writes
// nothing. Returns the number of findings.
int CheckScript(Foundation& f, const std::string& scriptName);
// The script file of a script name as cm looks it up (".scr" appended
// unless the name has it), or nothing.
std::optional<std::string> FindScript(const std::string& scriptName);
// "Script not found", with the name and the directory that were searched.
[[noreturn]] void StopScriptNotFound(Foundation& f, const std::string& scriptName);

// "cp": destination directory of the publication, possibly empty.
void BuildPublication(Foundation& f, const std::string& destination);

// "levels.dat" and "maginfo.dat" of the magazine, in the temporary
// directory; a failure stops with "I/O Error".
void WriteMagazineFiles(Foundation& f, const Magazine& magazine);
// Packs the temporary directory into the magazine's file in destination.
void BuildMagazineArchive(Foundation& f, const Magazine& magazine, const std::string& destination);

// Script text rules, usable on their own.
// The quoted text at the front of line, quotes included, taken off it with
// the separator after it. A line without a closing quote gives up the rest
// of it.
std::string TakeQuotedText(std::string& line);
// The same, but a line without a closing quote is left alone and gives
// nullopt, so that the caller can report the script line.
std::optional<std::string> TakeQuotedTextChecked(std::string& line);
void StripQuotes(std::string& text);
std::string ProperCase(std::string_view text);
// A signed 16-bit decimal number (optional sign, digits only); anything
// else, an empty text or a number out of range, gives 0.
int16_t ParseInteger16(std::string_view text);
// Whether a "level" line of `level` may follow one of `previous`.
bool LevelIncrementAllowed(int16_t level, int16_t previous, bool previousWasHeading);
// "v" + volume + "i" + issue + ".mag", each number padded to three.
std::string MagazineFileName(const MagazineInfo& info);
// "001" for 1, "000" for 0, "123" for 1234: padded or cut to three.
std::string ThreeDigits(int32_t n);
// The name a publication gets from a magazine title: blanks and control
// characters removed, cut to 8, ".pub" appended.
std::string PublicationFileName(const std::string& title);

// A destination directory from the command line as a path prefix: "" for
// the current directory, else found in any case and ended by "/".
std::string DestinationDirectory(const std::string& destination);

// Asks the overwrite question after `path` and reads one key; true to go
// on. At the end of input the answer is No.
bool AskOverwrite(Console& console, const std::string& path);

// The name under which a source is stored in the temporary directory by
// default: its base name fitted into 8.3, without directory.
std::string TemporaryNameOf(const std::string& source);
// The directory a missing file was looked for in, as a cause line names
// it: from the current directory, without its trailing "/" (but "/").
std::string SearchedDirectory(const std::string& path);
// Copies the file `source` (found in any case) into the temporary
// directory as `targetName` (a bare name), so that a member's name and the
// name in its record agree byte for byte; a failure stops with `code`.
void CopyIntoTemporary(Foundation& f, const std::string& source, int16_t code, const std::string& targetName);

// Renames `from` to `to` (bare names) in the temporary directory, both
// looked up in `names`, the job's one listing of it, which learns the
// change. "File not found" when `from` is missing; "Renaming of file ...
// failed" when `to` is taken in any case, as DOS refuses that.
void RenameInTemporary(Foundation& f, fs::FoldedNames& names, const std::string& from, const std::string& to);

// Creates `path` holding `bytes`; a failure stops with "I/O Error".
void WriteTemporaryFile(Foundation& f, const std::string& path, std::span<const uint8_t> bytes);
// The "I/O Error n creating PATH" report for a file that could not be
// written (errno `error`).
[[noreturn]] void StopCreating(Foundation& f, const std::string& path, int error);
// When `path` exists in any case, writes `before` and asks the overwrite
// question; a No stops with `refusal` (exit status kExitDeclined). Returns
// the old file's spelling on disk when it is to be replaced; nothing is
// erased here.
std::optional<std::string> MakeRoomFor(Foundation& f, const std::string& path, const std::string& refusal,
                                       const char* before = "");
// Builds the archive `path` of the files `list` names. A replaced old file
// (MakeRoomFor's answer) keeps its place until the new one is complete and
// flushed, then gives way to it in one rename.
void WriteArchive(Foundation& f, const std::string& path, const FileMaskList& list,
                  const std::optional<std::string>& replaced);

}  // namespace leaf
